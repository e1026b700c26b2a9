// "mirroc ONL" as a process: an ordinary user's change in the source arrives
// in both database targets and the script, and the log is emptied. A target
// that stops at a change for a reason other than a lock conflict (a script
// that cannot be written) keeps its changes and fails the run.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/Format.h"
#include "engine/Scramble.h"
#include "tests/engine/ReplRunFixture.h"
#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

// Table T with three changes by the ordinary user; the INI file of the runs.
std::string Prepare(test::ReplRunFixture& fx, const test::TempDir& dir) {
    fx.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))", {{"ID", 1}, {"A", 2}});
    fx.Install();
    {
        auto user = fx.User();
        test::Exec(*user, "INSERT INTO T VALUES (1, 'a')");
        test::Exec(*user, "INSERT INTO T VALUES (2, 'b')");
        test::Exec(*user, "UPDATE T SET A='c' WHERE ID=1");
    }
    const test::Login login = test::Credentials();
    const std::string ini = dir.File("mirro.conf");
    test::WriteFile(ini, "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") + "\nReplLog.FileName=" +
                             dir.File("repl.log") + "\n[Mirrovan.ConfigDatabase]\nDatabaseName=" + fx.ConfigName() +
                             "\nUser=" + login.user + "\nPassword=" + ScramblePassword(login.password, true) + "\n");
    return ini;
}

TEST(MirrocOnline, ReplicatesAChange) {
    test::ReplRunFixture fx;
    test::TempDir dir;
    const std::string ini = Prepare(fx, dir);
    test::RunResult r = test::RunMirroc({"onl", "/S:1", "/I:" + ini}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;

    const std::vector<std::string> expected = {"1|c", "2|b"};
    EXPECT_EQ(test::Rows(*test::ConnectAdmin(fx.TargetAName()), "SELECT ID, A FROM T ORDER BY ID"), expected);
    EXPECT_EQ(test::Rows(*test::ConnectAdmin(fx.TargetBName()), "SELECT ID, A FROM T ORDER BY ID"), expected);
    EXPECT_EQ(fx.LogMasks(), "");
    EXPECT_NE(fx.ScriptText().find("UPDATE \"T\" SET \"ID\"='1',\"A\"='c'\r\nWHERE (\"ID\"='1');\r\n"),
              std::string::npos)
        << fx.ScriptText();
    EXPECT_NE(test::ReadFile(dir.File("repl.log")).find("SchemaId #1: LOG: D:3, U:6  MAN: I:0, U:0"), std::string::npos)
        << test::ReadFile(dir.File("repl.log"));
}

TEST(MirrocOnline, AScriptThatCannotBeWrittenFailsTheRunAndKeepsItsChanges) {
    test::ReplRunFixture fx;
    test::TempDir dir;
    const std::string ini = Prepare(fx, dir);
    // The script's file name is a folder's.
    std::filesystem::create_directory(dir.File("script.sql"));
    test::Exec(fx.Config(), Format("UPDATE DATABASES SET FILENAME='{}' WHERE DBID=4", dir.File("script.sql")));
    test::RunResult r = test::RunMirroc({"ONL", "/S:1", "/I:" + ini}, dir);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    const std::string log = test::ReadFile(dir.File("db.log"));
    EXPECT_NE(log.find("Target \"script\": changes after #"), std::string::npos) << log;
    const std::vector<std::string> expected = {"1|c", "2|b"};
    EXPECT_EQ(test::Rows(*test::ConnectAdmin(fx.TargetAName()), "SELECT ID, A FROM T ORDER BY ID"), expected);
    EXPECT_EQ(test::Rows(*test::ConnectAdmin(fx.TargetBName()), "SELECT ID, A FROM T ORDER BY ID"), expected);
    EXPECT_EQ(fx.LogMasks(), "4,4,4");

    test::Exec(fx.Config(), Format("UPDATE DATABASES SET FILENAME='{}' WHERE DBID=4", fx.ScriptPath()));
    r = test::RunMirroc({"ONL", "/S:1", "/I:" + ini}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(fx.LogMasks(), "");
    EXPECT_NE(fx.ScriptText().find("UPDATE \"T\" SET \"ID\"='1',\"A\"='c'\r\nWHERE (\"ID\"='1');\r\n"),
              std::string::npos)
        << fx.ScriptText();
}

}  // namespace
}  // namespace mirro
