// mirroc OFFS and OFFT as processes: a change travels from the source to
// target A in a package through a shared directory (the netdir plug-in, found
// beside the program), the answer travels back, and the source's log ends
// empty.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/Scramble.h"
#include "tests/engine/offline/OfflineFixture.h"
#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The permission bits of every file in dir, "name 640" lines.
std::vector<std::string> Modes(const std::string& dir) {
    std::vector<std::string> modes;
    for (const std::string& name : OfflineFixture::Files(dir)) {
        struct stat st {};
        EXPECT_EQ(::stat((dir + "/" + name).c_str(), &st), 0) << name;
        modes.push_back(Format("{} {:o}", name, st.st_mode & 0777));
    }
    return modes;
}

// The usual umask while the programs run.
struct TUmask022 {
    mode_t old = ::umask(022);
    ~TUmask022() { ::umask(old); }
};

TEST(MirrocOffline, SourceTargetSourceThroughASharedDirectory) {
    TUmask022 umask;
    OfflineFixture o;
    test::TempDir dir;
    const std::string sourceDir = dir.File("source"), targetDir = dir.File("target");
    const test::Login login = test::Credentials();
    const std::string ini = dir.File("mirro.conf");
    test::WriteFile(ini, "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") + "\nReplLog.FileName=" +
                             dir.File("repl.log") + "\n[Mirrovan.ConfigDatabase]\nDatabaseName=" + o.fx.ConfigName() +
                             "\nUser=" + login.user + "\nPassword=" + ScramblePassword(login.password, true) + "\n");
    auto mirroc = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = args;
        all.push_back("/I:" + ini);
        test::RunResult r = test::RunMirroc(all, dir);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    };
    {
        auto user = o.fx.User();
        Exec(*user, "INSERT INTO ITEMS VALUES (1, 'one', 1.50)");
        Exec(*user, "INSERT INTO ITEMS VALUES (2, 'two', NULL)");
        Exec(*user, "UPDATE ITEMS SET NAME='one''s', AMOUNT=-7.25 WHERE ID=1");
    }

    // The source side packs the rows and sends the package.
    std::string out = mirroc({"OFFS", "/S:1", "/K:" + sourceDir});
    EXPECT_TRUE(Contains(out, ")Executing: Replication: offline-src: SchemaId: 1, GroupId: *, DBId: */*\r\n")) << out;
    EXPECT_EQ(o.Masks(), "0/1,0/1,0/1");
    const std::string s1 = o.fx.Replicator().GetPackageName(1, 'S', 1, 1, 2, 1);
    EXPECT_EQ(OfflineFixture::Files(o.shared), std::vector<std::string>{OfflineFixture::MediumFile(s1)});
    EXPECT_EQ(OfflineFixture::Files(sourceDir), std::vector<std::string>{s1});
    // Packages hold replicated data: owner and group only.
    EXPECT_EQ(Modes(sourceDir), std::vector<std::string>{s1 + " 640"});
    EXPECT_EQ(Modes(o.shared), std::vector<std::string>{OfflineFixture::MediumFile(s1) + " 640"});

    // The target side receives, applies and answers.
    out = mirroc({"OFFT", "/S:1", "/B:2", "/K:" + targetDir});
    EXPECT_TRUE(Contains(out, ")Executing: Replication: offline-tgt: SchemaId: 1, GroupId: 1, DBId: */2\r\n")) << out;
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
    EXPECT_EQ(o.SourceItems().size(), 2u);
    const std::string t1 = o.fx.Replicator().GetPackageName(1, 'T', 1, 1, 2, 1);
    EXPECT_EQ(OfflineFixture::Files(o.shared), std::vector<std::string>{OfflineFixture::MediumFile(t1)});
    EXPECT_EQ(Modes(o.shared), std::vector<std::string>{OfflineFixture::MediumFile(t1) + " 640"});
    // The answer kept on the target side (the received package, saved the
    // same way, is gone once applied).
    EXPECT_EQ(Modes(targetDir), std::vector<std::string>{t1 + " 640"});
    EXPECT_EQ(o.Masks(), "0/1,0/1,0/1");

    // The source side takes the answer: the log and the shared directory
    // are empty.
    mirroc({"OFFS", "/S:1", "/K:" + sourceDir});
    EXPECT_EQ(o.Masks(), "");
    EXPECT_TRUE(OfflineFixture::Files(o.shared).empty());
    EXPECT_TRUE(OfflineFixture::Files(sourceDir).empty());
    EXPECT_EQ(o.Transfers(o.fx.SourceName()), (std::vector<std::string>{"1|S|YYY|1|N", "1|T|NYY|0|N"}));
    EXPECT_FALSE(Contains(test::ReadFile(dir.File("db.log")), "rror"));
}

TEST(MirrocOffline, AnUnreachableMediumFailsTheRun) {
    OfflineFixture o;
    test::TempDir dir;
    const test::Login login = test::Credentials();
    const std::string ini = dir.File("mirro.conf");
    test::WriteFile(ini, "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") + "\nReplLog.FileName=" +
                             dir.File("repl.log") + "\n[Mirrovan.ConfigDatabase]\nDatabaseName=" + o.fx.ConfigName() +
                             "\nUser=" + login.user + "\nPassword=" + ScramblePassword(login.password, true) + "\n");
    auto mirroc = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = args;
        all.push_back("/I:" + ini);
        return test::RunMirroc(all, dir);
    };
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'one', 1.50)");
    // An FTP server that does not answer (nothing listens on the port).
    o.SetTransfer("ftp", "ftp.Host=127.0.0.1\nftp.Port=1\nftp.ReadTimeout=2000", "");
    // Nothing can be sent or fetched: both sides end with the failed-run code.
    test::RunResult r = mirroc({"OFFS", "/S:1", "/K:" + dir.File("source")});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_EQ(Count(r.output, ": Couldn't connect to server\r\n"), 2) << r.output;  // receive and send
    EXPECT_EQ(o.Masks(), "0/1");
    r = mirroc({"OFFT", "/S:1", "/B:2", "/K:" + dir.File("target")});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_EQ(Count(r.output, ": Couldn't connect to server\r\n"), 1) << r.output;

    // Back again: the saved package goes out and the run succeeds.
    o.SetTransfer("netdir", "netdir.dropoffdir=" + o.shared.string(), "");
    r = mirroc({"OFFS", "/S:1", "/K:" + dir.File("source")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(OfflineFixture::Files(o.shared).size(), 1u);
    r = mirroc({"OFFT", "/S:1", "/B:2", "/K:" + dir.File("target")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
}

}  // namespace
}  // namespace mirro
