// The replicator's binding of transfer and encoder plug-ins, against the built
// shuttle_netdir.so and the scripted test plug-ins, all loaded by bare name
// as the replicator loads them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/offline/EncoderBinding.h"
#include "engine/offline/OfflineFiles.h"
#include "engine/offline/TransferBinding.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/package/PackageWrapper.h"
#include "tests/engine/EngineTestUtil.h"

namespace mirro {
namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the unique name over the six X's in place, so it needs a string of our
        // own that can be changed.
        std::string pattern = (fs::temp_directory_path() / "mirro-offline-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir() {
        // With an error code remove_all reports a failure there and does not throw out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// Gives back the text of the EMirrovanError that the action throws, and checks its code on the
// way. Another kind of exception passes through and fails the test. An action that throws nothing
// gives "(no error)", which equals none of the expected messages.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EMirrovanError& e) {
        EXPECT_EQ(e.Code(), 1) << e.what();
        return e.what();
    }
    return "(no error)";
}

// Keeps the scripted plug-in loaded while it lives, so that its registry of
// open handles survives the sessions' unloads and can be inspected.
class ScriptedProbe {
public:
    // The loader counts references: a session that opens the same library gets the same image, so
    // the probe sees the very registry the session uses. RTLD_LOCAL keeps the exports, whose names
    // other transfer plug-ins share, out of the global scope.
    ScriptedProbe() : library_(dlopen("shuttle_scripted.so", RTLD_NOW | RTLD_LOCAL)) {
        if (library_ == nullptr) throw std::runtime_error("shuttle_scripted.so not found");
    }
    // Drops only the probe's own reference; a session still alive would keep the library loaded.
    ~ScriptedProbe() { dlclose(library_); }
    int OpenHandles() const {
        // The cast has to match the function's real signature, since dlsym gives only an address.
        auto count = reinterpret_cast<int32_t (*)()>(dlsym(library_, "ScriptedOpenHandles"));
        return count();
    }

private:
    void* library_;
};

// A plain package: a header and a few payload bytes, CRC set.
std::string SamplePackage(int32_t transferId) {
    TMemoryStream stream;
    TPackageHeader header;
    WritePackageHeader(header, kPackageVersion);
    // Schema 1, group 2 and target 3 are the numbers in the names 00001_s_00002_00003_... under
    // which the tests store such packages.
    header.SchemaId = 1;
    header.GroupId = 2;
    header.TargetDBId = 3;
    header.SourceDBId = 4;
    header.TransferId = transferId;
    header.Status = kPackageSource;
    StorePackageHeader(stream, header);
    stream.WriteString(std::string("\x06payload\x00bytes", 14));
    // Comes after the payload, as the CRC can be made only once all bytes are written.
    FinishPackage(stream, 0, header);
    return stream.DataString();
}

TEST(PackageName, Patterns) {
    TMirrovan m;
    struct Case {
        int32_t schema;
        char kind;
        int32_t group, db, transfer;
        const char* name;
    };
    // Schema, group and database are padded to five digits, the transfer to ten. The first of them
    // that is 0 ends the name after the underscore before it, even if later ones are set: group 0
    // with database 3 and transfer 42 gives "00007_t_". Such a shortened name serves as a mask for
    // finding packages. A larger number is not cut, as 123456 shows.
    const Case cases[] = {
        {1, 'S', 2, 3, 42, "00001_s_00002_00003_0000000042"},
        {1, 'S', 2, 3, 0, "00001_s_00002_00003_"},
        {7, 'T', 0, 3, 42, "00007_t_"},
        {7, 'T', 5, 0, 42, "00007_t_00005_"},
        {0, 'S', 2, 3, 42, ""},
        {123456, 'T', 1, 99999, 2147483647, "123456_t_00001_99999_2147483647"},
    };
    // 77 appears in none of the expected names: this argument must not find its way into them.
    for (const Case& c : cases)
        EXPECT_EQ(m.GetPackageName(c.schema, c.kind, c.group, 77, c.db, c.transfer), c.name) << c.name;
}

TEST(TransferBinding, ResultCodesOfAFailingOpen) {
    ScriptedProbe probe;
    struct Case {
        const char* params;
        const char* message;
    };
    // Results 1 and 2 have fixed messages, 3 makes the binding ask the plug-in for its text, and
    // other non-zero codes are reported by number.
    const Case cases[] = {
        {"script.open=1", "Null handle"},
        {"script.open=2", "Bad transfer handle"},
        {"script.open=3\nscript.errortext=medium is gone", "medium is gone"},
        // The plug-in offers no text (or denies the failure): still a failure.
        {"script.open=3", "Transfer library \"scripted\" failed without an error text"},
        {"script.open=3\nscript.errorresult=0", "Transfer library \"scripted\" failed without an error text"},
        {"script.open=7", "Transfer library \"scripted\" answered the unknown result 7"},
        {"script.open=-1", "Transfer library \"scripted\" answered the unknown result -1"},
    };
    for (const Case& c : cases) {
        // When the constructor throws, the session's destructor does not run. The plug-in has
        // registered the handle all the same, so the constructor itself must see to the close.
        EXPECT_EQ(ErrorOf([&] { TTransferSession session("scripted", 0, c.params); }), c.message) << c.params;
        EXPECT_EQ(probe.OpenHandles(), 0) << "a failed open is closed: " << c.params;
    }
}

TEST(TransferBinding, ResultCodesOfCallsAfterTheOpen) {
    ScriptedProbe probe;
    TempDir dir;
    struct Case {
        const char* params;
        std::function<void(TTransferSession&)> call;
        const char* message;
    };
    // The cases hold this stream by reference, so it has to outlive them. The scripted results
    // come before the plug-in touches it.
    TMemoryStream stream("data");
    // Each call is made right after the open, with no listing before it: the plug-in answers a
    // scripted code before it looks at an index or a file.
    const Case cases[] = {
        {"script.send=3\nscript.errortext=disk full",
         [&](TTransferSession& s) { s.Library().SendPackage(s.Handle(), "p1", stream); }, "disk full"},
        {"script.list=2", [](TTransferSession& s) { s.Library().ReceivePackageNames(s.Handle(), "m"); },
         "Bad transfer handle"},
        {"script.get=9", [](TTransferSession& s) { s.Library().GetReceivedPackageName(s.Handle(), 0); },
         "Transfer library \"scripted\" answered the unknown result 9"},
        {"script.receive=1", [&](TTransferSession& s) { s.Library().ReceivePackage(s.Handle(), "p1", stream); },
         "Null handle"},
        {"script.delete=3", [](TTransferSession& s) { s.Library().DeletePackage(s.Handle(), "p1"); },
         "Transfer library \"scripted\" failed without an error text"},
    };
    for (const Case& c : cases) {
        const std::string params = std::string(c.params) + "\nscript.dir=" + dir.path.string();
        // A new session for each case, so that the script of one does not reach the next.
        TTransferSession session("scripted", 1, params);
        EXPECT_EQ(probe.OpenHandles(), 1);
        EXPECT_EQ(ErrorOf([&] { c.call(session); }), c.message) << c.params;
    }
    // The failed calls did not keep the sessions from closing their handles.
    EXPECT_EQ(probe.OpenHandles(), 0);
}

TEST(TransferBinding, LibraryNamesAndExports) {
    // Only plain method names reach the loader.
    for (const char* method : {"", "../lib/shuttle_netdir", "net/dir", "netdir ", "netdir.so", "a-b"})
        EXPECT_EQ(ErrorOf([&] { TTransferLibrary library(method); }),
                  std::string("Cannot load transfer library \"") + method + "\"")
            << method;
    // A plain name without a library gives the same message as a name that was refused.
    EXPECT_EQ(ErrorOf([] { TTransferLibrary library("missing"); }), "Cannot load transfer library \"missing\"");

    // A missing export fails the call that needs it; the session still closes.
    {
        // The open succeeds without the delete export, so a plug-in lacking it can still be used
        // for the other calls.
        TTransferSession session("nodelete", 0, "");
        EXPECT_EQ(ErrorOf([&] { session.Library().DeletePackage(session.Handle(), "x"); }),
                  "Transfer library \"nodelete\" has no export \"TransferDeletePackage\"");
    }
    // Length alone can rule a name out: each of these 65 letters would be allowed.
    EXPECT_FALSE(IsPlainPluginName(std::string(65, 'a')));
    EXPECT_TRUE(IsPlainPluginName("ftp_2"));
}

TEST(TransferBinding, SharedDirectoryRoundTrip) {
    TempDir dir;
    // TempDir makes only the parent, so "shared" does not exist yet when the sender gets to work.
    const std::string params = "netdir.dropoffdir=" + (dir.path / "shared").string();
    const std::string package = SamplePackage(42);
    {
        // The sender's session ends before the receiver opens, so the package must survive in the
        // directory and not in the plug-in's memory.
        TTransferSession sender("netdir", 0, params);
        TMemoryStream stream(package);
        stream.SetPosition(5);  // the whole stream goes, wherever it stands
        sender.Library().SendPackage(sender.Handle(), "00001_s_00002_00003_0000000042", stream);
        TMemoryStream other("x");
        // Belongs to group 9, so the receiver's mask for group 2 must leave it out and count 1,
        // not 2.
        sender.Library().SendPackage(sender.Handle(), "00001_s_00009_00003_0000000001", other);
    }
    TTransferSession receiver("netdir", 1, params);
    TTransferLibrary& plugin = receiver.Library();
    ASSERT_EQ(plugin.ReceivePackageNames(receiver.Handle(), "00001_s_00002_00003_"), 1);
    const std::string name = plugin.GetReceivedPackageName(receiver.Handle(), 0);
    EXPECT_EQ(name, "00001_s_00002_00003_0000000042");
    TMemoryStream received;
    plugin.ReceivePackage(receiver.Handle(), name, received);
    EXPECT_EQ(received.DataString(), package);
    plugin.DeletePackage(receiver.Handle(), name);
    EXPECT_EQ(plugin.ReceivePackageNames(receiver.Handle(), "00001_s_00002_00003_"), 0);
    // The second listing was empty, so even index 0 is now out of range.
    EXPECT_EQ(ErrorOf([&] { plugin.GetReceivedPackageName(receiver.Handle(), 0); }), "List index out of bounds (0)");
    // A name with a path in it is refused by the plug-in.
    TMemoryStream stream(package);
    // Seen from "shared", "../escape" would land directly in the temporary directory, which is
    // where the next line looks for it.
    EXPECT_NE(ErrorOf([&] { plugin.SendPackage(receiver.Handle(), "../escape", stream); }), "(no error)");
    EXPECT_FALSE(fs::exists(dir.path / "escape"));
}

// The cast is unchecked, so it holds only for streams that really are TMemoryStream objects.
std::string Data(TStream& stream) { return static_cast<TMemoryStream&>(stream).DataString(); }

// wrapped by the test encoder count times (parameters "k").
std::unique_ptr<TStream> Wrapped(TMirrovan& m, const std::string& package, int count) {
    // Two layers give "testxor/k,testxor/k,"; the empty entry after the last comma is skipped. The
    // count has to be at least 1, because an empty list yields no stream.
    std::string list;
    for (int i = 0; i < count; ++i) list += "testxor/k,";
    TMemoryStream plain(package);
    return EncodePackage(m, plain, list, "");
}

TEST(EncoderBinding, WrapAndUnwrap) {
    TMirrovan m;
    test::LineLogger log;
    m.DBLog = &log;
    const std::string package = SamplePackage(5);
    TMemoryStream plain(package);

    // A null result means that nothing was wrapped, and a list of empty entries counts as an empty
    // one.
    EXPECT_EQ(EncodePackage(m, plain, "", ""), nullptr);
    EXPECT_EQ(EncodePackage(m, plain, ",,", ""), nullptr);
    plain.SetPosition(3);
    // A package without a wrapper also gives null, and the stream is put back to its start, from 3
    // to 0, so the caller can read it as it is.
    EXPECT_EQ(DecodePackage(m, plain, "testxor"), nullptr);
    EXPECT_EQ(plain.Position(), 0);

    // Entries are applied from left to right, so k1 becomes the inner layer and k2 the outer one,
    // whose header is read below.
    std::unique_ptr<TStream> wrapped = EncodePackage(m, plain, "testxor/k1,,testxor/k2", "netdir.x=1");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->Position(), 0);
    const TEncoderWrapperHeader outer = ReadEncoderWrapperHeader(*wrapped);
    EXPECT_EQ(outer.EncoderName, "testxor");
    EXPECT_EQ(outer.EncoderParams, "k2");
    // 0x5A ^ 'M' is 0x5A ^ 0x4D = 0x17, the byte that an M turns into. Finding it shows that the
    // content was changed and not just given a header.
    EXPECT_NE(Data(*wrapped).find('\x5A' ^ 'M'), std::string::npos);

    // Reading the header has moved the stream, yet decoding works from its start. The target's
    // list permits by name only: "other" is not used, and the log shows k2 and k1, taken from the
    // wrappers.
    std::unique_ptr<TStream> decoded = DecodePackage(m, *wrapped, "zip,testxor/other");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(Data(*decoded), package);
    EXPECT_EQ(decoded->Position(), 0);
    const std::vector<std::string> expected{"0||Encoding: testxor/k1", "0||Encoding: testxor/k2",
                                            "0||Decoding: testxor/k2", "0||Decoding: testxor/k1"};
    EXPECT_EQ(log.Lines, expected);
    // The logger was declared after the replicator and is destroyed first, so the pointer to it is
    // cleared here.
    m.DBLog = nullptr;
}

TEST(EncoderBinding, FailingEncodersFailThePackage) {
    TMirrovan m;
    const std::string package = SamplePackage(5);
    // An entry is split at its first slash, so "../evil" names the encoder "..". "missingenc" has
    // ten letters and gets as far as the loader, while "elevenchars" with eleven is refused as a
    // name. A failed load quotes the whole list, a bad name only itself.
    const std::pair<const char*, const char*> cases[] = {
        {"testxor/fail", "Encoder error: \"testxor/fail\": \"scripted encoder failure\""},
        {"testxor/nowrap", "Encoder error: \"testxor/nowrap\": \"no encoder wrapper written\""},
        {"testxor,missingenc", "Cannot load encoder library \"testxor,missingenc\""},
        {"../evil", "Bad encoder name \"..\""},
        {"testxor,x y", "Bad encoder name \"x y\""},
        {"elevenchars", "Bad encoder name \"elevenchars\""},
    };
    for (const auto& [list, message] : cases) {
        TMemoryStream plain(package);
        EXPECT_EQ(ErrorOf([&] { EncodePackage(m, plain, list, ""); }), message) << list;
    }
}

TEST(EncoderBinding, DecodingRefusesWhatTheTargetDoesNotList) {
    TMirrovan m;
    const std::string package = SamplePackage(5);
    std::unique_ptr<TStream> once = Wrapped(m, package, 1);
    // Names must match exactly: a longer name or other letter case does not do. The same stream
    // serves all five tries, as a refusal does not spoil it for the next.
    for (const char* list : {"", "zip", "testxor2", "TESTXOR", "../testxor"})
        EXPECT_EQ(ErrorOf([&] { DecodePackage(m, *once, list); }),
                  "Encoder \"testxor\" is not configured for this target")
            << list;

    TMemoryStream plain(package);
    // Encodes without complaint and fails only on the way back. The message then names the encoder
    // without its parameters.
    std::unique_ptr<TStream> failing = EncodePackage(m, plain, "testxor/faildec", "");
    EXPECT_EQ(ErrorOf([&] { DecodePackage(m, *failing, "testxor"); }),
              "Encoder error: \"testxor\": \"scripted decoder failure\"");

    // A wrapper that names a path: never loaded.
    std::string evil("MVPK\x01\x01\x01", 7);
    // A length of 4, the four characters of "../x" and six zeros make eleven bytes, which leaves
    // room for a length and a ten-letter name.
    evil += std::string("\x04../x", 5) + std::string(6, '\0') + std::string(11, '\0') + "rest";
    TMemoryStream evilStream(evil);
    // Even a list with the same text does not let it in, since the entry "../x" is read as encoder
    // ".." with parameters "x".
    EXPECT_EQ(ErrorOf([&] { DecodePackage(m, evilStream, "../x"); }),
              "Encoder \"../x\" is not configured for this target");

    // Without the magic bytes it is an error, not a plain package to be passed on with null.
    TMemoryStream garbage("not a package at all");
    EXPECT_EQ(ErrorOf([&] { DecodePackage(m, garbage, "testxor"); }), kMsgBadMagic);

    // Layers are unwrapped up to the limit.
    std::unique_ptr<TStream> deepest = Wrapped(m, package, kMaxEncoderLayers);
    EXPECT_EQ(Data(*DecodePackage(m, *deepest, "testxor")), package);
    // Encoding itself accepts one layer too many; the limit is enforced when decoding.
    std::unique_ptr<TStream> tooDeep = Wrapped(m, package, kMaxEncoderLayers + 1);
    EXPECT_EQ(ErrorOf([&] { DecodePackage(m, *tooDeep, "testxor"); }), "Too many encoder layers");
}

TEST(PackageFiles, SavedWholeOrNotAtAll) {
    TempDir dir;
    const std::string path = (dir.path / "00001_s_00002_00003_0000000001").string();
    TMemoryStream stream(SamplePackage(1));
    // Saving takes the whole stream and not just what follows position 10.
    stream.SetPosition(10);
    SavePackageFile(path, stream);
    TMemoryStream back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.DataString(), stream.DataString());

    // Replacing keeps no temporary file behind.
    TMemoryStream other("other");
    // The new content is shorter, so a remainder of the old file would show in the comparison.
    SavePackageFile(path, other);
    back.LoadFromFile(path);
    EXPECT_EQ(back.DataString(), "other");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

    // A stream that fails half-way leaves neither the file nor a temporary.
    class TFailingStream : public TMemoryStream {
    public:
        using TMemoryStream::TMemoryStream;
        // Hands out five bytes at most and throws once the position is past 4: the first read
        // succeeds, the second fails, so the save breaks off after it has received data.
        size_t Read(void* buffer, size_t count) override {
            if (Position() > 4) throw EStreamError("Stream read error");
            return TMemoryStream::Read(buffer, count < 5 ? count : 5);
        }
    };
    TFailingStream failing(std::string(1000, 'x'));
    const std::string second = (dir.path / "second").string();
    EXPECT_THROW(SavePackageFile(second, failing), EStreamError);
    EXPECT_FALSE(fs::exists(second));
    // The one entry is the file saved earlier.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

    // A missing directory is not created for the caller; the save fails.
    EXPECT_ANY_THROW(SavePackageFile((dir.path / "missing" / "x").string(), other));
}

}  // namespace
}  // namespace mirro
