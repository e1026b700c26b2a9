// "mirroc ONL" as a process: an ordinary user's change in the source arrives
// in both database targets and the script, and the log is emptied.
#include <gtest/gtest.h>

#include "engine/Scramble.h"
#include "tests/engine/ReplRunFixture.h"
#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

TEST(MirrocOnline, ReplicatesAChange) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))", {{"ID", 1}, {"A", 2}});
    fx.Install();
    {
        auto user = fx.User();
        test::Exec(*user, "INSERT INTO T VALUES (1, 'a')");
        test::Exec(*user, "INSERT INTO T VALUES (2, 'b')");
        test::Exec(*user, "UPDATE T SET A='c' WHERE ID=1");
    }
    test::TempDir dir;
    const test::Login login = test::Credentials();
    const std::string ini = dir.File("mirro.conf");
    test::WriteFile(ini, "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") + "\nReplLog.FileName=" +
                             dir.File("repl.log") + "\n[Mirrovan.ConfigDatabase]\nDatabaseName=" + fx.ConfigName() +
                             "\nUser=" + login.user + "\nPassword=" + ScramblePassword(login.password, true) + "\n");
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

}  // namespace
}  // namespace mirro
