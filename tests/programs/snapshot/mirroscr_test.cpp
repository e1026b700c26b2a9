// mirroscr as a process against the live server: usage, playing a script of
// the script target's format into a target and a source database, the
// selection by SNAPSHOT row, sequence and stamp bounds, statement errors,
// malformed blob comments and the errors that end the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Format.h"
#include "tests/programs/snapshot/PlayFixture.h"

namespace mirro {
namespace {

using namespace test;

// Runs are checked to begin with exactly this text, both for the usage and for fatal errors, so
// nothing may be printed ahead of it.
const char* kBanner =
    "Mirrovan Suite version 2.0 (Build 10.1)\r\n"
    "Process SQL script made by repl.server and writes to source/target database\r\n\r\n";

// A stamp holds for all records after it up to the next stamp, which is what the /D1: and /D2:
// cases rely on.
std::string Stamp(const std::string& text) { return "/* @" + text + " */\r\n"; }
// A sequence comment numbers only the one statement that follows it; a second statement behind the
// same comment counts as having no number.
std::string Seq(int n) { return "/* #" + std::to_string(n) + " */\r\n"; }
// Puts name into the literal as it stands, so a caller must double its quotes, as "O''Brien; Jr"
// does. No sequence comment is written, which lets tests play statements without a number.
std::string Insert(int id, const std::string& name) {
    return Format("INSERT INTO \"T\"(\"ID\",\"NAME\")\r\nVALUES('{}','{}');\r\n", id, name);
}
// The number serves as both sequence number and ID, so the rows left in T tell directly which
// records were played.
std::string Rec(int n, const std::string& name) { return Seq(n) + Insert(n, name); }

// Reads after the mirroscr process has ended and over another connection, so only committed rows
// show up. The order by ID makes the result independent of the order in which rows were inserted.
std::vector<std::string> IdNames(PlayFixture& fx, bool source = false) {
    return Rows(*ConnectAdmin(source ? fx.source.Name() : fx.target.Name()), "SELECT ID, NAME FROM T ORDER BY ID");
}

TEST(Mirroscr, UsageForHelpSwitches) {
    // Nothing creates the file that /I: names, so the usage must appear and the exit code be 0
    // without any configuration being read.
    for (const char* sw : {"/H", "/?", "-h"}) {
        TempDir dir;
        RunResult r = RunMirroscr({sw, "/I:" + dir.File("none.conf")}, dir);
        EXPECT_EQ(r.exitCode, 0) << sw;
        // rfind with start position 0 can match only at the very beginning, so this is a "starts
        // with" check.
        EXPECT_EQ(r.output.rfind(kBanner, 0), 0u) << r.output;
        for (const char* part :
             {"Usage: mirroscr <script> /D:<cfgdb> /U:<usr> /P:<psw> [/Q:<dial>] [/F:<pfx>]\r\n",
              "/S:<schemaid> /G:<groupid> [/B:<dbid>] [/NS]",
              "[/D1:<fromDT>] [/D2:<toDT>] [/Q1:<fromSeqId>] [/Q2:<toSeqId>]",
              "[/I:<ini>] [/V:<verb>] [/E:<par>=<val>] [/TRACESQL] [/H] [/?]\r\n\r\nDescription:\r\n",
              "SQL script file name", "do not write SEQID to snapshot table",
              "0 (default) .. process to source database", ">0 .. process to target database",
              "target database\r\n  Condition (if no condition all process records in script):",
              "min stamp YYYYMMDD[hhmmss], default: 0", "min SEQID, default: SNAPSHOT.SEQID+1", "max SEQID, default: 0",
              "WARNING:", "\"/F:REP $\"\r\n"})
            EXPECT_TRUE(Contains(r.output, part)) << sw << " lacks " << part;
        // Every line ends with CR LF.
        for (size_t pos = r.output.find('\n'); pos != std::string::npos; pos = r.output.find('\n', pos + 1))
            EXPECT_TRUE(pos > 0 && r.output[pos - 1] == '\r') << "line without CR at " << pos;
    }
}

// Three runs share one database: a first play, the same script again, and the script with one more
// record. The later runs depend on the position that the run before them stored.
TEST(Mirroscr, PlaysAScriptAndThenOnlyWhatFollowsTheRecordedPosition) {
    PlayFixture fx;
    std::string bytes;
    // The 41 bytes run from 0 to 240 in steps of 6, so they include a zero byte, the code of "*"
    // (42) and codes above 127. They make 82 hexadecimal digits, two more than fit on the 80-digit
    // line used below.
    for (int i = 0; i < 41; ++i) bytes += static_cast<char>(i * 6);
    std::string hex;
    // Going through unsigned char keeps codes from 128 up positive, so each byte gives exactly two
    // digits, e.g. 240 gives F0.
    for (unsigned char b : bytes) hex += Format("{:02X}", b);
    const std::string script =
        Stamp("20261216 090000") + Rec(1, "one") +
        "/* BLOB_TXT:\"T\".\"MEMO\" (\"ID\"='1')\r\nline 1\r\n\tstar *\\_/ back \\\\ end*/\r\n\r\n" +
        Rec(2, "O''Brien; Jr") + "/* BLOB_BIN:\"T\".\"DATA\" (\"ID\"='2')\r\n" + hex.substr(0, 80) + "\r\n" +
        hex.substr(80) + "*/\r\n\r\n" + Stamp("20261217 100000") + Rec(3, "three") + Seq(4) +
        "UPDATE \"T\" SET \"ID\"='1',\"NAME\"='uno'\r\nWHERE (\"ID\"='1');\r\n" + Seq(5) +
        "DELETE FROM \"T\" WHERE (\"ID\"='3');\r\n";

    RunResult r = fx.Play(script);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The memo ends at "end", directly before the closing comment mark, and the line break after
    // the comment's header is not part of it. The blob must come back as the original 41 bytes,
    // with the break between its hex lines dropped.
    const std::vector<std::string> rows = {"1|uno|line 1\r\n\tstar */ back \\ end|<null>",
                                           "2|O'Brien; Jr|<null>|" + bytes};
    EXPECT_EQ(fx.TargetRows(), rows);
    EXPECT_EQ(fx.Snapshot(), "5");
    // Only the played database's position moves; the source's row keeps its starting value.
    EXPECT_EQ(fx.Snapshot(true), "0");
    for (const char* line : {"Processing SQL script to target database, SchemaId: 1, GroupId: 1, DBId: 2\r\n",
                             "Stamp condition: 1 - *\r\n", "Total commands 5, processed 5, processed BLOBs 2\r\n"})
        EXPECT_TRUE(Contains(r.output, line)) << line << " missing in\n" << r.output;
    EXPECT_TRUE(Contains(ReadFile(fx.dir.File("repl.log")), "Total commands 5, processed 5, processed BLOBs 2"));

    // Played again: nothing runs (the inserts would fail), the position stays.
    r = fx.Play(script);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The lower bound is the stored position plus one, here 5 + 1.
    EXPECT_TRUE(Contains(r.output, "Stamp condition: 6 - *")) << r.output;
    // The total counts the commands found in the script, not those selected, so it stays 5. The
    // blob comments are skipped along with the statements they follow.
    EXPECT_TRUE(Contains(r.output, "Total commands 5, processed 0, processed BLOBs 0")) << r.output;
    EXPECT_FALSE(Contains(r.output, "Database error")) << r.output;
    EXPECT_EQ(fx.TargetRows(), rows);

    // The script grown by the next run: only the new record is played.
    r = fx.Play(script + Stamp("20261218 080000") + Rec(6, "six"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "Total commands 6, processed 1, processed BLOBs 0")) << r.output;
    EXPECT_EQ(IdNames(fx), (std::vector<std::string>{"1|uno", "2|O'Brien; Jr", "6|six"}));
    EXPECT_EQ(fx.Snapshot(), "6");
}

// A script named by its absolute path is played: the path is no switch,
// wherever it stands among the switches.
TEST(Mirroscr, PlaysAScriptNamedByItsAbsolutePath) {
    PlayFixture fx;
    const std::string script = fx.ScriptFile();
    // The test proves something only if the path starts with the same character as a switch, so it
    // stops here otherwise.
    ASSERT_EQ(script.front(), '/');
    const std::string ini = "/I:" + fx.Ini();
    // Both cases run against the same database without a reset, so the rows expected for the
    // second include the row of the first.
    const struct {
        std::string name;  // of the row the script's new record inserts
        std::vector<std::string> args;
        std::vector<std::string> rows;
    } cases[] = {
        {"a", {script, ini, "/S:1", "/G:1", "/B:2"}, {"1|a"}},
        {"b", {ini, "/S:1", "/G:1", "/B:2", script}, {"1|a", "2|b"}},
    };
    std::string text;
    int seq = 0;
    for (const auto& c : cases) {
        ++seq;
        // The script grows by one record per case. In the second run it holds records 1 and 2
        // while the position is 1, hence a total of 2 with 1 processed.
        text += Rec(seq, c.name);
        WriteFile(script, text);
        RunResult r = RunMirroscr(c.args, fx.dir);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_FALSE(Contains(r.output, "Missing name of script")) << r.output;
        EXPECT_TRUE(Contains(r.output, "Total commands " + std::to_string(seq) + ", processed 1")) << r.output;
        EXPECT_EQ(IdNames(fx), c.rows);
        EXPECT_EQ(fx.Snapshot(), std::to_string(seq));
    }
}

// One run of mirroscr and what it must leave behind. The texts in log and totals are looked up as
// parts of the output, so they may be given shortened.
struct SelectCase {
    const char* name;
    int snapshot;  // the target's SNAPSHOT row before the run
    std::string script;
    // Added to the arguments of the play; empty means the selection rests on the SNAPSHOT row
    // alone.
    std::vector<std::string> args;
    bool toSource;
    std::vector<std::string> rows;  // ID|NAME of the played database
    std::string snapshotAfter;      // SEQID of the played database's row
    std::string log;                // a line of the run's output
    std::string totals;
};

TEST(Mirroscr, SelectsStatementsBySnapshotSequenceAndStamp) {
    // Record 1 and its memo stand under the first stamp, record 2 under the second. A bound
    // between the two stamps must therefore take or leave the memo together with record 1.
    const std::string stamped = Stamp("20261216 090000") + Rec(1, "a") +
                                "/* BLOB_TXT:\"T\".\"MEMO\" (\"ID\"='1')\r\nm*/\r\n\r\n" + Stamp("20261217 100000") +
                                Rec(2, "b");
    // Without /Q1: the lower bound comes from the SNAPSHOT row, and a statement without a number
    // is then not played. /Q1:0 lifts that bound, so in the stamp cases only the dates select:
    // /D1:20261217 has no time and still admits the stamp of 10:00 that day, and
    // /D2:20261216235959 admits 09:00 of the 16th but not the 17th. Unnumbered statements are
    // played as well then, but do not move the position, which stays 7 after the insert of ID 8.
    const SelectCase cases[] = {
        {"a SNAPSHOT row at 41 plays from 42",
         41,
         Rec(40, "x") + Rec(41, "y") + Rec(42, "z"),
         {},
         false,
         {"42|z"},
         "42",
         "Stamp condition: 42 - *",
         "Total commands 3, processed 1, processed BLOBs 0"},
        {"/Q1: replaces the SNAPSHOT row's position",
         41,
         Rec(40, "x") + Rec(41, "y") + Rec(42, "z"),
         {"/Q1:41"},
         false,
         {"41|y", "42|z"},
         "42",
         "Stamp condition: 41 - *",
         "Total commands 3, processed 2"},
        {"/NS leaves the SNAPSHOT row",
         0,
         Rec(1, "a") + Rec(2, "b"),
         {"/NS"},
         false,
         {"1|a", "2|b"},
         "0",
         "Stamp condition: 1 - *",
         "Total commands 2, processed 2"},
        {"/Q2: ends the selection, and the position stays at the last played record",
         0,
         Rec(1, "a") + Rec(2, "b") + Rec(3, "c"),
         {"/Q2:2"},
         false,
         {"1|a", "2|b"},
         "2",
         "Stamp condition: 1 - 2",
         "Total commands 3, processed 2"},
        {"statements before the first sequence comment wait for one under a SNAPSHOT row",
         0,
         Insert(9, "early") + Rec(2, "b"),
         {},
         false,
         {"2|b"},
         "2",
         "Stamp condition: 1 - *",
         "Total commands 2, processed 1"},
        {"/D1: plays from the first stamp at or after it",
         0,
         stamped,
         {"/D1:20261217", "/Q1:0"},
         false,
         {"2|b"},
         "2",
         " - *\r\n",
         "Total commands 2, processed 1, processed BLOBs 0"},
        {"/D2: plays up to the last stamp at or before it",
         0,
         stamped,
         {"/D2:20261216235959", "/Q1:0"},
         false,
         {"1|a"},
         "1",
         "Stamp condition: * - ",
         "Total commands 2, processed 1, processed BLOBs 1"},
        {"a statement after the one of a sequence comment has no sequence number",
         0,
         Rec(7, "a") + Insert(8, "b"),
         {"/Q1:0"},
         false,
         {"7|a", "8|b"},
         "7",
         "Processing all records (no filter condition)",
         "Total commands 2, processed 2"},
        {"into the source database",
         0,
         Rec(1, "a") + Rec(2, "b"),
         {},
         true,
         {"1|a", "2|b"},
         "2",
         "Processing SQL script to source database, SchemaId: 1, GroupId: 1\r\n",
         "Total commands 2, processed 2"},
    };
    PlayFixture fx;
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same IDs, so each needs empty tables and its own starting position;
        // rows left by an earlier case would break the inserts or the comparison.
        fx.Reset(c.snapshot);
        RunResult r = fx.Play(c.script, c.args, c.toSource);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(IdNames(fx, c.toSource), c.rows);
        EXPECT_EQ(fx.Snapshot(c.toSource), c.snapshotAfter);
        EXPECT_TRUE(Contains(r.output, c.log)) << r.output;
        EXPECT_TRUE(Contains(r.output, c.totals)) << r.output;
        // Records outside the selection must be skipped, not tried and rejected, so not even a
        // logged error is accepted.
        EXPECT_FALSE(Contains(r.output, "Database error")) << r.output;
    }
}

TEST(Mirroscr, AFailingStatementIsLoggedWithItsSequenceNumberAndPlayingGoesOn) {
    PlayFixture fx;
    // Two inserts fail because ID 1 is already taken: "again", which has no number, and the one
    // numbered 3. The blob comment after the second failure addresses the existing row 1, so it
    // can still be written.
    const std::string script = Rec(1, "a") + Rec(2, "dup") + Insert(1, "again") + Seq(3) +
                               "INSERT INTO \"T\"(\"ID\",\"NAME\")\r\nVALUES('1','dup');\r\n" +
                               "/* BLOB_TXT:\"T\".\"MEMO\" (\"ID\"='1')\r\nwritten anyway*/\r\n\r\n" + Rec(4, "d");
    RunResult r = fx.Play(script);
    // Statement errors do not change the exit code; they show only in the log and in the totals.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(IdNames(fx), (std::vector<std::string>{"1|a", "2|dup", "4|d"}));
    // The position passes over the failed 3 to the last played record, so a later run would not
    // try 3 again.
    EXPECT_EQ(fx.Snapshot(), "4");
    const std::string dbLog = ReadFile(fx.DBLogFile());
    // The second statement after #2 has no number of its own; #3 fails.
    for (const char* part : {"Database error \"", "(#0)\r\n", "(#3)\r\n", "PRIMARY"})
        EXPECT_TRUE(Contains(dbLog, part)) << part << " missing in\n" << dbLog;
    // Five statements were read and two failed, which leaves 3 processed; the blob is counted
    // apart.
    EXPECT_TRUE(Contains(r.output, "Total commands 5, processed 3, processed BLOBs 1")) << r.output;
    EXPECT_EQ(Query(*ConnectAdmin(fx.target.Name()), "SELECT MEMO FROM T WHERE ID=1"), "written anyway");
}

// A binary blob comment whose body is not hexadecimal, or has an odd number
// of digits, is an error of its own, logged with the line the comment begins
// on; the statements and comments after it are played.
TEST(Mirroscr, AMalformedBlobCommentIsLoggedWithItsLineAndPlayingGoesOn) {
    PlayFixture fx;
    // Each comment takes a header line, its body and an empty line after it, which the line
    // numbers expected below are built on.
    auto blob = [](int id, const std::string& body) {
        return Format("/* BLOB_BIN:\"T\".\"DATA\" (\"ID\"='{}')\r\n{}*/\r\n\r\n", id, body);
    };
    // Lines: 1-3 record 1, 4-5 its comment, 6 empty, 7-9 record 2, 10-11
    // its comment, 12 empty, 13-15 record 3, 16-18 its comment.
    const std::string script = Rec(1, "a") + blob(1, "0G01") + Rec(2, "b") + blob(2, "00F") + Rec(3, "c") +
                               blob(3, std::string(80, 'A') + "\r\n0102");
    RunResult r = fx.Play(script);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(IdNames(fx), (std::vector<std::string>{"1|a", "2|b", "3|c"}));
    EXPECT_EQ(fx.Snapshot(), "3");
    const std::string dbLog = ReadFile(fx.DBLogFile());
    for (const char* line :
         {"Blob comment error \"The body of a binary blob comment holds \"G\" after 1 hexadecimal digits\" (line 4)",
          "Blob comment error \"The body of a binary blob comment has an odd number of hexadecimal digits (3)\" "
          "(line 10)"})
        EXPECT_TRUE(Contains(dbLog, line)) << line << " missing in\n" << dbLog;
    // The rejected comments are left out of the BLOB count, while their statements count as
    // processed.
    EXPECT_TRUE(Contains(r.output, "Total commands 3, processed 3, processed BLOBs 1")) << r.output;
    // A rejected body leaves the column null instead of storing the digits read before the error.
    EXPECT_EQ(Rows(*ConnectAdmin(fx.target.Name()), "SELECT ID, OCTET_LENGTH(DATA) FROM T ORDER BY ID"),
              (std::vector<std::string>{"1|<null>", "2|<null>", "3|42"}));
}

TEST(Mirroscr, ALostConnectionEndsThePlay) {
    PlayFixture fx;
    // KILL_ME removes the attachment that calls it, through a second one.
    const Login login = Credentials();
    // The procedure body contains semicolons, so isql needs another terminator until it is
    // created. The login in the statement makes the server open the second attachment, and it
    // becomes part of the procedure's text.
    RunIsql(
        fx.target.Name(),
        "SET TERM ^;\nCREATE PROCEDURE KILL_ME AS DECLARE ID BIGINT; BEGIN ID = CURRENT_CONNECTION; "
        "EXECUTE STATEMENT 'DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ' || ID ON EXTERNAL DATA SOURCE " +
            SqlLiteral(fx.target.Name()) + " AS USER " + SqlLiteral(login.user) + " PASSWORD " +
            SqlLiteral(login.password) + "; END^\nSET TERM ;^\nCOMMIT;\n");
    RunResult r = fx.Play(Rec(1, "a") + Seq(2) + "EXECUTE PROCEDURE KILL_ME;\r\n" + Rec(3, "c"));
    // Unlike a failing statement, a lost connection ends the program with code 1, and record 3 is
    // not tried.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(IdNames(fx), std::vector<std::string>{"1|a"});
    // Record 1 and its position were committed before the connection went, so a new run would go
    // on from 2.
    EXPECT_EQ(fx.Snapshot(), "1");
    EXPECT_FALSE(Contains(r.output, "Total commands")) << r.output;
    // The run ends with the error of the failing call, or (when the server
    // finishes the attachment off a moment later) with that of the next one.
    const std::string dbLog = ReadFile(fx.DBLogFile());
    EXPECT_TRUE(Contains(dbLog, "KILL_ME")) << dbLog;
    // The login stands in the procedure that failed, so the output is checked for the password.
    EXPECT_FALSE(Contains(r.output, login.password));
}

TEST(Mirroscr, ErrorsThatEndTheProgram) {
    PlayFixture fx;
    // The script holds a playable record, so a run that got past its error would leave a row for
    // the checks after the loop to find.
    WriteFile(fx.ScriptFile(), Rec(1, "a"));
    // Database 3 is the source under another prefix, without a SNAPSHOT table.
    fx.cfg.AddDatabase(3, "nosnap", fx.source.Name());
    fx.cfg.Exec(Format("UPDATE {} SET OBJPREFIX='NONE$' WHERE DBID=3", fx.cfg.Table("DATABASES")));
    const Login login = Credentials();
    // Database 3 joins group 2 only, so the cases for group 1 are not affected by it.
    fx.cfg.Exec(
        Format("INSERT INTO {} (SCHEMAID, GROUPID, DBID, DBMASK, REPLUSER, REPLPSW) VALUES (1, 2, 3, 1, {}, {})",
               fx.cfg.Table("SCHEMADB"), SqlLiteral(login.user), SqlLiteral(login.password)));
    const std::string ini = "/I:" + fx.Ini();
    const std::string script = RelativePath(fx.ScriptFile());
    // The date is echoed in upper case, so 2026x is reported as 2026X; 20261232 has the right
    // length but no such day. The two cases for database 9 differ only in /Q1:0: without it the
    // error comes up while the position is looked up and is just printed, with it the same message
    // also reaches DBLog.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
        bool onDBLog;  // logged on DBLog (else only printed)
    } cases[] = {
        {"no script name", {ini, "/S:1", "/G:1", "/B:2"}, "Missing name of script", false},
        {"bad /D1:",
         {script, ini, "/S:1", "/G:1", "/B:2", "/D1:2026x"},
         "Bad datetime parameter \"2026X\", use datetime in \"YYYYMMDD[hhmmss]\" format",
         false},
        {"bad /D2:",
         {script, ini, "/S:1", "/G:1", "/B:2", "/D2:20261232"},
         "Bad datetime parameter \"20261232\", use datetime in \"YYYYMMDD[hhmmss]\" format",
         false},
        {"a database outside the group",
         {script, ini, "/S:1", "/G:1", "/B:9"},
         "Database 9 not defined in schema 1, group 1",
         false},
        {"a schema without source", {script, ini, "/S:5", "/G:1"}, "Schema 5 not defined", false},
        {"no SNAPSHOT table to read the position from", {script, ini, "/S:1", "/G:2", "/B:3"}, "NONE$SNAPSHOT", false},
        {"a database outside the group, position given",
         {script, ini, "/S:1", "/G:1", "/B:9", "/Q1:0"},
         "Database 9 not defined in schema 1, group 1",
         true},
        {"a missing script file",
         {RelativePath(fx.dir.File("none.sql")), ini, "/S:1", "/G:1", "/B:2"},
         "none.sql",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases expect the same message with opposite onDBLog values, so a log left by an
        // earlier case would falsify the check.
        std::remove(fx.DBLogFile().c_str());
        RunResult r = RunMirroscr(c.args, fx.dir);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        ASSERT_EQ(r.output.rfind(kBanner, 0), 0u) << r.output;
        EXPECT_TRUE(Contains(r.output, c.message)) << r.output;
        // Compares both ways: a message that should only be printed must be absent from the log.
        EXPECT_EQ(Contains(ReadFile(fx.DBLogFile()), c.message), c.onDBLog) << ReadFile(fx.DBLogFile());
        EXPECT_FALSE(Contains(r.output, "Total commands")) << r.output;
    }
    // Checked once after all cases, since none of them may have played the record or moved the
    // position.
    EXPECT_EQ(IdNames(fx), std::vector<std::string>{});
    EXPECT_EQ(fx.Snapshot(), "0");
}

}  // namespace
}  // namespace mirro
