/*
 * Checks how INI text is read, edited in memory and written back to disk. Each test gets its own
 * temporary directory; typically it puts raw text into test.ini, loads that into an object and
 * compares values, the object's text or the bytes on disk. A TIniFile saves its changes when it is
 * destroyed, a TMemIniFile when UpdateFile is called. That is why some objects live in an inner
 * block: the file is inspected after the block has ended.
 */
#include "base/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

namespace mirro {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mirro_ini_XXXXXX").string();
        // mkdtemp replaces the six X in the buffer itself, so it needs a writable string, and the
        // path is taken from it afterwards. If it fails, ASSERT ends SetUp and the test body is
        // not run.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        file_ = (dir_ / "test.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void WriteFile(const std::string& content) {
        std::ofstream out(file_, std::ios::binary);
        out << content;
    }
    std::string ReadFile() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    struct stat Stat() const {
        struct stat st {};
        // EXPECT is used because ASSERT leaves with a plain return, which a function that returns
        // a value does not allow.
        EXPECT_EQ(::stat(file_.c_str(), &st), 0);
        return st;
    }
    std::vector<std::string> DirEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path dir_;
    std::string file_;
};

// Holds the awkward cases together: names that differ in case only, blanks around key and value, a
// comment with an equals sign, a value with one, a line without one, and an empty value.
const char* const kSample =
    "; settings of the replicator\n"
    "[Mirrovan]\n"
    "  Log.Name =  main  \n"
    "log.name=lower\n"
    "# a comment=not a key\n"
    "DisableAll=1\n"
    "\n"
    "[mirrovan]\n"
    "Log.Name=other section\n"
    "\n"
    "[Mirrovan.Environment]\n"
    "A=1=2\n"
    "JustText\n"
    "B=\n";

TEST_F(IniFileTest, SectionsAndKeysAreComparedWithCase) {
    WriteFile(kSample);
    TMemIniFile ini(file_);
    // A line is split at its first equals sign, so A=1=2 gives "1=2". The text "default" tells a
    // missing key from B, which is there with an empty value.
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Mirrovan", "Log.Name", "main"},
        {"Mirrovan", "log.name", "lower"},
        {"Mirrovan", "LOG.NAME", "default"},
        {"mirrovan", "Log.Name", "other section"},
        {"MIRROVAN", "Log.Name", "default"},
        {"Mirrovan", "# a comment", "default"},
        {"Mirrovan.Environment", "A", "1=2"},
        {"Mirrovan.Environment", "B", ""},
        {"Mirrovan.Environment", "JustText", "default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.section << " / " << c.key;

    EXPECT_TRUE(ini.SectionExists("mirrovan"));
    EXPECT_FALSE(ini.SectionExists("MIRROVAN"));
    EXPECT_TRUE(ini.ValueExists("Mirrovan.Environment", "B"));
    EXPECT_FALSE(ini.ValueExists("Mirrovan.Environment", "JustText"));
    EXPECT_FALSE(ini.ValueExists("Mirrovan", "disableall"));
}

TEST_F(IniFileTest, ListsSectionsKeysAndValueLinesInFileOrder) {
    WriteFile(kSample);
    TMemIniFile ini(file_);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Mirrovan", "mirrovan", "Mirrovan.Environment"}));
    EXPECT_EQ(ini.ReadSection("Mirrovan"), (std::vector<std::string>{"Log.Name", "log.name", "DisableAll"}));
    EXPECT_EQ(ini.ReadSectionValues("Mirrovan.Environment"), (std::vector<std::string>{"A=1=2", "JustText", "B="}));
    EXPECT_TRUE(ini.ReadSectionValues("Nowhere").empty());
}

TEST_F(IniFileTest, CrLfLinesAndDuplicateSectionsReadFromTheFirst) {
    WriteFile("[S]\r\nK=first\r\n[T]\r\nK=t\r\n[S]\r\nK=second\r\nL=only in second\r\n");
    TMemIniFile ini(file_);
    // The carriage return must not end up in the value, and of the two K lines the one in the
    // first [S] counts.
    EXPECT_EQ(ini.ReadString("S", "K", ""), "first");
    EXPECT_EQ(ini.ReadString("T", "K", ""), "t");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"S", "T"}));
}

TEST_F(IniFileTest, ReadsIntegersAndBooleans) {
    // Integers must fit 32 bits. Hex is read as a bit pattern, so 0xFFFFFFFF is -1, while
    // 0x100000000 needs 33 bits and gives the default, as does decimal 2147483648. A Boolean is
    // true for a number other than 0; text that is no number gives the default, here true, so "0"
    // is the one row with false.
    struct Case {
        const char* text;
        int integer;   // with default -7
        bool boolean;  // with default true
    } cases[] = {
        {"12", 12, true},
        {"0", 0, false},
        {"-5", -5, true},
        {"+3", 3, true},
        {"0x1F", 31, true},
        {"0X1f", 31, true},
        {"0xFFFFFFFF", -1, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"2147483648", -7, true},
        {"0x100000000", -7, true},
        {"abc", -7, true},
        {"True", -7, true},
        {"1.5", -7, true},
        {"12abc", -7, true},
        {"0x", -7, true},
        {"-", -7, true},
        {"", -7, true},
        {"$10", -7, true},
    };
    std::string content = "[S]\n";
    for (size_t i = 0; i < std::size(cases); ++i) content += "K" + std::to_string(i) + "=" + cases[i].text + "\n";
    WriteFile(content);
    TMemIniFile ini(file_);
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string key = "K" + std::to_string(i);
        EXPECT_EQ(ini.ReadInteger("S", key, -7), cases[i].integer) << cases[i].text;
        EXPECT_EQ(ini.ReadBool("S", key, true), cases[i].boolean) << cases[i].text;
    }
    EXPECT_FALSE(ini.ReadBool("S", "True", false)) << "a text is no Boolean";
    EXPECT_EQ(ini.ReadInteger("S", "Missing", 42), 42);
}

TEST_F(IniFileTest, MissingFileIsEmptyAndIsNotCreatedWithoutChanges) {
    {
        TIniFile ini(file_);
        EXPECT_TRUE(ini.ReadSections().empty());
        EXPECT_FALSE(ini.Modified());
        ini.UpdateFile();
    }
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(IniFileTest, NewFileIsReadableByItsOwnerOnly) {
    // With mask 022 a file created with the usual 0666 would get 0644, so 0600 shows that the
    // writer restricts the mode itself. The old mask is put back because it belongs to the whole
    // process.
    const mode_t oldMask = ::umask(022);
    {
        TIniFile ini(file_);
        ini.WriteString("Mirrovan.ConfigDatabase", "Password", "secret");
    }
    ::umask(oldMask);
    EXPECT_EQ(Stat().st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, UnreadableFileRaises) {
    // A directory at this path fails to read even for root, whom missing permission bits would not
    // stop.
    fs::create_directory(file_);  // exists, but is no readable file
    EXPECT_THROW(TMemIniFile ini(file_), EIniFileError);
}

TEST_F(IniFileTest, UnchangedFileIsNeverRewritten) {
    WriteFile(kSample);
    // Sets access and modification time far back, so that a rewrite in place would show in the
    // time, and a replacement by another file in the inode number.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), old, 0), 0);
    struct stat before = Stat();
    {
        TIniFile ini(file_);
        // The stored line has blanks around the value; the comparison uses the trimmed text, so
        // nothing counts as changed and the line keeps its blanks.
        ini.WriteString("Mirrovan", "Log.Name", "main");  // the value it already has
        ini.WriteInteger("Mirrovan", "DisableAll", 1);
        ini.DeleteKey("Mirrovan", "Missing");
        ini.DeleteKey("Nowhere", "Log.Name");
        ini.EraseSection("Nowhere");
        EXPECT_FALSE(ini.Modified());
        ini.UpdateFile();
    }  // a TIniFile writes back when destroyed, but only when modified
    struct stat after = Stat();
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(ReadFile(), kSample);
}

TEST_F(IniFileTest, ChangedFileIsReplacedKeepingCommentsAndOrder) {
    WriteFile(kSample);
    // 0640 differs from the 0600 given to a new file, which shows that a replacement takes over
    // the old file's mode.
    ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
    struct stat before = Stat();
    {
        TIniFile ini(file_);
        ini.WriteString("Mirrovan", "Log.Name", "changed");
        ini.WriteBool("Mirrovan", "MultiThreading", true);
        ini.WriteString("Mirrovan.Task.A", "ReplType", "2");
        ini.DeleteKey("Mirrovan.Environment", "B");
        EXPECT_TRUE(ini.Modified());
    }
    // The changed key loses its blanks, the new key follows DisableAll, the last key of its
    // section, ahead of the empty line, and the new section is appended after an empty line. True
    // is stored as 1.
    const char* expected =
        "; settings of the replicator\n"
        "[Mirrovan]\n"
        "Log.Name=changed\n"
        "log.name=lower\n"
        "# a comment=not a key\n"
        "DisableAll=1\n"
        "MultiThreading=1\n"
        "\n"
        "[mirrovan]\n"
        "Log.Name=other section\n"
        "\n"
        "[Mirrovan.Environment]\n"
        "A=1=2\n"
        "JustText\n"
        "\n"
        "[Mirrovan.Task.A]\n"
        "ReplType=2\n";
    EXPECT_EQ(ReadFile(), expected);
    struct stat after = Stat();
    EXPECT_NE(after.st_ino, before.st_ino) << "written to a new file and renamed over the old one";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"test.ini"}) << "no temporary file left";

    TMemIniFile reread(file_);
    EXPECT_EQ(reread.ReadString("Mirrovan", "Log.Name", ""), "changed");
    EXPECT_FALSE(reread.ValueExists("Mirrovan.Environment", "B"));
    EXPECT_EQ(reread.ReadInteger("Mirrovan.Task.A", "ReplType", 0), 2);
}

TEST_F(IniFileTest, MemoryKindWritesOnlyWhenAsked) {
    WriteFile("[S]\nK=1\n");
    {
        TMemIniFile ini(file_);
        ini.WriteString("S", "K", "2");
    }
    EXPECT_EQ(ReadFile(), "[S]\nK=1\n");
    TMemIniFile ini(file_);
    ini.WriteString("S", "K", "2");
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(ReadFile(), "[S]\nK=2\n");
}

TEST_F(IniFileTest, EraseSectionRemovesEveryOccurrence) {
    WriteFile("[A]\nK=1\n[B]\nK=2\n[A]\nL=3\n");
    TMemIniFile ini(file_);
    ini.EraseSection("A");
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_EQ(ini.Text(), "[B]\nK=2\n");
    // Nothing of the old section is left to reuse, so it is added again at the end, with an empty
    // line before it.
    ini.WriteString("A", "K", "x");
    EXPECT_EQ(ini.Text(), "[B]\nK=2\n\n[A]\nK=x\n");
}

TEST_F(IniFileTest, KeyInASectionWithoutKeysGoesRightAfterItsHeader) {
    WriteFile("[A]\n; nothing yet\n\n[B]\n");
    TMemIniFile ini(file_);
    // With no key to follow, the line goes straight after the header and not after the comment;
    // [B] shows the same at the end of the file.
    ini.WriteString("A", "K", "v");
    ini.WriteString("B", "K", "w");
    EXPECT_EQ(ini.Text(), "[A]\nK=v\n; nothing yet\n\n[B]\nK=w\n");
}

// A file that shows its keys commented out, as the shipped example does:
// a key written goes under its commented example, every other line stays.
TEST_F(IniFileTest, NewKeyGoesUnderItsCommentedExample) {
    // Blanks after the comment sign and around the name are ignored, so "; L = 2" is an example
    // for L. Names are compared whole: K must not land under #Ko. O has no example and follows N,
    // by then the last key.
    WriteFile("[A]\n# the first key\n;K=default\n# the second key\n; L = 2\n#Ko=not K\n\n[B]\nM=1\n;N=\n");
    TMemIniFile ini(file_);
    ini.WriteString("A", "L", "two");
    ini.WriteString("A", "K", "one");
    ini.WriteString("A", "Ko", "x");
    ini.WriteString("B", "N", "n");
    ini.WriteString("B", "O", "o");
    EXPECT_EQ(ini.Text(),
              "[A]\n# the first key\n;K=default\nK=one\n# the second key\n; L = 2\nL=two\n#Ko=not K\nKo=x\n\n"
              "[B]\nM=1\n;N=\nN=n\nO=o\n");
}

// A file whose lines end with CR LF keeps them so, new lines included.
TEST_F(IniFileTest, CrLfFileKeepsItsLineEnds) {
    WriteFile("; comment\r\n[S]\r\nK=1\r\n");
    TMemIniFile ini(file_);
    ini.WriteString("S", "K", "2");
    ini.WriteString("S", "L", "3");
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(), "; comment\r\n[S]\r\nK=2\r\nL=3\r\n");
}

TEST_F(IniFileTest, WriteSectionValuesChangesTheSectionInPlace) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> values;
        const char* section;  // the section's text afterwards
        bool modified;
    } cases[] = {
        {"same values", {{"A", "1"}, {"B", "2"}}, "[E]\n# names\nA=1\nloose\n;C=3\nB=2\n", false},
        {"one value changed", {{"A", "1"}, {"B", "two"}}, "[E]\n# names\nA=1\nloose\n;C=3\nB=two\n", true},
        {"a key dropped, one added under its example",
         {{"B", "2"}, {"C", "3"}},
         "[E]\n# names\nloose\n;C=3\nC=3\nB=2\n",
         true},
        {"a new key after the last one, the first value of a name",
         {{"A", "1"}, {"B", "2"}, {"D", "4"}, {"D", "5"}},
         "[E]\n# names\nA=1\nloose\n;C=3\nB=2\nD=4\n",
         true},
        {"names compared with case", {{"a", "1"}, {"B", "2"}}, "[E]\n# names\nloose\n;C=3\nB=2\na=1\n", true},
        {"everything gone", {}, "[E]\n# names\nloose\n;C=3\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the same text. The A=1 in [O] must survive, as must the comments
        // and the loose line in [E], even when the list is empty.
        WriteFile("[O]\nA=1\n\n[E]\n# names\nA=1\nloose\n;C=3\nB=2\n");
        TMemIniFile ini(file_);
        // Keys missing from the list are removed and kept keys stay where they are. For the list
        // with "a" and B, A goes and a=1 is added after B as a new key; with D given twice, the
        // first value, 4, is used.
        ini.WriteSectionValues("E", c.values);
        EXPECT_EQ(ini.Modified(), c.modified);
        EXPECT_EQ(ini.Text(), std::string("[O]\nA=1\n\n") + c.section);
    }
    // A second line of a key goes; a missing section is added.
    WriteFile("[E]\nA=1\nA=2\n");
    TMemIniFile ini(file_);
    ini.WriteSectionValues("E", {{"A", "1"}});
    ini.WriteSectionValues("New", {{"X", "y"}});
    EXPECT_EQ(ini.Text(), "[E]\nA=1\n\n[New]\nX=y\n");
}

TEST_F(IniFileTest, FailedWriteKeepsTheObjectModified) {
    // A missing directory does not disturb loading, which treats an absent file as empty; the
    // error comes when saving.
    TMemIniFile ini((dir_ / "missing" / "x.ini").string());
    ini.WriteString("S", "K", "v");
    EXPECT_THROW(ini.UpdateFile(), EIniFileError);
    // The changes are still in the object, so UpdateFile can be tried again.
    EXPECT_TRUE(ini.Modified());
    // A file kind swallows the error when it is destroyed.
    EXPECT_NO_THROW({
        TIniFile fileKind((dir_ / "missing" / "y.ini").string());
        fileKind.WriteString("S", "K", "v");
    });
}

TEST_F(IniFileTest, ObjectWithoutFileWritesNothing) {
    // Without a path there is nowhere to save, and UpdateFile returns quietly; the values still
    // live in memory.
    TMemIniFile ini;
    ini.WriteString("S", "K", "v");
    EXPECT_NO_THROW(ini.UpdateFile());
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
}

}  // namespace
}  // namespace mirro
