// mirroc as a process against a target that is not ready for the changes of
// a table (its set-up needs a repair): the replication user's rights on the
// table revoked, a configured target table or column name the target does not
// have, a read-only target database; and against a target that cannot be
// connected at all. Such a run keeps the target's changes (the source keeps
// their bits, an offline package waits unanswered), stops the target's part
// of the run at the first change it is not ready for, names the server's
// reason in its log, and exits 2, so that a scheduler sees the failure. After
// the repair, clean runs end with the target equal to the source row by row
// and each change applied once (the targets' audit trigger counts the
// applications), nothing pending and nothing in the manual log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Format.h"
#include "db/IBService.h"
#include "tests/engine/ExpectExactlyOnce.h"
#include "tests/engine/ReplFaultFixture.h"
#include "tests/programs/replicator/RunProgram.h"
#include "tests/support/Credentials.h"
#include "tests/support/TempDatabase.h"

namespace mirro {
namespace {

using test::Exec;
using test::ReplFaultFixture;

// Switches a database between read-only and read-write through the server's
// services manager (no attachment may be open).
class TAccessMode : public TIBCustomService {
public:
    static void Set(const std::string& connectionString, bool readOnly) {
        TAccessMode service;
        const test::Login login = test::Credentials();
        service.SetServerName("localhost");
        service.Params().SetValue("user_name", login.user);
        service.Params().SetValue("password", login.password);
        service.Attach();
        std::string spb;
        AddTag(spb, isc_action_svc_properties);
        AddString(spb, isc_spb_dbname, connectionString.substr(connectionString.find(':') + 1));
        AddTag(spb, isc_spb_prp_access_mode);
        AddTag(spb, readOnly ? isc_spb_prp_am_readonly : isc_spb_prp_am_readwrite);
        service.StartAction(spb);
        while (service.IsServiceRunning()) {
        }
    }
};

enum class Unready { PermissionRevoked, TableMissing, ColumnMissing, ReadOnly };

struct SetupCase {
    const char* name;
    bool offline;
    Unready setup;
    const char* reason;  // in the log of the run that meets it
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class MirrocTargetSetup : public ::testing::TestWithParam<SetupCase> {
protected:
    static int Run(ReplFaultFixture& f, std::vector<std::string> args, std::string& output) {
        args.push_back("/I:" + f.IniFile());
        test::Process process(test::ProgramPath("mirroc"), args, f.File("run.txt"));
        const int code = process.Wait();
        output = test::ReadFile(f.File("run.txt"));
        return code;
    }
    static void RunClean(ReplFaultFixture& f, const std::vector<std::string>& args) {
        std::string output;
        EXPECT_EQ(Run(f, args, output), 0) << args[0] << "\n" << output;
    }

    // Target A (relation 1, T_PK, of its group) is made unready, or repaired.
    static void Break(ReplFaultFixture& f, Unready setup, bool broken) {
        switch (setup) {
            case Unready::PermissionRevoked:
                Exec(*test::ConnectAdmin(f.fx.TargetAName()),
                     (broken ? "REVOKE ALL ON T_PK FROM " : "GRANT ALL ON T_PK TO ") + f.fx.ReplUser());
                break;
            case Unready::TableMissing:
                Exec(f.fx.Config(),
                     Format("UPDATE RELATIONS SET TARGETNAME='{}' WHERE RELATIONID=1", broken ? "T_PK_GONE" : "T_PK"));
                break;
            case Unready::ColumnMissing:
                Exec(f.fx.Config(), Format("UPDATE FIELDS SET TARGETNAME='{}' WHERE RELATIONID=1 AND FIELDNAME='A'",
                                           broken ? "A_GONE" : "A"));
                break;
            case Unready::ReadOnly:
                TAccessMode::Set(f.fx.TargetAName(), broken);
                break;
        }
    }
};

TEST_P(MirrocTargetSetup, KeepsTheChangesUntilTheRepairAndAppliesEachOnce) {
    const SetupCase& c = GetParam();
    ReplFaultFixture f(c.offline ? ReplFaultFixture::Mode::Offline : ReplFaultFixture::Mode::Online);
    const std::vector<std::string> online = {"ONL", "/S:1", "/RO:2"};
    const std::vector<std::string> source = {"OFFS", "/S:1", "/RO:2", "/K:" + f.SourceDir()};
    const std::vector<std::string> target = {"OFFT", "/S:1", "/B:2", "/K:" + f.TargetDir()};
    auto replicate = [&] {
        if (c.offline) {
            RunClean(f, source);
            RunClean(f, target);
            RunClean(f, source);
        } else {
            RunClean(f, online);
        }
    };

    // Round 1 reaches the targets while they are ready.
    {
        auto user = f.fx.User();
        for (int id = 1; id <= 3; ++id)
            Exec(*user, Format("INSERT INTO T_PK (ID,A,V) VALUES ({},'a',GEN_ID(G_V,1))", id));
        Exec(*user, "INSERT INTO T_NOKEY (K,A,V) VALUES (1,'a',GEN_ID(G_V,1))");
    }
    replicate();

    // Round 2 meets target A unready: changes of the other table before and
    // after those of T_PK.
    Break(f, c.setup, true);
    {
        auto user = f.fx.User();
        Exec(*user, "UPDATE T_NOKEY SET A='b',V=GEN_ID(G_V,1) WHERE K=1");
        for (int id = 1; id <= 3; ++id) Exec(*user, Format("UPDATE T_PK SET A='b',V=GEN_ID(G_V,1) WHERE ID={}", id));
        Exec(*user, "INSERT INTO T_PK (ID,A,V) VALUES (4,'b',GEN_ID(G_V,1))");
        Exec(*user, "DELETE FROM T_PK WHERE ID=2");
        Exec(*user, "INSERT INTO T_NOKEY (K,A,V) VALUES (2,'b',GEN_ID(G_V,1))");
    }
    if (c.offline) RunClean(f, source);
    std::string output;
    EXPECT_EQ(Run(f, c.offline ? target : online, output), 2) << output;
    EXPECT_TRUE(Contains(output, c.reason)) << output;
    if (c.offline) {
        // No answer went back: the source keeps the changes pending.
        RunClean(f, source);
        EXPECT_NE(f.Pending(), "");
    } else {
        EXPECT_TRUE(Contains(output, "are left for the next run")) << output;
    }
    EXPECT_EQ(f.ManualLog(), 0);
    // A target that is ready is served in the same run.
    if (!c.offline && (c.setup == Unready::PermissionRevoked || c.setup == Unready::ReadOnly)) {
        EXPECT_EQ(f.Differences(f.fx.TargetBName()), "");
    }

    Break(f, c.setup, false);
    replicate();
    test::ExpectExactlyOnce(f, c.offline ? std::vector<std::string>{f.fx.TargetAName()}
                                         : std::vector<std::string>{f.fx.TargetAName(), f.fx.TargetBName()});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MirrocTargetSetup,
    ::testing::Values(SetupCase{"OnlinePermissionRevoked", false, Unready::PermissionRevoked, "no permission"},
                      SetupCase{"OnlineTableMissing", false, Unready::TableMissing, "Table unknown"},
                      SetupCase{"OnlineColumnMissing", false, Unready::ColumnMissing, "Column unknown"},
                      SetupCase{"OnlineReadOnly", false, Unready::ReadOnly, "read-only database"},
                      SetupCase{"OfflinePermissionRevoked", true, Unready::PermissionRevoked, "no permission"},
                      SetupCase{"OfflineTableMissing", true, Unready::TableMissing, "Table unknown"},
                      SetupCase{"OfflineColumnMissing", true, Unready::ColumnMissing, "Column unknown"},
                      SetupCase{"OfflineReadOnly", true, Unready::ReadOnly, "read-only database"}),
    [](const ::testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.name); });

// A local port on which nothing listens, for as long as the object lives
// (bound, never listening: a connection is refused at once).
class TDeadPort {
public:
    TDeadPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot bind a local port");
        port_ = ntohs(address.sin_port);
    }
    ~TDeadPort() { close(fd_); }
    TDeadPort(const TDeadPort&) = delete;
    TDeadPort& operator=(const TDeadPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

enum class Unreachable { NothingListening, UnknownHost, MissingFile, WrongPassword };

struct UnreachableCase {
    const char* name;
    Unreachable how;
};

void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }

class MirrocUnreachableTarget : public ::testing::TestWithParam<UnreachableCase> {};

// ONL and SYNC exit 2; the online run keeps target A's changes and serves
// target B; the changes reach A once it can be connected again.
TEST_P(MirrocUnreachableTarget, FailsTheRunAndKeepsItsChanges) {
    const UnreachableCase& c = GetParam();
    ReplFaultFixture f;
    const std::string path = f.fx.TargetAName().substr(f.fx.TargetAName().find(':') + 1);
    const std::string password = test::Query(f.fx.Config(), "SELECT REPLPSW FROM SCHEMADB WHERE DBID=2");
    TDeadPort deadPort;
    switch (c.how) {
        case Unreachable::NothingListening:
            Exec(f.fx.Config(),
                 Format("UPDATE DATABASES SET FILENAME='127.0.0.1/{}:{}' WHERE DBID=2", deadPort.Port(), path));
            break;
        case Unreachable::UnknownHost:
            Exec(f.fx.Config(),
                 Format("UPDATE DATABASES SET FILENAME='mirro-no-such-host.invalid:{}' WHERE DBID=2", path));
            break;
        case Unreachable::MissingFile:
            Exec(f.fx.Config(), Format("UPDATE DATABASES SET FILENAME='localhost:{}/{}' WHERE DBID=2",
                                       test::kTestDatabaseDir, test::UniqueTestFileName("missing", ".fdb")));
            break;
        case Unreachable::WrongPassword:
            Exec(f.fx.Config(), "UPDATE SCHEMADB SET REPLPSW='wrong' WHERE DBID=2");
            break;
    }
    f.Write(10);
    for (const char* type : {"ONL", "SYNC"}) {
        test::Process run(test::ProgramPath("mirroc"), {type, "/S:1", "/RO:2", "/I:" + f.IniFile()}, f.File("run.txt"));
        EXPECT_EQ(run.Wait(), 2) << type << "\n" << test::ReadFile(f.File("run.txt"));
    }
    EXPECT_EQ(f.Differences(f.fx.TargetBName()), "");
    EXPECT_EQ(f.Applications(f.fx.TargetAName()), 0);
    EXPECT_NE(f.Pending(), "");

    Exec(f.fx.Config(), Format("UPDATE DATABASES SET FILENAME='{}' WHERE DBID=2", f.fx.TargetAName()));
    Exec(f.fx.Config(), "UPDATE SCHEMADB SET REPLPSW='" + password + "' WHERE DBID=2");
    test::Process rerun(test::ProgramPath("mirroc"), {"ONL", "/S:1", "/RO:2", "/I:" + f.IniFile()}, f.File("run.txt"));
    EXPECT_EQ(rerun.Wait(), 0) << test::ReadFile(f.File("run.txt"));
    EXPECT_EQ(f.Differences(f.fx.TargetAName()), "");
    EXPECT_EQ(f.Applications(f.fx.TargetAName()), f.Changes());
    EXPECT_EQ(f.Pending(), "");
    EXPECT_EQ(f.ManualLog(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MirrocUnreachableTarget,
                         ::testing::Values(UnreachableCase{"NothingListening", Unreachable::NothingListening},
                                           UnreachableCase{"UnknownHost", Unreachable::UnknownHost},
                                           UnreachableCase{"MissingFile", Unreachable::MissingFile},
                                           UnreachableCase{"WrongPassword", Unreachable::WrongPassword}),
                         [](const ::testing::TestParamInfo<UnreachableCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mirro
