// shuttle_netdir.so through dlopen: the export frame shared by all plug-ins
// (handles, error texts, buffers, unload) and the shared-directory medium.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/plugins/transfer/TransferTestSupport.h"

namespace mirro::transfer::test {
namespace {

// No expected text contains this byte, so finding it again after a call proves that the call did
// not write there.
constexpr char Canary = '#';

// Google Test builds a fresh fixture for each test, so library and directory are not shared
// between tests. Path must stay declared before Lib: members are initialised in declaration order,
// and Lib is built from Path.
class NetDirTest : public ::testing::Test {
protected:
    std::string Path = PluginPath("shuttle_netdir");
    TPluginLibrary Lib{Path};
    TTempDir Temp;

    // This only names the directory. Tests that need it beforehand create it themselves; the
    // others rely on the plug-in to create it at the first send, listing, receive or delete.
    fs::path Drop() const { return Temp.Path / "drop"; }

    static std::string ParamsFor(const fs::path& dir) { return "netdir.dropoffdir=" + dir.string(); }

    // A failed open is recorded with EXPECT, because ASSERT cannot be used in a function that
    // returns a value. The test therefore goes on with whatever handle came back.
    TransferHandle OpenOk(const std::string& params, uint8_t direction = TRANSFER_DIRECTION_SOURCE) {
        TransferHandle handle = 0;
        const int32_t code = Lib.Open(direction, params.c_str(), &handle);
        EXPECT_EQ(code, TRANSFER_OK) << Lib.LastError(handle).second;
        EXPECT_NE(handle, 0u);
        return handle;
    }

    // The code is returned unchecked, so tests can use this for sends that must fail too. The
    // stream lives only until the return, so the plug-in has to be done with it by then.
    int32_t Send(TransferHandle handle, const std::string& name, const std::string& content) {
        TMemoryStream stream(content);
        return Lib.SendPackage(handle, name.c_str(), stream.Get());
    }

    // Works in two steps: the listing stores the names in the session and reports how many, then
    // they are fetched by index through the same handle. The count starts at -1 so that a call
    // which never sets it is not taken for an empty listing.
    std::vector<std::string> List(TransferHandle handle, const std::string& mask) {
        int32_t count = -1;
        const int32_t code = Lib.ReceivePackageNames(handle, mask.c_str(), &count);
        EXPECT_EQ(code, TRANSFER_OK) << Lib.LastError(handle).second;
        return Lib.Names(handle, count);
    }
};

// What every export may write, preset to values a call must leave alone.
struct TOutputs {
    TMemoryStream Stream{"untouched"};
    int32_t Count = -7;
    char Buffer[16];
    TOutputs() { std::memset(Buffer, Canary, sizeof Buffer); }
    // All 16 bytes are compared, including the last one, which lies beyond the size of 15 passed
    // to the exports. The position is checked as well as the data, so a read that changes no
    // content but moves the stream also counts as a touch.
    bool Untouched() const {
        for (char c : Buffer) {
            if (c != Canary) return false;
        }
        return Count == -7 && Stream.Data == "untouched" && Stream.Position == 0;
    }
};

// Export labels the failure messages, and one test also compares it to leave out TransferError.
struct TExportCall {
    const char* Export;
    std::function<int32_t(TPluginLibrary&, TransferHandle, TOutputs&)> Call;
};

// Apart from the handle, the arguments are usable ones, so a refusal can be put down to the
// handle. TransferOpen is absent because it takes no existing handle. Close stands first on
// purpose for the failed-open test: had it released the handle, the calls after it would answer
// TRANSFER_BAD_HANDLE instead of TRANSFER_FAILED.
std::vector<TExportCall> HandleExports() {
    return {
        {"TransferClose", [](TPluginLibrary& lib, TransferHandle h, TOutputs&) { return lib.Close(h); }},
        {"TransferSendPackage", [](TPluginLibrary& lib, TransferHandle h,
                                   TOutputs& out) { return lib.SendPackage(h, "p1", out.Stream.Get()); }},
        {"TransferReceivePackageNames", [](TPluginLibrary& lib, TransferHandle h,
                                           TOutputs& out) { return lib.ReceivePackageNames(h, "", &out.Count); }},
        {"TransferGetReceivedPackageName",
         [](TPluginLibrary& lib, TransferHandle h, TOutputs& out) {
             // The size passed counts characters without the terminating zero, hence one less than
             // the array: 15 characters and the zero fill the 16 bytes.
             return lib.GetReceivedPackageName(h, 0, out.Buffer, sizeof out.Buffer - 1);
         }},
        {"TransferReceivePackage", [](TPluginLibrary& lib, TransferHandle h,
                                      TOutputs& out) { return lib.ReceivePackage(h, "p1", out.Stream.Get()); }},
        {"TransferDeletePackage",
         [](TPluginLibrary& lib, TransferHandle h, TOutputs&) { return lib.DeletePackage(h, "p1"); }},
        {"TransferError", [](TPluginLibrary& lib, TransferHandle h,
                             TOutputs& out) { return lib.Error(h, out.Buffer, sizeof out.Buffer - 1); }},
    };
}

// Null has its own code, while a number never issued and one already closed are answered alike.
// Each pair of export and handle gets new outputs, so a stray write is reported against the call
// that made it.
TEST_F(NetDirTest, EveryExportRefusesNullUnknownAndClosedHandlesWithoutWriting) {
    const TransferHandle closed = OpenOk(ParamsFor(Drop()));
    ASSERT_EQ(Lib.Close(closed), TRANSFER_OK);
    const struct {
        const char* Kind;
        TransferHandle Handle;
        int32_t Expected;
    } handles[] = {
        {"null", 0, TRANSFER_NULL_HANDLE},
        {"never issued", 0x7ffffff0u, TRANSFER_BAD_HANDLE},
        {"closed", closed, TRANSFER_BAD_HANDLE},
    };
    for (const TExportCall& call : HandleExports()) {
        for (const auto& handle : handles) {
            TOutputs out;
            EXPECT_EQ(call.Call(Lib, handle.Handle, out), handle.Expected) << call.Export << " " << handle.Kind;
            EXPECT_TRUE(out.Untouched()) << call.Export << " " << handle.Kind;
        }
    }
    // The file was never sent by any of those calls.
    EXPECT_FALSE(fs::exists(Drop() / PackageFile("p1")));
}

// Without a variable the caller could never learn the handle, so the open is refused even though
// its parameters are good.
TEST_F(NetDirTest, OpenWithoutHandleVariableAnswersNullHandle) {
    EXPECT_EQ(Lib.Open(0, ParamsFor(Drop()).c_str(), nullptr), TRANSFER_NULL_HANDLE);
}

// A failed open still issues a non-zero handle, since the caller needs one to ask for the reason.
// Such a session is stuck in its failure: it refuses everything but TransferError, with the text
// of the open.
TEST_F(NetDirTest, FailedOpenKeepsItsTextAndRefusesEverything) {
    TransferHandle handle = 0;
    ASSERT_EQ(Lib.Open(0, "netdir.other=x", &handle), TRANSFER_FAILED);
    ASSERT_NE(handle, 0u);
    // Read twice, because this text is permanent. The text of an ordinary failed call is gone
    // after the first read.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Lib.LastError(handle),
                  std::make_pair(TRANSFER_FAILED, std::string("Shared directory is not defined")));
    }
    for (const TExportCall& call : HandleExports()) {
        // TransferError is the one export that works on such a handle. It would fill the buffer
        // and so fail the untouched check.
        if (std::string(call.Export) == "TransferError") continue;
        TOutputs out;
        EXPECT_EQ(call.Call(Lib, handle, out), TRANSFER_FAILED) << call.Export;
        EXPECT_TRUE(out.Untouched()) << call.Export;
        // The text must still be that of the open, not one about the refused call.
        EXPECT_EQ(Lib.LastError(handle).second, "Shared directory is not defined") << call.Export;
    }
    // Close refused it, so it is still registered: not "unknown".
    EXPECT_EQ(Lib.Close(handle), TRANSFER_FAILED);
    EXPECT_EQ(Lib.LastError(handle).first, TRANSFER_FAILED);
}

// A session holds at most the error of its latest call. Reading it empties it, and so does a
// following call that succeeds.
TEST_F(NetDirTest, ErrorTextIsHandedOutOnceAndClearedByTheNextCall) {
    const TransferHandle handle = OpenOk(ParamsFor(Drop()));
    EXPECT_EQ(Lib.LastError(handle), std::make_pair(TRANSFER_OK, std::string()));

    TMemoryStream stream;
    ASSERT_EQ(Lib.ReceivePackage(handle, "absent", stream.Get()), TRANSFER_FAILED);
    EXPECT_EQ(Lib.LastError(handle),
              std::make_pair(TRANSFER_FAILED, std::string("Transfer package \"absent\" not found")));
    EXPECT_EQ(Lib.LastError(handle), std::make_pair(TRANSFER_OK, std::string()));

    // The failure is produced again but not read this time. The delete that follows succeeds even
    // for an absent package, and it alone must have cleared the text.
    ASSERT_EQ(Lib.ReceivePackage(handle, "absent", stream.Get()), TRANSFER_FAILED);
    EXPECT_EQ(Lib.DeletePackage(handle, "absent"), TRANSFER_OK);
    EXPECT_EQ(Lib.LastError(handle), std::make_pair(TRANSFER_OK, std::string()));
    EXPECT_EQ(Lib.Close(handle), TRANSFER_OK);
}

// The size is the number of characters that may be stored, and the zero comes on top, so a
// caller's buffer must be one byte larger than the size it passes. Package names and error texts
// follow the same rule.
TEST_F(NetDirTest, TextsAreCutToBufSizeAndZeroTerminated) {
    const TransferHandle handle = OpenOk(ParamsFor(Drop()));
    const std::string name = "00001_s_00002_00003_0000000042";
    ASSERT_EQ(Send(handle, name, "x"), TRANSFER_OK);
    ASSERT_EQ(List(handle, "00001_s_"), std::vector<std::string>{name});
    const std::string failure = "Transfer package \"gone\" not found";

    // The name has 30 characters and the error text 33. So 0 leaves just the terminator, 1 and 10
    // cut both texts, 30 fits the name exactly but cuts the error, and 64 is larger than either.
    const int32_t sizes[] = {0, 1, 10, static_cast<int32_t>(name.size()), 64};
    for (const int32_t size : sizes) {
        std::vector<char> buffer(80, Canary);
        ASSERT_EQ(Lib.GetReceivedPackageName(handle, 0, buffer.data(), size), TRANSFER_OK);
        // With size 10 the result is "00001_s_00": ten characters at 0 to 9, the zero at 10, and
        // the byte at 11 must be untouched. With size 64 all 30 characters are kept and byte 31
        // must be untouched, so the rest of the buffer is not padded either.
        const size_t kept = std::min<size_t>(name.size(), static_cast<size_t>(size));
        EXPECT_EQ(std::string(buffer.data()), name.substr(0, kept)) << size;
        EXPECT_EQ(buffer[kept + 1], Canary) << size;

        TMemoryStream stream;
        // The failure has to be caused anew for each size, because reading the text clears it.
        ASSERT_EQ(Lib.ReceivePackage(handle, "gone", stream.Get()), TRANSFER_FAILED);
        std::fill(buffer.begin(), buffer.end(), Canary);
        ASSERT_EQ(Lib.Error(handle, buffer.data(), size), TRANSFER_FAILED);
        const size_t keptError = std::min<size_t>(failure.size(), static_cast<size_t>(size));
        EXPECT_EQ(std::string(buffer.data()), failure.substr(0, keptError)) << size;
        EXPECT_EQ(buffer[keptError + 1], Canary) << size;
    }
    Lib.Close(handle);
}

// Asking before any listing and asking outside the listing are different errors. The first is
// reported even for index 0.
TEST_F(NetDirTest, PackageNameIndexErrors) {
    const TransferHandle handle = OpenOk(ParamsFor(Drop()));
    char buffer[32] = {};
    EXPECT_EQ(Lib.GetReceivedPackageName(handle, 0, buffer, 31), TRANSFER_FAILED);
    EXPECT_EQ(Lib.LastError(handle).second, "Package names not received");

    ASSERT_EQ(Send(handle, "a1", "x"), TRANSFER_OK);
    ASSERT_EQ(List(handle, "").size(), 1u);
    // With one name listed, 0 is the only valid index: 1 is the first past the end, and -1 checks
    // the lower bound. The rejected index appears in the text as given, and the buffer is not even
    // zero-terminated.
    for (const int32_t index : {1, -1, 5}) {
        std::memset(buffer, Canary, sizeof buffer);
        EXPECT_EQ(Lib.GetReceivedPackageName(handle, index, buffer, 31), TRANSFER_FAILED);
        EXPECT_EQ(buffer[0], Canary);
        EXPECT_EQ(Lib.LastError(handle).second, "List index out of bounds (" + std::to_string(index) + ")");
    }
    Lib.Close(handle);
}

TEST_F(NetDirTest, ParameterLookup) {
    const std::string a = (Temp.Path / "a").string();
    const std::string b = (Temp.Path / "b").string();
    const std::string undefined = "Shared directory is not defined";
    // Parameters are lines of key=value, ended by \n, \r\n or \r alone. Key case does not matter,
    // but a blank before the equals sign makes it another key. A key ending in the session's own
    // direction number beats the plain one, unless its value is empty: with ".0=" empty and the
    // plain key set to a, direction 0 uses a.
    const struct {
        const char* Case;
        std::string Params;
        uint8_t Direction;
        std::string ExpectedDir;  // empty: the open fails
    } cases[] = {
        {"plain key", "netdir.dropoffdir=" + a, 0, a},
        {"capitals", "NETDIR.DROPOFFDIR=" + a, 0, a},
        {"first line wins", "netdir.dropoffdir=" + a + "\nnetdir.dropoffdir=" + b, 0, a},
        {"own direction overrides", "netdir.dropoffdir=" + a + "\r\nnetdir.dropoffdir.1=" + b, 1, b},
        {"other direction ignored", "netdir.dropoffdir=" + a + "\rnetdir.dropoffdir.1=" + b, 0, a},
        {"empty per-direction value", "netdir.dropoffdir.0=\nnetdir.dropoffdir=" + a, 0, a},
        {"only the other direction", "netdir.dropoffdir.1=" + a, 0, ""},
        {"blank before =", "netdir.dropoffdir =" + a, 0, ""},
        {"line without =", "netdir.dropoffdir", 0, ""},
        {"empty value", "netdir.dropoffdir=", 0, ""},
        {"no parameters", "", 0, ""},
        {"wrong prefix", "ftp.dropoffdir=" + a, 0, ""},
    };
    for (const auto& c : cases) {
        TransferHandle handle = 0;
        const int32_t code = Lib.Open(c.Direction, c.Params.c_str(), &handle);
        if (c.ExpectedDir.empty()) {
            EXPECT_EQ(code, TRANSFER_FAILED) << c.Case;
            EXPECT_EQ(Lib.LastError(handle).second, undefined) << c.Case;
            // The handle is not closed here, because Close refuses the handle of a failed open.
            continue;
        }
        ASSERT_EQ(code, TRANSFER_OK) << c.Case << ": " << Lib.LastError(handle).second;
        // The case's index in the table makes the name, such as p_0 or p_3. Several cases share
        // directory a, so a common name could let a file of an earlier case stand in for a later
        // one.
        const std::string name = std::string("p_") + std::to_string(&c - cases);
        ASSERT_EQ(Send(handle, name, c.Case), TRANSFER_OK) << c.Case;
        EXPECT_EQ(ReadFile(fs::path(c.ExpectedDir) / PackageFile(name)), c.Case);
        EXPECT_EQ(Lib.Close(handle), TRANSFER_OK);
    }
}

// A separator is added only if the value does not already end in a slash, a colon or a backslash.
// On Linux the last two are ordinary characters, so "c:" gives a file in the base directory whose
// own name begins with "c:", not a file inside a directory.
TEST_F(NetDirTest, DirectoryValueForms) {
    const std::string base = Temp.Path.string();
    const struct {
        std::string Value;
        std::string ExpectedFile;  // where package "q" lands
    } cases[] = {
        {base + "/d", base + "/d/" + PackageFile("q")},
        {base + "/d/", base + "/d/" + PackageFile("q")},
        {base + "/c:", base + "/c:" + PackageFile("q")},
        {base + "/e\\", base + "/e\\" + PackageFile("q")},
    };
    for (const auto& c : cases) {
        const TransferHandle handle = OpenOk("netdir.dropoffdir=" + c.Value);
        // The value itself is sent as content. The first two cases write the same file, and this
        // shows that the second one really replaced it.
        ASSERT_EQ(Send(handle, "q", c.Value), TRANSFER_OK) << c.Value;
        EXPECT_EQ(ReadFile(c.ExpectedFile), c.Value);
        Lib.Close(handle);
    }
}

// Each call gets its own tree named after it, so a directory made by an earlier call cannot hide
// that a later one makes none. Every lambda answers TRANSFER_OK when its call behaved as expected,
// whatever code the plug-in gave.
TEST_F(NetDirTest, EveryMediumCallCreatesAMissingDirectoryWithItsParents) {
    const struct {
        const char* Export;
        std::function<int32_t(TPluginLibrary&, TransferHandle)> Call;
    } calls[] = {
        {"send",
         [](TPluginLibrary& lib, TransferHandle h) {
             TMemoryStream s("x");
             return lib.SendPackage(h, "n", s.Get());
         }},
        {"list",
         [](TPluginLibrary& lib, TransferHandle h) {
             int32_t count = -1;
             const int32_t code = lib.ReceivePackageNames(h, "", &count);
             // Success alone is not enough: a directory just created must also be reported as
             // holding no packages.
             return code == TRANSFER_OK && count == 0 ? code : TRANSFER_FAILED;
         }},
        {"receive",
         [](TPluginLibrary& lib, TransferHandle h) {
             TMemoryStream s;
             const int32_t code = lib.ReceivePackage(h, "n", s.Get());
             // Turned round, because receiving from a directory just created has to fail. What
             // matters is that the directory exists afterwards.
             return code == TRANSFER_FAILED ? TRANSFER_OK : TRANSFER_FAILED;
         }},
        {"delete", [](TPluginLibrary& lib, TransferHandle h) { return lib.DeletePackage(h, "n"); }},
    };
    for (const auto& call : calls) {
        const fs::path dir = Temp.Path / call.Export / "deep" / "er";
        const TransferHandle handle = OpenOk(ParamsFor(dir));
        EXPECT_FALSE(fs::exists(dir)) << "the open touches nothing";
        EXPECT_EQ(call.Call(Lib, handle), TRANSFER_OK) << call.Export;
        EXPECT_TRUE(fs::is_directory(dir)) << call.Export;
        Lib.Close(handle);
    }
}

TEST_F(NetDirTest, ListingTakesOnlyWritableRegularPackageFilesSortedAndUnique) {
    const fs::path dir = Drop();
    fs::create_directories(dir);
    // Written out of order, so that a sorted listing cannot come merely from the order of
    // creation.
    for (const char* name :
         {"00001_s_00002_00003_0000000007", "00001_s_00002_00003_0000000005", "00001_s_00002_00003_0000000006"}) {
        WriteFile(dir / PackageFile(name), "data");
    }
    WriteFile(dir / PackageFile("00001_s_Case"), "one");
    WriteFile(dir / PackageFile("00001_s_case"), "two");
    fs::create_directory(dir / PackageFile("00001_s_subdir"));
    WriteFile(Temp.Path / "outside", "target");
    // The target is an ordinary writable file, so the link can be left out only for being a link.
    fs::create_symlink(Temp.Path / "outside", dir / PackageFile("00001_s_link"));
    WriteFile(dir / PackageFile("00001_s_readonly"), "ro");
    fs::permissions(dir / PackageFile("00001_s_readonly"), fs::perms::owner_read | fs::perms::group_read);
    WriteFile(dir / "mirrovanoutboundbundles_00001_s_text.txt", "other extension");
    WriteFile(dir / (PackageFile("00001_s_partial") + ".0123456789abcdef.part"), "in flight");
    WriteFile(dir / ("." + PackageFile("00001_s_hidden")), "hidden");
    WriteFile(dir / PackageFile("00002_s_other"), "other mask");
    WriteFile(dir / "00001_s_noprefix.mvg", "no prefix");

    std::vector<std::string> expected = {"00001_s_00002_00003_0000000005", "00001_s_00002_00003_0000000006",
                                         "00001_s_00002_00003_0000000007"};
    // The read-only file is listed only when the process may write it anyway
    // (as root it may).
    const bool writable = access((dir / PackageFile("00001_s_readonly")).c_str(), W_OK) == 0;
    // Appending keeps the expected list sorted, since "r" comes after the digits of the other
    // three names.
    if (writable) expected.push_back("00001_s_readonly");

    const TransferHandle handle = OpenOk(ParamsFor(dir));
    std::vector<std::string> listed = List(handle, "00001_s_");
    // The extra one is the entry for the two names that differ only in case. Either spelling may
    // stand for the pair, so it is checked by itself and removed before the exact comparison.
    ASSERT_EQ(listed.size(), expected.size() + 1) << ::testing::PrintToString(listed);
    // One entry for the two case variants, in its sorted place ("00001_s_0..." < "00001_s_case").
    const std::string caseName = listed[3];
    EXPECT_TRUE(caseName == "00001_s_Case" || caseName == "00001_s_case") << caseName;
    listed.erase(listed.begin() + 3);
    EXPECT_EQ(listed, expected);

    // Wildcards in the mask act as wildcards; a listing replaces the kept one.
    EXPECT_EQ(List(handle, "0000?_s_00002_00003_000000000[67]"),
              (std::vector<std::string>{"00001_s_00002_00003_0000000006", "00001_s_00002_00003_0000000007"}));
    // An empty result also replaces the names kept from the listing before.
    EXPECT_EQ(List(handle, "00009_"), std::vector<std::string>{});
    Lib.Close(handle);
}

// A directory cannot be made below a regular file. For a listing this counts as "nothing there",
// not as an error: the count is set to 0.
TEST_F(NetDirTest, ListingAMissingDirectoryThatCannotBeCreatedGivesNoNames) {
    WriteFile(Temp.Path / "plainfile", "not a directory");
    const TransferHandle handle = OpenOk(ParamsFor(Temp.Path / "plainfile" / "sub"));
    int32_t count = -1;
    EXPECT_EQ(Lib.ReceivePackageNames(handle, "", &count), TRANSFER_OK);
    EXPECT_EQ(count, 0);
    Lib.Close(handle);
}

TEST_F(NetDirTest, SendAndReceiveRoundTrip) {
    const TransferHandle sender = OpenOk(ParamsFor(Drop()), TRANSFER_DIRECTION_SOURCE);
    const TransferHandle receiver = OpenOk(ParamsFor(Drop()), TRANSFER_DIRECTION_TARGET);
    const std::string name = "00001_s_00002_00003_0000000042";
    // 307217 bytes are no multiple of 1024 or of the 1000-byte read limit set below, so the last
    // piece is a partial one: 217 bytes after 307 full reads of 1000.
    const std::string content = BinaryContent(300 * 1024 + 17);

    TMemoryStream out(content);
    out.Position = content.size();  // the whole stream goes, wherever it stands
    out.MaxRead = 1000;             // and short reads are carried on
    ASSERT_EQ(Lib.SendPackage(sender, name.c_str(), out.Get()), TRANSFER_OK) << Lib.LastError(sender).second;
    EXPECT_EQ(ReadFile(Drop() / PackageFile(name)), content);
    // The whole directory is compared, not just the package, because a forgotten temporary file
    // would show up only here.
    EXPECT_EQ(DirectoryEntries(Drop()), std::set<std::string>{PackageFile(name)}) << "no temporary file left";

    ASSERT_EQ(List(receiver, "00001_s_"), std::vector<std::string>{name});
    TMemoryStream in("HEAD");
    in.Position = 4;  // received data goes to the current position
    ASSERT_EQ(Lib.ReceivePackage(receiver, name.c_str(), in.Get()), TRANSFER_OK) << Lib.LastError(receiver).second;
    EXPECT_EQ(in.Data, "HEAD" + content);

    // Sending again replaces the content; an empty package is a package.
    ASSERT_EQ(Send(sender, name, ""), TRANSFER_OK);
    // The size must drop to zero: a second send replaces the old content and does not append to
    // it.
    EXPECT_EQ(fs::file_size(Drop() / PackageFile(name)), 0u);

    ASSERT_EQ(Lib.DeletePackage(receiver, name.c_str()), TRANSFER_OK);
    EXPECT_FALSE(fs::exists(Drop() / PackageFile(name)));
    EXPECT_EQ(Lib.DeletePackage(receiver, name.c_str()), TRANSFER_OK) << "a missing file is no error";

    // Listed, then deleted by someone else: the receive names the package.
    ASSERT_EQ(Send(sender, name, "again"), TRANSFER_OK);
    ASSERT_EQ(List(receiver, "").size(), 1u);
    fs::remove(Drop() / PackageFile(name));
    TMemoryStream late;
    EXPECT_EQ(Lib.ReceivePackage(receiver, name.c_str(), late.Get()), TRANSFER_FAILED);
    EXPECT_EQ(Lib.LastError(receiver).second, "Transfer package \"" + name + "\" not found");

    EXPECT_EQ(Lib.Close(sender), TRANSFER_OK);
    EXPECT_EQ(Lib.Close(receiver), TRANSFER_OK);
}

TEST_F(NetDirTest, APackageIsInvisibleUntilItIsComplete) {
    const TransferHandle sender = OpenOk(ParamsFor(Drop()));
    const TransferHandle watcher = OpenOk(ParamsFor(Drop()), TRANSFER_DIRECTION_TARGET);
    const std::string name = "00001_s_00002_00003_0000000001";
    TMemoryStream out(BinaryContent(256 * 1024));
    std::vector<size_t> seenDuringSend;
    // This runs inside SendPackage, each time the plug-in reads from the stream, and calls the
    // plug-in again with another handle. A send that held a lock needed by the listing would hang
    // here.
    out.OnRead = [&] {
        int32_t count = -1;
        if (Lib.ReceivePackageNames(watcher, "", &count) == TRANSFER_OK) seenDuringSend.push_back(count);
        EXPECT_FALSE(fs::exists(Drop() / PackageFile(name)));
    };
    ASSERT_EQ(Lib.SendPackage(sender, name.c_str(), out.Get()), TRANSFER_OK);
    // With a single read, the check could have happened before anything was written. Several reads
    // mean that some listings ran with part of the package already taken over.
    ASSERT_GT(seenDuringSend.size(), 1u) << "the send read in several chunks";
    EXPECT_EQ(std::count(seenDuringSend.begin(), seenDuringSend.end(), 0u), static_cast<long>(seenDuringSend.size()));
    EXPECT_EQ(List(watcher, ""), std::vector<std::string>{name});
    Lib.Close(sender);
    Lib.Close(watcher);
}

// The first send of a link's packages of one status in a session removes
// the temporary files that writes of them left behind (a killed run), and
// nothing else.
TEST_F(NetDirTest, TheNextSessionRemovesTheTemporaryFilesOfItsLinkLeftBehind) {
    // The leftovers must exist before the send, since the cleanup happens on it. The expected set
    // starts with the package about to be sent and gains each leftover not marked as removed, so
    // deleting too much fails the test just as deleting too little does.
    fs::create_directories(Drop());
    std::set<std::string> kept = {PackageFile("00001_s_00001_00002_0000000010")};
    for (const TLeftBehind& left : LeftBehindFiles()) {
        WriteFile(Drop() / left.File, "left");
        if (!left.Removed) kept.insert(left.File);
    }
    const TransferHandle handle = OpenOk(ParamsFor(Drop()));
    ASSERT_EQ(Send(handle, "00001_s_00001_00002_0000000010", "new"), TRANSFER_OK) << Lib.LastError(handle).second;
    EXPECT_EQ(DirectoryEntries(Drop()), kept);
    Lib.Close(handle);
}

TEST_F(NetDirTest, StreamFailuresFailTheCallAndLeaveNoFile) {
    const TransferHandle handle = OpenOk(ParamsFor(Drop()));
    const std::string name = "p9";

    TMemoryStream failingRead(BinaryContent(200 * 1024));
    // The read breaks off partway, at 70 KB of 200 KB, so the send has to tidy up after work
    // already begun.
    failingRead.FailReadAt = 70 * 1024;
    EXPECT_EQ(Lib.SendPackage(handle, name.c_str(), failingRead.Get()), TRANSFER_FAILED);
    EXPECT_EQ(Lib.LastError(handle).second, "Stream read error");
    EXPECT_TRUE(DirectoryEntries(Drop()).empty()) << "neither the package nor its temporary file";

    TMemoryStream shortStream("abc");
    // The copy keeps the original's context and other callbacks and replaces only the size, so
    // shortStream must outlive it. It announces 10 bytes and delivers 3: the early end is a read
    // error, not a shorter package.
    TransferStream lying = *shortStream.Get();
    lying.Size = [](void*) -> int64_t { return 10; };  // claims more than it has
    EXPECT_EQ(Lib.SendPackage(handle, name.c_str(), &lying), TRANSFER_FAILED);
    EXPECT_EQ(Lib.LastError(handle).second, "Stream read error");
    EXPECT_TRUE(DirectoryEntries(Drop()).empty());

    EXPECT_EQ(Lib.SendPackage(handle, name.c_str(), nullptr), TRANSFER_FAILED);
    EXPECT_EQ(Lib.LastError(handle).second, "Stream is not assigned");

    // A real package is needed first, or the receive would fail with "not found" before it ever
    // wrote to the stream.
    ASSERT_EQ(Send(handle, name, "content"), TRANSFER_OK);
    TMemoryStream failingWrite;
    failingWrite.FailWriteAt = 0;
    EXPECT_EQ(Lib.ReceivePackage(handle, name.c_str(), failingWrite.Get()), TRANSFER_FAILED);
    EXPECT_EQ(Lib.LastError(handle).second, "Stream write error");
    Lib.Close(handle);
}

TEST_F(NetDirTest, FileSystemErrorsCarryTheFileAndTheSystemText) {
    fs::create_directories(Drop());
    const TransferHandle handle = OpenOk(ParamsFor(Drop()));
    // A directory takes the package's file name. It exists, so the receive reports the system's
    // reason and not "not found".
    fs::create_directory(Drop() / PackageFile("dir"));
    TMemoryStream stream;
    EXPECT_EQ(Lib.ReceivePackage(handle, "dir", stream.Get()), TRANSFER_FAILED);
    EXPECT_EQ(Lib.LastError(handle).second,
              "Cannot read file \"" + (Drop() / PackageFile("dir")).string() + "\". Is a directory");

    // Sending onto a non-empty directory of the package's name cannot replace it.
    WriteFile(Drop() / PackageFile("dir") / "inside", "x");
    EXPECT_EQ(Send(handle, "dir", "data"), TRANSFER_FAILED);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The system's text after the prefix is left open.
    EXPECT_EQ(Lib.LastError(handle).second.rfind(
                  "Cannot create file \"" + (Drop() / PackageFile("dir")).string() + "\". ", 0),
              0u)
        << Lib.LastError(handle).second;
    EXPECT_EQ(DirectoryEntries(Drop()), std::set<std::string>{PackageFile("dir")});
    Lib.Close(handle);
}

TEST_F(NetDirTest, NamesThatAreNotPlainAreRefused) {
    fs::create_directories(Drop() / "sub");
    WriteFile(Temp.Path / PackageFile("outside"), "secret");
    const TransferHandle handle = OpenOk(ParamsFor(Drop()));
    // Slashes, backslashes, line breaks and two dots in a row are refused wherever they stand, so
    // even "a..b" fails. The directory "sub" exists, so "sub/x" is not refused merely for lack of
    // a directory.
    const char* names[] = {"../outside", "..", "a/b", "sub/x", "a\\b", "x\r\nDELE y", "a..b"};
    for (const char* name : names) {
        TMemoryStream data("evil");
        EXPECT_EQ(Lib.SendPackage(handle, name, data.Get()), TRANSFER_FAILED) << name;
        EXPECT_EQ(Lib.LastError(handle).second, "Invalid package name \"" + std::string(name) + "\"");
        TMemoryStream sink;
        EXPECT_EQ(Lib.ReceivePackage(handle, name, sink.Get()), TRANSFER_FAILED) << name;
        EXPECT_TRUE(sink.Data.empty()) << name;
        EXPECT_EQ(Lib.DeletePackage(handle, name), TRANSFER_FAILED) << name;
        int32_t count = -1;
        EXPECT_EQ(Lib.ReceivePackageNames(handle, name, &count), TRANSFER_FAILED) << name;
        // A refused mask leaves the caller's count alone, unlike an unusable directory, which sets
        // it to 0.
        EXPECT_EQ(count, -1);
        EXPECT_EQ(Lib.LastError(handle).second, "Invalid package name mask \"" + std::string(name) + "\"");
    }
    EXPECT_EQ(ReadFile(Temp.Path / PackageFile("outside")), "secret");
    EXPECT_EQ(DirectoryEntries(Drop()), std::set<std::string>{"sub"});
    EXPECT_TRUE(DirectoryEntries(Drop() / "sub").empty());
    Lib.Close(handle);
}

// One handle is left open and the other cannot be closed, because its open failed. Unloading is
// the only way to release the second kind.
TEST_F(NetDirTest, UnloadFreesHandlesLeftOpen) {
    TransferHandle left = OpenOk(ParamsFor(Drop()));
    TransferHandle failed = 0;
    ASSERT_EQ(Lib.Open(0, "", &failed), TRANSFER_FAILED);
    ASSERT_EQ(Lib.Close(failed), TRANSFER_FAILED);
    Lib.Unload();
    EXPECT_FALSE(IsLoaded(Path)) << "the library really unloads";

    // A fresh load knows nothing of handles from before. No open comes between, so neither number
    // can have been issued again when it is looked up.
    TPluginLibrary again(Path);
    EXPECT_EQ(again.LastError(left).first, TRANSFER_BAD_HANDLE);
    EXPECT_EQ(again.LastError(failed).first, TRANSFER_BAD_HANDLE);
}

// Each thread writes to its own directory under a new name per round, so the listing in round r
// must find exactly r + 1 packages: 1 in the first round, 40 in the last.
TEST_F(NetDirTest, SessionsOnSeveralThreadsAtOnce) {
    constexpr int Threads = 8;
    constexpr int Rounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value, since the loop changes it while the workers run.
        // Everything else is captured by reference and has to live until the joins.
        workers.emplace_back([&, t] {
            const fs::path dir = Drop() / std::to_string(t);
            for (int r = 0; r < Rounds; ++r) {
                TransferHandle handle = 0;
                if (Lib.Open(0, ParamsFor(dir).c_str(), &handle) != TRANSFER_OK) ++failures;
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(r);
                TMemoryStream stream(name);
                if (Lib.SendPackage(handle, name.c_str(), stream.Get()) != TRANSFER_OK) ++failures;
                int32_t count = -1;
                if (Lib.ReceivePackageNames(handle, "", &count) != TRANSFER_OK || count != r + 1) ++failures;
                if (Lib.Close(handle) != TRANSFER_OK) ++failures;
                // The second close must find the handle unknown while other threads are opening
                // sessions. If a released number were given out again at once, this would close
                // another thread's session.
                if (Lib.Close(handle) != TRANSFER_BAD_HANDLE) ++failures;
            }
        });
    }
    // All threads must be joined before the counter is read, and before the locals they refer to
    // go out of scope.
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace mirro::transfer::test
