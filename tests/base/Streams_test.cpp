/*
 * Holds memory and file streams to one contract: Read returns what is left, down to 0 at the end,
 * while ReadBuffer, ReadString, WriteBuffer and CopyFrom with a count raise EStreamError when they
 * cannot move the full amount. The file tests work in a temporary directory made for each test;
 * they write through one TFileStream, let its scope close it, and read the file back through
 * another. They also cover open modes, permission bits and error messages.
 */
#include "base/Streams.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirro;
namespace fs = std::filesystem;

namespace {

// Gives each test its own directory, so fixed names such as a.bin cannot clash between tests or
// parallel runs.
class StreamsTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "mirro-streams-XXXXXX").string();
        // mkdtemp needs the six trailing X characters and overwrites them in the buffer, so dir_
        // can take its value only after this call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The error_code overloads keep a failed cleanup from throwing out of TearDown. Owner
        // rights are set first, because a directory without them could not be emptied.
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    static std::string ReadAll(const std::string& file) {
        TFileStream f(file, TFileMode::OpenRead);
        return f.ReadString(static_cast<size_t>(f.Size()));
    }
    fs::path dir_;
};

}  // namespace

TEST_F(StreamsTest, MemoryReadIsBoundedByTheData) {
    TMemoryStream m("abcdef");
    char buf[16] = {};
    EXPECT_EQ(m.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(m.Read(buf, 16), 2u);  // only what is left
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(m.Read(buf, 16), 0u);
    m.Seek(100, TSeekOrigin::Begin);  // past the end: reads answer 0
    EXPECT_EQ(m.Read(buf, 1), 0u);
    EXPECT_THROW(m.Seek(-1, TSeekOrigin::Begin), EStreamError);
}

TEST_F(StreamsTest, ReadBufferRaisesOnShortData) {
    TMemoryStream m("abc");
    char buf[8];
    try {
        m.ReadBuffer(buf, 4);
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    m.SetPosition(1);
    // From position 1 only 2 of the 3 bytes remain, so a request for 3 fails and the later one for
    // 2 gets bc.
    EXPECT_THROW(m.ReadString(3), EStreamError);
    EXPECT_EQ(m.Position(), 1);  // nothing was consumed by the refused ReadString
    EXPECT_EQ(m.ReadString(2), "bc");
    EXPECT_EQ(m.ReadString(0), "");
    // a huge count is refused before anything is allocated
    m.SetPosition(0);
    EXPECT_THROW(m.ReadString(size_t(1) << 60), EStreamError);
}

TEST_F(StreamsTest, WriteBufferRaisesOnShortWrite) {
    struct Full : TMemoryStream {
        // Accepts at most 2 bytes a call, so the 4-byte WriteBuffer below meets a short count; it
        // must raise then rather than call again for the rest.
        size_t Write(const void* b, size_t n) override { return TMemoryStream::Write(b, n > 2 ? 2 : n); }
    } s;
    try {
        s.WriteBuffer("abcd", 4);
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
}

TEST_F(StreamsTest, MemoryWriteSeekAndSize) {
    TMemoryStream m;
    m.WriteString("hello");
    EXPECT_EQ(m.Size(), 5);
    EXPECT_EQ(m.Position(), 5);
    // This is position 3 of 5: the 7 new bytes overwrite lo and extend the data to 10 bytes,
    // giving helLOWORLD.
    m.Seek(-2, TSeekOrigin::End);
    m.WriteString("LOWORLD");
    EXPECT_EQ(m.DataString(), "helLOWORLD");
    m.Seek(12, TSeekOrigin::Begin);  // writing past the end fills the gap with zeros
    m.WriteString("!");
    // The explicit length 13 keeps the two embedded zeros at offsets 10 and 11; a plain literal
    // would stop at the first of them.
    EXPECT_EQ(m.DataString(), std::string("helLOWORLD\0\0!", 13));
    // Shrinking pulls the position back from 13 to the new end, and growing again yields zeros,
    // not the bytes that were cut off.
    m.SetSize(3);
    EXPECT_EQ(m.Position(), 3);
    EXPECT_EQ(m.DataString(), "hel");
    m.SetSize(5);
    EXPECT_EQ(m.DataString(), std::string("hel\0\0", 5));
    EXPECT_EQ(m.Memory()[0], 'h');
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
}

TEST_F(StreamsTest, CopyFrom) {
    TMemoryStream src("0123456789");
    TMemoryStream dst;
    src.SetPosition(7);
    EXPECT_EQ(dst.CopyFrom(src, 0), 10);  // 0: the whole source from its start
    EXPECT_EQ(dst.DataString(), "0123456789");
    src.SetPosition(2);
    TMemoryStream part;
    EXPECT_EQ(part.CopyFrom(src, 3), 3);
    EXPECT_EQ(part.DataString(), "234");
    EXPECT_EQ(src.Position(), 5);
    TMemoryStream more;
    EXPECT_THROW(more.CopyFrom(src, 6), EStreamError);  // only 5 left
    // large copies go through in chunks
    std::string big(300000, 'x');
    // A changing pattern lets the comparison notice chunks written in the wrong order, which a run
    // of equal letters would hide.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    TMemoryStream bigSrc(big), bigDst;
    EXPECT_EQ(bigDst.CopyFrom(bigSrc, 0), static_cast<int64_t>(big.size()));
    EXPECT_EQ(bigDst.DataString(), big);
}

TEST_F(StreamsTest, FileCreateReadWrite) {
    std::string name = Path("a.bin");
    {
        TFileStream f(name, TFileMode::Create);
        f.WriteString("first line\n");
        EXPECT_EQ(f.Size(), 11);
        f.SetPosition(0);
        EXPECT_EQ(f.ReadString(5), "first");
    }
    EXPECT_EQ(ReadAll(name), "first line\n");
    {
        TFileStream f(name, TFileMode::Create);  // truncates
        f.WriteString("x");
    }
    EXPECT_EQ(ReadAll(name), "x");
    {
        // OpenReadWrite keeps the content and starts at 0, hence the seek before adding: x becomes
        // xyz, and SetSize then cuts it to xy.
        TFileStream f(name, TFileMode::OpenReadWrite);
        EXPECT_EQ(f.Position(), 0);
        f.Seek(0, TSeekOrigin::End);
        f.WriteString("yz");
        f.SetSize(2);
    }
    EXPECT_EQ(ReadAll(name), "xy");
    {
        TFileStream f(name, TFileMode::OpenRead);
        char buf[10];
        EXPECT_EQ(f.Read(buf, 10), 2u);  // bounded by the file
        EXPECT_EQ(f.Read(buf, 10), 0u);
        f.SetPosition(0);
        EXPECT_THROW(f.ReadBuffer(buf, 3), EStreamError);
        EXPECT_THROW(f.WriteString("no"), EStreamError);  // read-only
    }
}

TEST_F(StreamsTest, AppendMode) {
    std::string name = Path("log.txt");
    {
        TFileStream f(name, TFileMode::Append);  // created when missing
        f.WriteString("one\n");
    }
    {
        TFileStream f(name, TFileMode::Append);
        EXPECT_EQ(f.Position(), 4);
        f.SetPosition(0);  // writes still go to the end
        f.WriteString("two\n");
    }
    EXPECT_EQ(ReadAll(name), "one\ntwo\n");
}

// Files the suite writes hold replicated data: a new file is for the owner
// and the group only, even under the usual umask 022.
TEST_F(StreamsTest, NewFilesAreNotReadableByOthers) {
    // The mask applies to the whole process, so the old value is kept to be put back. Under 022 an
    // ordinary request for 0666 would end as 0644; the expected 0640 therefore needs the stream
    // itself to leave out the rights for others.
    const mode_t oldMask = ::umask(022);
    struct Case {
        const char* name;
        TFileMode mode;
    } cases[] = {{"created.bin", TFileMode::Create}, {"appended.log", TFileMode::Append}};
    for (const Case& c : cases) {
        { TFileStream f(Path(c.name), c.mode); }
        struct stat st {};
        ASSERT_EQ(::stat(Path(c.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << c.name;
    }
    ::umask(oldMask);
}

TEST_F(StreamsTest, FileErrorsNameTheFileAndTheReason) {
    std::string missing = Path("missing.bin");
    try {
        TFileStream f(missing, TFileMode::OpenRead);
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("Cannot open file"), std::string::npos) << m;
        EXPECT_NE(m.find(missing), std::string::npos) << m;
        EXPECT_NE(m.find("No such file or directory"), std::string::npos) << m;
    }
    EXPECT_THROW(TFileStream(missing, TFileMode::OpenReadWrite), EStreamError);
    std::string inDir = Path("nodir/x.bin");
    try {
        TFileStream f(inDir, TFileMode::Create);
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("Cannot create file"), std::string::npos) << m;
        EXPECT_NE(m.find(inDir), std::string::npos) << m;
    }
    EXPECT_THROW(TFileStream(dir_.string(), TFileMode::Create), EStreamError);  // a directory
    // Root passes permission checks whatever the mode bits say, so these refusals can be seen only
    // as another user.
    if (geteuid() != 0) {
        std::string ro = Path("ro.txt");
        { TFileStream f(ro, TFileMode::Create); }
        chmod(ro.c_str(), 0444);
        EXPECT_THROW(TFileStream(ro, TFileMode::OpenReadWrite), EStreamError);
        EXPECT_THROW(TFileStream(ro, TFileMode::Append), EStreamError);
    }
}

TEST_F(StreamsTest, MemoryStreamFiles) {
    std::string name = Path("m.bin");
    // The explicit length carries the zero byte and the CRLF along, which shows that the way
    // through a file neither cuts nor translates the data.
    TMemoryStream m(std::string("a\0b\r\n", 5));
    m.SaveToFile(name);
    TMemoryStream n;
    n.LoadFromFile(name);
    EXPECT_EQ(n.DataString(), std::string("a\0b\r\n", 5));
    EXPECT_EQ(n.Position(), 0);
    TMemoryStream o;
    m.SetPosition(3);
    o.LoadFromStream(m);  // whole source from its start
    EXPECT_EQ(o.DataString(), m.DataString());
    EXPECT_THROW(n.LoadFromFile(Path("missing")), EStreamError);
}
