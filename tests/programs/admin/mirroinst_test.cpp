// mirroinst as a process against the live server: command lines, exit codes
// and the log lines they print.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "base/Format.h"
#include "tests/db/DbTestUtil.h"
#include "tests/host/ConfigDbFixture.h"
#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using namespace test;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each run prints this first, usage and failing commands included. The tests look for it with
// rfind(kBanner, 0), which can match only at position 0, so output of any kind ahead of it fails
// them. The line ends are CR LF.
const char* kBanner =
    "Mirrovan Suite version 2.0 (Build 10.1)\r\nCommand line replication manager and install tool\r\n\r\n";

// Runs the tool to its end and reads the captured output only after Wait has returned, so the text
// is complete. The capture goes to stdout.txt in dir, the same name for each run, so a result has
// to be taken from the returned value and not from the file after a later run.
RunResult RunMirroinst(const std::vector<std::string>& args, const TempDir& dir) {
    const std::string out = dir.File("stdout.txt");
    Process process(ProgramPath("mirroinst"), args, out);
    const int code = process.Wait();
    return {code, ReadFile(out)};
}

// A log line as the tool prints it: after the stamp, ended by CR LF.
std::string Line(const std::string& text) { return ")" + text + "\r\n"; }

TEST(Mirroinst, UsageForHelpSwitches) {
    for (const char* sw : {"/H", "/?"}) {
        TempDir dir;
        // none.conf is never created: the usage has to appear, with exit code 0, even though the
        // INI file named on the command line does not exist.
        RunResult r = RunMirroinst({sw, "/I:" + dir.File("none.conf")}, dir);
        EXPECT_EQ(r.exitCode, 0) << sw;
        EXPECT_EQ(r.output.rfind(kBanner, 0), 0u) << r.output;
        for (const char* part :
             {"Usage: mirroinst <type>", "/BF:<bck>", "/K:<keylen>", "Description:",
              "CREATESYSTEMOBJ .. {schemaid,groupid[,dbid]|dbid}", "CLEANSYSTEMDATA .. {schemaid,groupid[,dbid]}",
              "CLONEEMPTY .. {schemaid,groupid,dbid}", "BACKUPDB.. {dbid,bck}", "RESTORECFGDB.. {bck}", "UPGRADECFGDB",
              "UPGRADEDB .. dbid", "INI file, default \"/etc/mirro.conf\"", "backup/restore GBK file",
              "length of primary/foreign keys in log", "verbose bit 0..repllog, 1..dblog, default: 255", "WARNING:"})
            EXPECT_TRUE(Contains(r.output, part)) << sw << " lacks " << part;
    }
}

// Configuration database, source database and folder for one test. GoogleTest builds a new fixture
// object for each TEST_F, so a test may clear counters, delete rows or drop objects without
// affecting the next one.
class MirroinstLive : public testing::Test {
protected:
    // Database 1 is the source of schema 1 through its group 0 row; no target is configured, as
    // these commands only need the source or the configuration itself.
    void SetUp() override {
        cfg.AddDatabase(1, "SOURCE", source.Name());
        cfg.AddSchema(1, "S1");
        cfg.AddSchemaDb(1, 0, 1);
        cfg.Exec(Format("UPDATE {} SET REPLUSER={}", cfg.Table("SCHEMADB"), SqlLiteral(Credentials().user)));
        cfg.Exec(
            Format("INSERT INTO {} (SCHEMAID, GROUPID, RELATIONID, RELATIONNAME, S_INSERT) VALUES (1, 1, 1, "
                   "'T', 5)",
                   cfg.Table("RELATIONS")));
        // The schema counter (7) and the relation counter (5) are both nonzero and differ, so a
        // test can tell which of them a CLEARSTAT has reset.
        cfg.Exec(Format("UPDATE {} SET S_INSERT=7", cfg.Table("SCHEMATA")));
    }

    // extra comes after the configuration section, so it has to open a section of its own, as
    // "[Mirrovan.Manager]\nKeyLength=120\n" does. A second call overwrites the same file.
    std::string WriteIni(const std::string& configSection, const std::string& extra = "") {
        const std::string file = dir.File("mirro.conf");
        WriteFile(file, "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") +
                            "\nReplLog.FileName=" + dir.File("repl.log") + "\n" + configSection + extra);
        return file;
    }
    // args is taken by value because the INI switch is appended to it; even an empty list
    // therefore reaches the tool with one argument, "/I:...", and no command type.
    RunResult Run(std::vector<std::string> args, const std::string& ini) {
        args.push_back("/I:" + ini);
        return RunMirroinst(args, dir);
    }
    // Connects anew for each query, after the tool has ended, so it reads what the tool's process
    // committed and leaves no connection open for the next run.
    std::string CfgQuery(const std::string& sql) {
        auto db = Connect(cfg.Name());
        return Query(*db, sql);
    }

    ConfigDatabase cfg;
    TempDatabase source;
    TempDir dir;
};

TEST_F(MirroinstLive, CommandLinesEndWithTheirExitCodesAndLogLines) {
    const std::string ini = WriteIni(cfg.IniSection());
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> lines;
    };
    // Types are accepted in either case and reported in upper case ("foo" gives "FOO"). A group
    // without a schema (/G:1) does not select anything, and database 7 is unknown because SetUp
    // defines only number 1.
    const Case cases[] = {
        {{"foo"}, 1, {Line("Cfg connected"), Line("Unknown type parameter \"FOO\"")}},
        {{}, 1, {Line("Unknown type parameter \"\"")}},
        {{"CREATECFGDB"}, 1, {Line("Unknown type parameter \"CREATECFGDB\"")}},
        {{"dropsystemobj"}, 1, {Line("No schemaid/dbid")}},
        {{"CREATESERVEROBJ", "/G:1"}, 1, {Line("No schemaid/dbid")}},
        {{"clearstat", "/S:1"}, 0, {Line("Clear statistics (SchemaId:1, GroupId:0, RelationId:0)")}},
        {{"BACKUPDB", "/B:7", "/BF:/tmp/never.fbk"}, 1, {Line("Database 7 not defined")}},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.args, ini);
        // front() on an empty vector is undefined, and one case has no arguments.
        const std::string shown = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.output;
        EXPECT_EQ(r.output.rfind(kBanner, 0), 0u) << r.output;
        // Line begins with the parenthesis that closes the stamp, so the changing time is left out
        // while the start and end of the message are still checked.
        for (const std::string& line : c.lines) EXPECT_TRUE(Contains(r.output, line)) << shown << " lacks " << line;
        EXPECT_FALSE(Contains(r.output, Credentials().password)) << shown;
    }
    // clearstat /S:1 cleared the schema's counters only.
    EXPECT_EQ(CfgQuery(Format("SELECT S_INSERT FROM {}", cfg.Table("SCHEMATA"))), "0");
    EXPECT_EQ(CfgQuery(Format("SELECT S_INSERT FROM {}", cfg.Table("RELATIONS"))), "5");
    // With a group given, the relation counter left at 5 by the schema-only call is reset as well.
    const RunResult r = Run({"CLEARSTAT", "/S:1", "/G:1"}, ini);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, Line("Clear statistics (SchemaId:1, GroupId:1, RelationId:0)")));
    EXPECT_EQ(CfgQuery(Format("SELECT S_INSERT FROM {}", cfg.Table("RELATIONS"))), "0");
}

TEST_F(MirroinstLive, CreateSystemObjectsUsesTheKeyLengthOfTheIniOrTheSwitch) {
    const std::string ini = WriteIni(cfg.IniSection(), "[Mirrovan.Manager]\nKeyLength=120\n");
    RunResult r = Run({"createsystemobj", "/B:1"}, ini);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, Line("Creating system objects (DBId:1)"))) << r.output;
    EXPECT_TRUE(Contains(ReadFile(dir.File("repl.log")), Line("Creating system objects (DBId:1)")));
    // The system tables keep a column's length in its domain: RDB$RELATION_FIELDS names the domain
    // and RDB$FIELDS holds the length.
    const std::string keyLength =
        "SELECT F.RDB$FIELD_LENGTH FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON "
        "F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME='REPL$LOG' AND RF.RDB$FIELD_NAME='NEWPKEY'";
    {
        // The block closes this connection before DROPSYSTEMOBJ runs, so it cannot keep REPL$LOG
        // in use during the drop.
        auto db = Connect(source.Name());
        EXPECT_EQ(Query(*db, keyLength), "120");
    }
    r = Run({"DROPSYSTEMOBJ", "/B:1"}, ini);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, Line("Dropping system objects (DBId:1)"))) << r.output;
    // The INI file still says 120, so a length of 80 can only come from /K. This time the source
    // is reached through schema 1 instead of by its database number.
    r = Run({"CREATESYSTEMOBJ", "/S:1", "/K:80"}, ini);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, Line("Creating system objects (SchemaId:1, GroupId:0, RelationId:0)")));
    auto db = Connect(source.Name());
    EXPECT_EQ(Query(*db, keyLength), "80");
}

TEST_F(MirroinstLive, BackupThenRestoreOfTheConfigurationDatabase) {
    const std::string backup = std::string(kTestDatabaseDir) + "/" + UniqueTestFileName("cfgbackup", ".fbk");
    struct Remove {
        std::string path;
        // Runs on a failed assertion too; if the backup was never written, unlink just fails and
        // its result is ignored.
        ~Remove() { unlink(path.c_str()); }
    } remove{backup};
    const std::string ini = WriteIni(cfg.IniSection());
    RunResult r = Run({"BACKUPCFGDB", "/BF:" + backup}, ini);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, Line("Connecting service \"Config database\""))) << r.output;
    EXPECT_TRUE(Contains(r.output, Line(Format("Backuping \"{}\" to \"{}\"", cfg.Name(), backup)))) << r.output;
    EXPECT_FALSE(Contains(r.output, Line("Cfg connected")));
    EXPECT_EQ(access(backup.c_str(), F_OK), 0);

    // Emptying the table first means that the name SOURCE found at the end can only have come out
    // of the backup.
    cfg.Exec(Format("DELETE FROM {}", cfg.Table("DATABASES")));
    r = Run({"RESTORECFGDB", "/BF:" + backup}, ini);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, Line(Format("Restoring \"{}\" from \"{}\"", cfg.Name(), backup)))) << r.output;
    EXPECT_EQ(CfgQuery(Format("SELECT NAME FROM {}", cfg.Table("DATABASES"))), "SOURCE");
}

TEST_F(MirroinstLive, UpgradeCfgDbCreatesTheTablesOfAnEmptyDatabase) {
    TempDatabase empty;
    const Login login = Credentials();
    // Written by hand because cfg.IniSection() belongs to the fixture's own configuration
    // database, which already has its tables. The password goes into the file scrambled.
    const std::string section = Format("[Mirrovan.ConfigDatabase]\nDatabaseName={}\nUser={}\nPassword={}\n",
                                       empty.Name(), login.user, ScramblePassword(login.password, true));
    const std::string ini = WriteIni(section);
    // Without tables the version check refuses every other command.
    RunResult r = Run({"CLEARSTAT", "/S:1"}, ini);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Contains(r.output, Line("Config database is not up to date. Upgrade it."))) << r.output;

    r = Run({"upgradecfgdb"}, ini);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, Line("Upgrading configuration database"))) << r.output;
    auto db = Connect(empty.Name());
    EXPECT_EQ(Query(*db,
                    "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('DATABASES','SCHEMATA',"
                    "'SCHEMADB','RELATIONS','FIELDS','ENVIRONMENT')"),
              "6");
    EXPECT_EQ(Query(*db, "SELECT VAL FROM ENVIRONMENT WHERE NAME='_VERSION'"), "2.0.03");
    db.reset();

    // The command refused before the upgrade now passes. The test adds no schema 1 here, so
    // clearing the statistics of a schema without a row still ends with 0.
    r = Run({"CLEARSTAT", "/S:1"}, ini);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
}  // namespace mirro
