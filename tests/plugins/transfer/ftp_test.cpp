// shuttle_ftp.so through dlopen against a real FTP server on loopback.
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <set>

#include "tests/plugins/transfer/FtpTestServer.h"
#include "tests/plugins/transfer/TransferTestSupport.h"

namespace mirro::transfer::test {
namespace {

// FailureOf searches every error text for this value, so it must be a string that no ordinary
// message would contain.
constexpr char Password[] = "pw-S3cret!";

// Compares whole lines, so an expected command must include its argument exactly.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool AnyStartsWith(const std::vector<std::string>& lines, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start, which makes rfind a prefix
    // test.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Each test gets its own library object, temporary directory and server. Members are initialised
// in the order declared, so Path must stay before Lib and Temp before Root. They are destroyed in
// reverse, which takes the server down before the directory it serves.
class FtpTest : public ::testing::Test {
protected:
    std::string Path = PluginPath("shuttle_ftp");
    TPluginLibrary Lib{Path};
    TTempDir Temp;
    fs::path Root = Temp.Path / "root";

    std::unique_ptr<TFtpTestServer> Server;

    void SetUp() override { StartServer({}); }

    // Tests call this again to swap the default server for one with special behaviour. Handles
    // opened before the call belong to the old server, and Params must be called afterwards to
    // pick up the new port.
    void StartServer(TFtpServerOptions options) {
        // The old server has to go first: assignment alone would construct the new one while the
        // old one still ran on the same directory.
        Server.reset();
        fs::create_directories(Root);
        // The last two accounts are the user names that the proxy logins put together. The second
        // of them carries the port because 2121 is not the FTP default, and its password is the
        // joined form "pw@fwpw".
        options.Users.insert(options.Users.end(),
                             {{"mirro", Password}, {"alice@site", Password}, {"alice@fw@site:2121", "pw@fwpw"}});
        Server = std::make_unique<TFtpTestServer>(Root, Temp.Path, options);
    }

    // The first match for a key wins and extra comes last, so extra can add keys but cannot
    // replace one written here. A caller that passes its own extra also loses the default drop-off
    // directory and has to name it again if it needs it.
    std::string Params(const std::string& extra = "ftp.DropOffDir=drop", bool passive = true) const {
        return "ftp.Host=127.0.0.1\nftp.Port=" + std::to_string(Server->Port) +
               "\nftp.UserName=mirro\nftp.Password=" + Password + "\nftp.Passive=" + (passive ? "1" : "0") + "\n" +
               extra;
    }

    // Uses EXPECT because the ASSERT macros work only in functions returning void. After a failure
    // the test therefore goes on with whatever handle the open gave.
    TransferHandle OpenOk(const std::string& params, uint8_t direction = TRANSFER_DIRECTION_SOURCE) {
        TransferHandle handle = 0;
        const int32_t code = Lib.Open(direction, params.c_str(), &handle);
        EXPECT_EQ(code, TRANSFER_OK) << Lib.LastError(handle).second;
        return handle;
    }

    // Returns the code unchecked, so that callers can either assert success or pass it to
    // FailureOf.
    int32_t Send(TransferHandle handle, const std::string& name, const std::string& content) {
        TMemoryStream stream(content);
        return Lib.SendPackage(handle, name.c_str(), stream.Get());
    }

    // A failed listing returns no names but also records a test failure, so it cannot pass for an
    // empty directory.
    std::vector<std::string> List(TransferHandle handle, const std::string& mask) {
        int32_t count = -1;
        const int32_t code = Lib.ReceivePackageNames(handle, mask.c_str(), &count);
        EXPECT_EQ(code, TRANSFER_OK) << Lib.LastError(handle).second;
        return code == TRANSFER_OK ? Lib.Names(handle, count) : std::vector<std::string>{};
    }

    // The failing call is made as an argument and so has finished before LastError is read here.
    // The returned code and the stored one must agree, and the text must not contain the password.
    std::string FailureOf(int32_t code, TransferHandle handle) {
        EXPECT_EQ(code, TRANSFER_FAILED);
        const auto [errorCode, text] = Lib.LastError(handle);
        EXPECT_EQ(errorCode, TRANSFER_FAILED);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find(Password), std::string::npos) << text;
        return text;
    }
};

TEST_F(FtpTest, SendListReceiveDeleteRoundTrip) {
    fs::create_directories(Root / "drop");
    const TransferHandle sender = OpenOk(Params());
    const TransferHandle receiver = OpenOk(Params(), TRANSFER_DIRECTION_TARGET);
    const std::string name = "00001_s_00002_00003_0000000042";
    // The size, 307203 bytes, is no multiple of 1024, so the last block of a transfer is a partial
    // one.
    const std::string content = BinaryContent(300 * 1024 + 3);

    TMemoryStream out(content);
    out.Position = 1000;  // the whole stream goes, wherever it stands
    ASSERT_EQ(Lib.SendPackage(sender, name.c_str(), out.Get()), TRANSFER_OK) << Lib.LastError(sender).second;
    EXPECT_EQ(ReadFile(Root / "drop" / PackageFile(name)), content);
    // Comparing the whole directory also shows that no temporary file stayed behind.
    EXPECT_EQ(DirectoryEntries(Root / "drop"), std::set<std::string>{PackageFile(name)});

    ASSERT_EQ(List(receiver, "00001_s_"), std::vector<std::string>{name});
    TMemoryStream in("HEAD");
    // Receiving writes from the stream's current position: with "HEAD" in place and the position
    // at 4, the package lands behind those four bytes.
    in.Position = 4;
    ASSERT_EQ(Lib.ReceivePackage(receiver, name.c_str(), in.Get()), TRANSFER_OK) << Lib.LastError(receiver).second;
    EXPECT_EQ(in.Data, "HEAD" + content);

    ASSERT_EQ(Send(sender, name, "replaced"), TRANSFER_OK);
    EXPECT_EQ(ReadFile(Root / "drop" / PackageFile(name)), "replaced");

    ASSERT_EQ(Lib.DeletePackage(receiver, name.c_str()), TRANSFER_OK) << Lib.LastError(receiver).second;
    EXPECT_FALSE(fs::exists(Root / "drop" / PackageFile(name)));
    // Deleting a package that is already gone is an error, not a silent success.
    EXPECT_EQ(FailureOf(Lib.DeletePackage(receiver, name.c_str()), receiver), "550 No such file or directory.");
    TMemoryStream missing;
    const std::string notThere = FailureOf(Lib.ReceivePackage(receiver, name.c_str(), missing.Get()), receiver);
    EXPECT_EQ(notThere.rfind("550 ", 0), 0u) << notThere;
    EXPECT_NE(notThere.find(PackageFile(name)), std::string::npos) << notThere;

    // Still one connection each, and both are gone after the close.
    const std::vector<std::string> events = Server->Events();
    // Each handle connects once at its open and keeps that connection through all operations, the
    // failed ones included.
    EXPECT_EQ(std::count(events.begin(), events.end(), "CONNECT"), 2);
    EXPECT_EQ(Lib.Close(sender), TRANSFER_OK);
    // The receiver's last two operations failed, yet its close succeeds; only a handle whose open
    // failed reports failure on closing.
    EXPECT_EQ(Lib.Close(receiver), TRANSFER_OK);
    EXPECT_TRUE(Server->WaitAllDisconnected());
}

TEST_F(FtpTest, UploadGoesThroughATemporaryNameAndARename) {
    fs::create_directories(Root / "drop");
    const TransferHandle handle = OpenOk(Params());
    // Drops the login commands, so that the events hold only what the upload sent.
    Server->ClearEvents();
    ASSERT_EQ(Send(handle, "p1", "data"), TRANSFER_OK) << Lib.LastError(handle).second;
    const std::vector<std::string> events = Server->Events();
    const auto stor =
        std::find_if(events.begin(), events.end(), [](const std::string& l) { return l.rfind("CMD STOR ", 0) == 0; });
    ASSERT_NE(stor, events.end());
    // "CMD STOR " is nine characters long, so the rest of the line is the name sent to the server.
    const std::string temporary = stor->substr(9);
    // The temporary name is the final one followed by a dot, a varying part and ".part", which
    // keeps it outside the "*.mvg" listings while the data is on its way.
    EXPECT_EQ(temporary.rfind(PackageFile("p1") + ".", 0), 0u) << temporary;
    EXPECT_EQ(temporary.substr(temporary.size() - 5), ".part");
    EXPECT_TRUE(Contains(events, "CMD RNFR " + temporary));
    EXPECT_TRUE(Contains(events, "CMD RNTO " + PackageFile("p1")));
    EXPECT_EQ(DirectoryEntries(Root / "drop"), std::set<std::string>{PackageFile("p1")});
    Lib.Close(handle);
}

TEST_F(FtpTest, ServerThatWillNotRenameOntoAFileStillGetsTheNewPackage) {
    // The options are given by position; the second makes the server refuse a rename onto an
    // existing file. The user list can stay empty because StartServer adds the accounts.
    StartServer({{}, true, "", 0, 0, ""});
    fs::create_directories(Root / "drop");
    const TransferHandle handle = OpenOk(Params());
    ASSERT_EQ(Send(handle, "p1", "first"), TRANSFER_OK) << Lib.LastError(handle).second;
    // This upload meets the file of the first one, so a plain rename is refused and the package
    // must still end up with the new content.
    ASSERT_EQ(Send(handle, "p1", "second"), TRANSFER_OK) << Lib.LastError(handle).second;
    EXPECT_EQ(ReadFile(Root / "drop" / PackageFile("p1")), "second");
    EXPECT_EQ(DirectoryEntries(Root / "drop"), std::set<std::string>{PackageFile("p1")});

    // A package the server will not let us replace at all: the temporary file goes again.
    fs::remove(Root / "drop" / PackageFile("p1"));
    // A directory with something in it now holds the package's name, and neither a delete nor a
    // rename can clear it away.
    fs::create_directories(Root / "drop" / PackageFile("p1") / "busy");
    const std::string text = FailureOf(Send(handle, "p1", "third"), handle);
    EXPECT_EQ(text.rfind("550 ", 0), 0u) << text;
    EXPECT_EQ(DirectoryEntries(Root / "drop"), std::set<std::string>{PackageFile("p1")});
    Lib.Close(handle);
}

TEST_F(FtpTest, AccountWithoutRenameRightsStoresUnderTheFinalName) {
    // Every right but "f" (rename).
    StartServer({{}, false, "elradmwMT", 0, 0, ""});
    fs::create_directories(Root / "drop");
    const TransferHandle sender = OpenOk(Params());
    // Three uploads lead to two RNFR commands in all, so at least one of them went without a
    // rename attempt. The third also overwrites an existing package.
    ASSERT_EQ(Send(sender, "p1", "first"), TRANSFER_OK) << Lib.LastError(sender).second;
    ASSERT_EQ(Send(sender, "p2", "second"), TRANSFER_OK) << Lib.LastError(sender).second;
    ASSERT_EQ(Send(sender, "p1", "again"), TRANSFER_OK) << Lib.LastError(sender).second;
    // No temporary copy is left, and the receiver lists the packages only.
    EXPECT_EQ(DirectoryEntries(Root / "drop"), (std::set<std::string>{PackageFile("p1"), PackageFile("p2")}));
    EXPECT_EQ(ReadFile(Root / "drop" / PackageFile("p1")), "again");
    const TransferHandle receiver = OpenOk(Params(), TRANSFER_DIRECTION_TARGET);
    const std::vector<std::string> listed = List(receiver, "p");
    // Compared as sets, since the order of the listing is not the point here.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), (std::set<std::string>{"p1", "p2"}));
    // Only the first upload tried the rename.
    const std::vector<std::string> events = Server->Events();
    EXPECT_EQ(
        std::count_if(events.begin(), events.end(), [](const std::string& l) { return l.rfind("CMD RNFR", 0) == 0; }),
        2);
    Lib.Close(sender);
    Lib.Close(receiver);
}

TEST_F(FtpTest, ListingKeepsTheServersOrderAndCutsNamesAtTheFirstDot) {
    const fs::path drop = Root / "drop";
    fs::create_directories(drop);
    // Written with 7 before 5, so the sorted result below cannot be the order of creation.
    WriteFile(drop / PackageFile("00001_s_0000000007"), "x");
    WriteFile(drop / PackageFile("00001_s_0000000005"), "x");
    // The listed name ends at the first dot, so "00001_s_a.b" comes back as "00001_s_a".
    WriteFile(drop / PackageFile("00001_s_a.b"), "x");
    // A directory whose name fits the pattern is listed like a package.
    fs::create_directory(drop / PackageFile("00001_s_subdir"));
    // The next three files must stay out of the list: one has another extension, one is a
    // temporary file, and one has a different prefix.
    WriteFile(drop / "mirrovanoutboundbundles_00001_s_text.txt", "x");
    WriteFile(drop / (PackageFile("00001_s_partial") + ".0123456789abcdef.part"), "x");
    WriteFile(drop / PackageFile("00002_s_other"), "x");
    const TransferHandle handle = OpenOk(Params());
    // The test server sends its listing sorted by name.
    EXPECT_EQ(List(handle, "00001_s_"),
              (std::vector<std::string>{"00001_s_0000000005", "00001_s_0000000007", "00001_s_a", "00001_s_subdir"}));
    // Wildcards in the mask work: the bracket accepts only a 7 in the last place, which leaves out
    // the name ending in 5.
    EXPECT_EQ(List(handle, "00001_s_000000000[7]"), std::vector<std::string>{"00001_s_0000000007"});
    EXPECT_EQ(List(handle, "00009_"), std::vector<std::string>{});
    Lib.Close(handle);
}

TEST_F(FtpTest, ListingRefusedWith550GivesNoNames) {
    fs::create_directories(Root / "gone");
    const TransferHandle handle = OpenOk(Params("ftp.DropOffDir=gone"));
    // The directory must exist for the open, which fails on a missing one, so it can be removed
    // only after that.
    fs::remove(Root / "gone");  // the server can no longer list its current directory
    // Starts at -1 so that the zero checked below must have been written by the call.
    int32_t count = -1;
    EXPECT_EQ(Lib.ReceivePackageNames(handle, "", &count), TRANSFER_OK) << Lib.LastError(handle).second;
    EXPECT_EQ(count, 0);
    Lib.Close(handle);
}

TEST_F(FtpTest, WrongPasswordFailsTheOpenWithTheServersReply) {
    // Written out instead of using Params, where the correct password would come first and win.
    const std::string params = "ftp.Host=127.0.0.1\nftp.Port=" + std::to_string(Server->Port) +
                               "\nftp.UserName=mirro\nftp.Password=wrong-" + Password;
    TransferHandle handle = 0;
    ASSERT_EQ(Lib.Open(0, params.c_str(), &handle), TRANSFER_FAILED);
    // A failed open still gives a handle, because the error text is read through it.
    ASSERT_NE(handle, 0u);
    // Reading the error does not clear it, so the second round must see the same code and text.
    for (int i = 0; i < 2; ++i) {
        const auto [code, text] = Lib.LastError(handle);
        EXPECT_EQ(code, TRANSFER_FAILED);
        EXPECT_EQ(text, "530 Authentication failed.");
        EXPECT_EQ(text.find("wrong-"), std::string::npos);
    }
    // Clearing after the failed login leaves only what the send and the close might cause.
    Server->ClearEvents();
    EXPECT_EQ(Send(handle, "p1", "x"), TRANSFER_FAILED);
    EXPECT_EQ(Lib.Close(handle), TRANSFER_FAILED);
    EXPECT_FALSE(AnyStartsWith(Server->Events(), "CMD ")) << "a failed handle talks to nobody";
}

TEST_F(FtpTest, OpenFailures) {
    // A port nobody listens on: bound, never listening.
    const int blocker = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address asks for port 0, which lets the system pick a free port; getsockname then
    // tells which. The socket stays open until the cases are done, so that nobody else can take
    // the port and listen on it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);
    const int deadPort = ntohs(address.sin_port);

    const struct {
        const char* Case;
        std::string Params;
        std::string Expected;  // exact text, or empty: any non-empty client text
    } cases[] = {
        {"missing directory", Params("ftp.DropOffDir=nowhere"), "550 No such file or directory."},
        {"no parameters at all", "", ""},
        {"nobody listening", "ftp.Host=127.0.0.1\nftp.Port=" + std::to_string(deadPort), ""},
        {"unsupported proxy scheme", Params("ftp.Proxy.Host=127.0.0.1\nftp.Proxy.Type=2"),
         "FTP proxy type 2 is not supported"},
        {"bad host name", "ftp.Host=a/b@c", ""},
    };
    for (const auto& c : cases) {
        TransferHandle handle = 0;
        // The open is a statement of its own because it fills in handle, which FailureOf takes by
        // value. Inside one call the handle could be copied before it was set.
        const int32_t code = Lib.Open(0, c.Params.c_str(), &handle);
        const std::string text = FailureOf(code, handle);
        EXPECT_NE(handle, 0u) << c.Case;
        // Connection errors come from the client side and their wording may vary, so for those
        // cases the non-empty check in FailureOf has to do.
        if (!c.Expected.empty()) {
            EXPECT_EQ(text, c.Expected) << c.Case;
        }
    }
    close(blocker);
}

TEST_F(FtpTest, PassiveModePerDirection) {
    fs::create_directories(Root / "drop");
    // Params always writes a plain ftp.Passive, which would win over one added later, so the base
    // is built here without that key.
    const std::string base = "ftp.Host=127.0.0.1\nftp.Port=" + std::to_string(Server->Port) +
                             "\nftp.UserName=mirro\nftp.Password=" + Password + "\nftp.DropOffDir=drop\n";
    const struct {
        const char* Case;
        std::string Extra;
        uint8_t Direction;
        bool Passive;
    } cases[] = {
        {"default is active", "", 0, false},
        {"yes is no number", "ftp.Passive=yes", 0, false},
        {"target side only, source", "ftp.Passive.1=1", 0, false},
        {"target side only, target", "ftp.Passive.1=1", 1, true},
        {"plain key", "ftp.Passive=1", 0, true},
    };
    for (const auto& c : cases) {
        const TransferHandle handle = OpenOk(base + c.Extra, c.Direction);
        Server->ClearEvents();
        // Each round stores its own case name under the same package name, so the content check
        // further down cannot be met by a file from an earlier round.
        ASSERT_EQ(Send(handle, "p", c.Case), TRANSFER_OK) << c.Case << ": " << Lib.LastError(handle).second;
        EXPECT_EQ(List(handle, "").size(), 1u) << c.Case;
        const std::vector<std::string> events = Server->Events();
        // Either the extended command or the older one is accepted, since both mean the same mode.
        const bool passive = AnyStartsWith(events, "CMD EPSV") || AnyStartsWith(events, "CMD PASV");
        const bool active = AnyStartsWith(events, "CMD EPRT") || AnyStartsWith(events, "CMD PORT");
        EXPECT_EQ(passive, c.Passive) << c.Case;
        EXPECT_EQ(active, !c.Passive) << c.Case;
        EXPECT_EQ(ReadFile(Root / "drop" / PackageFile("p")), c.Case);
        Lib.Close(handle);
    }
}

TEST_F(FtpTest, ProxyLoginSchemes) {
    fs::create_directories(Root / "drop");
    // The test server plays the proxy: the connection goes to it, while "site" appears only inside
    // the user name and never has to resolve.
    const std::string server = "ftp.Proxy.Host=127.0.0.1\nftp.Proxy.Port=" + std::to_string(Server->Port) +
                               "\nftp.Passive=1\nftp.DropOffDir=drop\n";
    const struct {
        const char* Case;
        std::string Params;
        std::string User;
    } cases[] = {
        {"USER user@site", server + "ftp.Proxy.Type=1\nftp.Host=site\nftp.UserName=alice\nftp.Password=" + Password,
         "alice@site"},
        {"USER user@proxyuser@site",
         server + "ftp.Proxy.Type=4\nftp.Host=site\nftp.Port=2121\nftp.UserName=alice\n"
                  "ftp.Password=pw\nftp.Proxy.UserName=fw\nftp.Proxy.Password=fwpw",
         "alice@fw@site:2121"},
    };
    for (const auto& c : cases) {
        // Cleared before the open, not after it, because the USER command checked below is part of
        // the login.
        Server->ClearEvents();
        const TransferHandle handle = OpenOk(c.Params);
        // The second case gives the site a port of 2121, and the login carries it as ":2121"; in
        // the first the port is the default and is left out.
        EXPECT_TRUE(Contains(Server->Events(), "CMD USER " + c.User)) << c.Case;
        ASSERT_EQ(Send(handle, "p", c.Case), TRANSFER_OK) << c.Case;
        EXPECT_EQ(ReadFile(Root / "drop" / PackageFile("p")), c.Case);
        Lib.Close(handle);
    }
}

TEST_F(FtpTest, DropOffDirectoryForms) {
    fs::create_directories(Root / "a b" / "c");
    fs::create_directories(Root / "drop");
    // A leading slash means the root of the server, not of the machine, so "/drop" and "drop" name
    // the same directory. Blanks and ".." inside the value work as well.
    const struct {
        std::string Value;
        fs::path Expected;
    } cases[] = {
        {"", Root},
        {"/", Root},
        {"drop", Root / "drop"},
        {"drop/", Root / "drop"},
        {"/drop", Root / "drop"},
        {"a b/c", Root / "a b" / "c"},
        {"drop/../a b/c", Root / "a b" / "c"},
    };
    for (const auto& c : cases) {
        const TransferHandle handle = OpenOk(Params("ftp.DropOffDir=" + c.Value));
        // The content is the value itself, so the first case also sends an empty package.
        ASSERT_EQ(Send(handle, "dirform", c.Value), TRANSFER_OK) << c.Value << ": " << Lib.LastError(handle).second;
        EXPECT_EQ(ReadFile(c.Expected / PackageFile("dirform")), c.Value);
        EXPECT_EQ(List(handle, "dirform"), std::vector<std::string>{"dirform"}) << c.Value;
        // Several cases share a directory, and deleting the package makes each start without it,
        // so a leftover cannot stand in for a failed store.
        ASSERT_EQ(Lib.DeletePackage(handle, "dirform"), TRANSFER_OK) << c.Value;
        Lib.Close(handle);
    }
}

TEST_F(FtpTest, NamesThatAreNotPlainNeverReachTheServer) {
    fs::create_directories(Root / "drop");
    WriteFile(Root / PackageFile("outside"), "keep");
    const TransferHandle handle = OpenOk(Params());
    // From here on any command in the events would come from one of the refused names.
    Server->ClearEvents();
    // A line break inside a name would end the FTP command and start a second one, here a DELE.
    for (const char* name : {"../outside", "a/b", "x\r\nDELE y", "..", "a\\b"}) {
        TMemoryStream data("evil");
        EXPECT_EQ(FailureOf(Lib.SendPackage(handle, name, data.Get()), handle),
                  "Invalid package name \"" + std::string(name) + "\"");
        TMemoryStream sink;
        EXPECT_EQ(Lib.ReceivePackage(handle, name, sink.Get()), TRANSFER_FAILED) << name;
        EXPECT_EQ(Lib.DeletePackage(handle, name), TRANSFER_FAILED) << name;
        int32_t count = -1;
        // The listing mask is held to the same rule as the package names.
        EXPECT_EQ(Lib.ReceivePackageNames(handle, name, &count), TRANSFER_FAILED) << name;
    }
    // Names are checked before anything is sent, so not a single command may show up.
    EXPECT_FALSE(AnyStartsWith(Server->Events(), "CMD ")) << ::testing::PrintToString(Server->Events());
    EXPECT_EQ(ReadFile(Root / PackageFile("outside")), "keep");
    Lib.Close(handle);
}

TEST_F(FtpTest, StreamFailuresLeaveNothingOnTheServer) {
    fs::create_directories(Root / "drop");
    const TransferHandle handle = OpenOk(Params());
    TMemoryStream failing(BinaryContent(512 * 1024));
    // The stream breaks at 100 KiB of 512 KiB, part of the way through the upload, so a temporary
    // file may already exist and has to be removed again.
    failing.FailReadAt = 100 * 1024;
    EXPECT_EQ(FailureOf(Lib.SendPackage(handle, "p1", failing.Get()), handle), "Stream read error");
    EXPECT_TRUE(DirectoryEntries(Root / "drop").empty());

    // Puts a real package in place, so that the next failure can come only from the receiving
    // stream, which refuses its first write.
    ASSERT_EQ(Send(handle, "p1", BinaryContent(64 * 1024)), TRANSFER_OK) << Lib.LastError(handle).second;
    TMemoryStream refusing;
    refusing.FailWriteAt = 0;
    EXPECT_EQ(FailureOf(Lib.ReceivePackage(handle, "p1", refusing.Get()), handle), "Stream write error");

    // The session goes on after both.
    TMemoryStream in;
    EXPECT_EQ(Lib.ReceivePackage(handle, "p1", in.Get()), TRANSFER_OK) << Lib.LastError(handle).second;
    EXPECT_EQ(in.Data, BinaryContent(64 * 1024));
    Lib.Close(handle);
}

// ftp.ReadTimeout bounds the waits for the server, never a transfer that
// moves: over a slow line (16 KiB a second) a package that takes more than
// twice the timeout to travel goes up and comes down whole, in either mode.
TEST_F(FtpTest, ASlowLineOutlastsTheReadTimeout) {
    // 48 KiB at 16 KiB a second takes about three seconds, against a timeout of 1500 ms.
    StartServer({{}, false, "", 16 * 1024, 0, ""});
    fs::create_directories(Root / "drop");
    const std::string content = BinaryContent(48 * 1024);
    for (const bool passive : {true, false}) {
        const std::string mode = passive ? "passive" : "active";
        const TransferHandle handle = OpenOk(Params("ftp.DropOffDir=drop\nftp.ReadTimeout=1500", passive));
        ASSERT_EQ(Send(handle, "slow", content), TRANSFER_OK) << mode << ": " << Lib.LastError(handle).second;
        EXPECT_EQ(ReadFile(Root / "drop" / PackageFile("slow")), content) << mode;
        if (passive) {
            TMemoryStream in;
            ASSERT_EQ(Lib.ReceivePackage(handle, "slow", in.Get()), TRANSFER_OK) << Lib.LastError(handle).second;
            EXPECT_EQ(in.Data, content);
        }
        Lib.Close(handle);
    }
}

// A server that stops (a transfer that moves no byte, a reply that does not
// come) ends the operation after ftp.ReadTimeout with a text that names the
// timeout and what was waited for; a failed upload leaves nothing behind.
TEST_F(FtpTest, AStalledServerEndsTheOperationAfterTheReadTimeout) {
    const std::string file = PackageFile("p1");
    // Each case pairs one kind of stall with the operation that runs into it. The transfers stop
    // after 32 KiB and the last case withholds the reply to DELE. An upload's text names the
    // package file, not the temporary name in use at the time.
    const struct {
        const char* Case;
        TFtpServerOptions Server;
        bool Passive;
        std::function<int32_t(TransferHandle)> Operation;  // with "p1" on the server
        std::string Expected;
    } cases[] = {
        {"upload",
         {{}, false, "", 0, 32 * 1024, ""},
         true,
         [&](TransferHandle h) { return Send(h, "p1", BinaryContent(1024 * 1024)); },
         "The upload of \"" + file + "\" moved no byte for ftp.ReadTimeout (1000 ms)"},
        {"upload, active mode",
         {{}, false, "", 0, 32 * 1024, ""},
         false,
         [&](TransferHandle h) { return Send(h, "p1", BinaryContent(1024 * 1024)); },
         "The upload of \"" + file + "\" moved no byte for ftp.ReadTimeout (1000 ms)"},
        {"download",
         {{}, false, "", 0, 32 * 1024, ""},
         true,
         [&](TransferHandle h) {
             TMemoryStream in;
             return Lib.ReceivePackage(h, "p1", in.Get());
         },
         "The download of \"" + file + "\" moved no byte for ftp.ReadTimeout (1000 ms)"},
        {"reply",
         {{}, false, "", 0, 0, "DELE"},
         true,
         [&](TransferHandle h) { return Lib.DeletePackage(h, "p1"); },
         "No reply to \"DELE " + file + "\" from the FTP server within ftp.ReadTimeout (1000 ms)"},
    };
    for (const auto& c : cases) {
        // The stall is set when a server starts, so each case needs its own, along with a fresh
        // directory holding only the package.
        StartServer(c.Server);
        fs::remove_all(Root / "drop");
        fs::create_directories(Root / "drop");
        // At 1 MiB the package is far larger than the 32 KiB at which the server stops, so a
        // download cannot finish before the stall.
        WriteFile(Root / "drop" / file, BinaryContent(1024 * 1024));
        const TransferHandle handle = OpenOk(Params("ftp.DropOffDir=drop\nftp.ReadTimeout=1000", c.Passive));
        EXPECT_EQ(FailureOf(c.Operation(handle), handle), c.Expected) << c.Case;
        // The existing package must be the only entry: a stalled upload leaves no temporary file
        // and does not cost the old package.
        EXPECT_EQ(DirectoryEntries(Root / "drop"), std::set<std::string>{file}) << c.Case;
        Lib.Close(handle);
    }

    // The open waits for the reply to its NOOP.
    StartServer({{}, false, "", 0, 0, "NOOP"});
    TransferHandle handle = 0;
    // Kept apart from the check for the same reason as in OpenFailures: the handle must be filled
    // in before it is passed on.
    const int32_t opened = Lib.Open(0, Params("ftp.ReadTimeout=1000").c_str(), &handle);
    EXPECT_EQ(FailureOf(opened, handle), "No reply to \"NOOP\" from the FTP server within ftp.ReadTimeout (1000 ms)");
}

// The first upload of a link's packages of one status on a connection
// removes the temporary files that uploads of them left behind, and nothing
// else.
TEST_F(FtpTest, TheNextConnectionRemovesTheTemporaryFilesOfItsLinkLeftBehind) {
    fs::create_directories(Root / "drop");
    // Starts with the package sent below; the loop adds the leftovers that the upload must not
    // touch.
    std::set<std::string> kept = {PackageFile("00001_s_00001_00002_0000000010")};
    for (const TLeftBehind& left : LeftBehindFiles()) {
        WriteFile(Root / "drop" / left.File, "left");
        if (!left.Removed) kept.insert(left.File);
    }
    const TransferHandle handle = OpenOk(Params());
    ASSERT_EQ(Send(handle, "00001_s_00001_00002_0000000010", "new"), TRANSFER_OK) << Lib.LastError(handle).second;
    // An exact comparison catches both a leftover that stayed and a file removed by mistake.
    EXPECT_EQ(DirectoryEntries(Root / "drop"), kept);
    Lib.Close(handle);
}

TEST_F(FtpTest, UnloadClosesConnectionsLeftOpen) {
    fs::create_directories(Root / "drop");
    // The handle is dropped on purpose, so that only the unload can end this connection.
    OpenOk(Params());
    TransferHandle failed = 0;
    ASSERT_EQ(Lib.Open(0, Params("ftp.DropOffDir=nowhere").c_str(), &failed), TRANSFER_FAILED);
    const std::vector<std::string> before = Server->Events();
    // The failed open logged in before it met the missing directory, and its connection stays up
    // until the handle is closed or the library unloaded.
    EXPECT_EQ(std::count(before.begin(), before.end(), "CONNECT"), 2);
    EXPECT_EQ(std::count(before.begin(), before.end(), "DISCONNECT"), 0);
    Lib.Unload();
    EXPECT_FALSE(IsLoaded(Path));
    EXPECT_TRUE(Server->WaitAllDisconnected());
    // The trailing blank belongs to the event: the command is logged with its argument after a
    // space, and QUIT has none.
    EXPECT_TRUE(Contains(Server->Events(), "CMD QUIT "));
}

}  // namespace
}  // namespace mirro::transfer::test
