/*
 * Runs the process-wide INI object against real files in a throwaway directory. A test writes a
 * file, sets the program arguments that may select it, opens it with OpenIniFile, and then checks
 * the object as well as the content or inode on disk. The flag passed to OpenIniFile decides
 * whether pending changes are saved when another file replaces the object, or are kept back until
 * CloseConfigIni. Arguments and the open object outlive a test, so the fixture resets both. Task
 * keys are read last, falling back from the task's section to the common one and then to the
 * default.
 */
#include "host/ConfigIni.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "host/TaskKeys.h"

namespace mirro {
namespace {

namespace fs = std::filesystem;

class ConfigIniTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template must be a writable
        // string; dir_ takes it only after the call, when it holds the real name.
        std::string pattern = (fs::temp_directory_path() / "mirro_cfg_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // Closing can still save a changed file, so it has to come before the directory is
        // removed.
        CloseConfigIni();
        // Without this reset, an /I: switch set by one test would still select the file in the
        // next.
        SetProgramArguments(0, nullptr);
        fs::remove_all(dir_);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    static void WriteFile(const std::string& path, const std::string& content) {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Used to detect a rewrite: a save that swaps in a new file gives the path another inode even
    // if the content is equal.
    static ino_t Inode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_ino;
    }
    static void SetArguments(std::vector<std::string> params) {
        // "prog" fills the program name's slot, so the given parameters start at index 1 and an
        // empty list still yields a count of 1.
        std::vector<const char*> argv{"prog"};
        for (const std::string& p : params) argv.push_back(p.c_str());
        SetProgramArguments(static_cast<int>(argv.size()), argv.data());
    }

    fs::path dir_;
};

TEST_F(ConfigIniTest, ExpandFileNameGivesAFullPath) {
    const std::string cwd = fs::current_path().string();
    const char* oldHome = std::getenv("HOME");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", "/home/tester", 1);
    // Parts are resolved from left to right after the home or current directory is put in front:
    // "~/../other/./m.conf" becomes /home/tester/../other/./m.conf, and ".." then removes
    // "tester". At the root, ".." has nothing to remove and is dropped.
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"/etc/mirro.conf", "/etc/mirro.conf"},
        {"/etc//./mirro.conf", "/etc/mirro.conf"},
        {"/etc/x/../mirro.conf", "/etc/mirro.conf"},
        {"/../../a", "/a"},
        {"/", "/"},
        {"~", "/home/tester"},
        {"~/m.conf", "/home/tester/m.conf"},
        {"~/../other/./m.conf", "/home/other/m.conf"},
        {"a.conf", cwd + "/a.conf"},
        {"./sub//a.conf", cwd + "/sub/a.conf"},
        {"../a.conf", fs::path(cwd).parent_path().string() + "/a.conf"},
    };
    // EXPECT, unlike ASSERT, carries on after a mismatch, so the restoring of HOME below is still
    // reached.
    for (const Case& c : cases) EXPECT_EQ(ExpandFileName(c.name), c.expected) << c.name;
    // An unset HOME and an empty one are different states, hence the two ways back.
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}

// The switch works with "-" or "/" and in either letter case. Its value is normalised like other
// file names, so "Some/.." disappears while the capital A stays.
TEST_F(ConfigIniTest, IniSwitchWinsOverTheDefaultName) {
    {
        TCommandLine commandLine({"/S:1"});
        EXPECT_EQ(IniFileName(commandLine, "/etc/mirro.conf"), "/etc/mirro.conf");
    }
    {
        TCommandLine commandLine({"onl", "-i:/tmp/Some/../A.conf"});
        EXPECT_EQ(IniFileName(commandLine, "/etc/mirro.conf"), "/tmp/A.conf") << "value kept as written";
    }
    {
        TCommandLine commandLine({"/IC:0"});
        EXPECT_EQ(IniFileName(commandLine, "/etc/mirro.conf"), "/etc/mirro.conf") << "/IC: is no /I:";
    }
}

TEST_F(ConfigIniTest, OpenIniFileReadsTheSelectedFile) {
    WriteFile(Path("a.conf"), "[Mirrovan]\nLog.Name=from a\n");
    SetArguments({"onl", "/I:" + Path("a.conf")});
    // default.conf is never created, so the value "from a" can have come only through the switch.
    OpenIniFile(Path("default.conf"), false);
    EXPECT_EQ(ConfigIni().FileName(), Path("a.conf"));
    EXPECT_EQ(ConfigIni().ReadString(SectionPrefix, "Log.Name", ""), "from a");

    SetArguments({"onl"});
    OpenIniFile(Path("missing.conf"), false);
    EXPECT_EQ(ConfigIni().FileName(), Path("missing.conf"));
    EXPECT_TRUE(ConfigIni().ReadSections().empty()) << "a missing file gives an empty object";
}

TEST_F(ConfigIniTest, UnreadableFileRaisesAndLeavesAnEmptyObject) {
    // A directory exists but cannot be read as a file, even by root, which makes it a dependable
    // read failure. A missing file, in contrast, is no error.
    fs::create_directory(Path("dir.conf"));
    SetArguments({});
    EXPECT_THROW(OpenIniFile(Path("dir.conf"), false), EIniFileError);
    EXPECT_TRUE(ConfigIni().FileName().empty());
    EXPECT_TRUE(ConfigIni().ReadSections().empty());
}

TEST_F(ConfigIniTest, FileKindIsWrittenBackWhenReplacedOnlyIfChanged) {
    const std::string a = Path("a.conf"), b = Path("b.conf");
    WriteFile(a, "[Mirrovan]\nK=1\n");
    WriteFile(b, "[Mirrovan]\nK=1\n");
    const ino_t inodeA = Inode(a);
    SetArguments({});

    OpenIniFile(a, false);
    // Writing the value that is already there must not mark the object as changed.
    ConfigIni().WriteString(SectionPrefix, "K", "1");  // no change
    OpenIniFile(b, false);
    EXPECT_EQ(Inode(a), inodeA) << "unchanged file left alone";

    ConfigIni().WriteString(SectionPrefix, "K", "2");
    // Opening a frees the object of b, and that is the moment K=2 reaches the disk.
    OpenIniFile(a, false);
    EXPECT_EQ(ReadFile(b), "[Mirrovan]\nK=2\n") << "file kind writes itself back when freed";
}

TEST_F(ConfigIniTest, MemoryKindIsDroppedWhenReplacedButWrittenAtProgramEnd) {
    const std::string a = Path("a.conf");
    WriteFile(a, "[Mirrovan]\nK=1\n");
    SetArguments({});

    OpenIniFile(a, true);
    ConfigIni().WriteString(SectionPrefix, "K", "2");
    // Replacing the object discards K=2, so the next open of a starts again from K=1.
    OpenIniFile(Path("other.conf"), true);
    EXPECT_EQ(ReadFile(a), "[Mirrovan]\nK=1\n");
    EXPECT_FALSE(fs::exists(Path("other.conf")));

    OpenIniFile(a, true);
    ConfigIni().WriteString(SectionPrefix, "K", "3");
    // An explicit close saves this kind too. ConfigIni() stays callable afterwards and has no file
    // name.
    CloseConfigIni();
    EXPECT_EQ(ReadFile(a), "[Mirrovan]\nK=3\n");
    EXPECT_TRUE(ConfigIni().FileName().empty());
}

TEST_F(ConfigIniTest, UnchangedFileIsNotRewrittenAtProgramEnd) {
    const std::string a = Path("a.conf");
    // The leading comment line would reveal a save that regenerates the file from its keys alone.
    WriteFile(a, "; keep me\n[Mirrovan]\nK=1\n");
    const ino_t inode = Inode(a);
    SetArguments({});
    for (bool memoryKind : {false, true}) {
        OpenIniFile(a, memoryKind);
        ConfigIni().ReadString(SectionPrefix, "K", "");
        CloseConfigIni();
        EXPECT_EQ(Inode(a), inode);
    }
    EXPECT_EQ(ReadFile(a), "; keep me\n[Mirrovan]\nK=1\n");
}

TEST_F(ConfigIniTest, SectionNames) {
    EXPECT_EQ(SectionPrefix, "Mirrovan");
    EXPECT_EQ(ConfigDatabaseSection(), "Mirrovan.ConfigDatabase");
    EXPECT_EQ(EnvironmentSection(), "Mirrovan.Environment");
    SetProgramSuffix(".Server");
    EXPECT_EQ(ProgramSuffix(), ".Server");
    EXPECT_EQ(ProgramSection(), "Mirrovan.Server");
    // The suffix is global and TearDown does not touch it, so it is put back here.
    SetProgramSuffix("");
}

TEST_F(ConfigIniTest, TaskKeysFallBackToTheCommonSectionThenTheDefault) {
    const std::string path = Path("t.conf");
    // Task A has its own values, B is an empty section and C does not exist, which gives one
    // section for each way a lookup can miss.
    WriteFile(path,
              "[Mirrovan]\n"
              "Scheduler.Interval=5m\n"
              "Log.Verbose=1\n"
              "DBLog.MaxSize=100\n"
              "[Mirrovan.Task.A]\n"
              "Scheduler.Interval=1h\n"
              "Log.Verbose=0\n"
              "DBLog.MaxSize=not a number\n"
              "scheduler.cron=* * * * *\n"
              "[Mirrovan.Task.B]\n");
    TMemIniFile ini(path);
    const std::string a = "Mirrovan.Task.A", b = "Mirrovan.Task.B", c = "Mirrovan.Task.C";

    struct StringCase {
        std::string section, key, expected;
    } strings[] = {
        {a, "Scheduler.Interval", "1h"},   // own value
        {b, "Scheduler.Interval", "5m"},   // common section
        {c, "Scheduler.Interval", "5m"},   // no section at all
        {a, "Scheduler.Cron", "default"},  // the task's key differs in case
        {a, "OfflineDir", "default"},      // nowhere
        {"Mirrovan", "Scheduler.Interval", "5m"},
    };
    for (const StringCase& s : strings)
        EXPECT_EQ(ReadTaskString(ini, s.section, s.key, "default"), s.expected) << s.section << " " << s.key;

    // The default passed is the opposite of the stored value, so a lookup that wrongly fell
    // through to it would fail here.
    EXPECT_FALSE(ReadTaskBool(ini, a, "Log.Verbose", true));
    EXPECT_TRUE(ReadTaskBool(ini, b, "Log.Verbose", false));
    EXPECT_TRUE(ReadTaskBool(ini, b, "NowAsUTC", true));
    EXPECT_EQ(ReadTaskInteger(ini, a, "DBLog.MaxSize", 7), 100) << "a bad value falls back";
    EXPECT_EQ(ReadTaskInteger(ini, b, "DBLog.MaxSize", 7), 100);
    EXPECT_EQ(ReadTaskInteger(ini, b, "DBLog.RotateCount", 7), 7);

    // The overloads without an INI argument read the global object. The switch overrides
    // DefaultIniFileName, which keeps the machine's own configuration out of the test.
    SetArguments({"/I:" + path});
    OpenIniFile(DefaultIniFileName, false);
    EXPECT_EQ(ReadTaskString(b, "Scheduler.Interval", ""), "5m");
    EXPECT_EQ(ReadTaskInteger(a, "DBLog.MaxSize", 0), 100);
    EXPECT_FALSE(ReadTaskBool(a, "Log.Verbose", true));
}

}  // namespace
}  // namespace mirro
