// The synchronization run on the live server: a source relation and its copy
// in a database target that differs from it (missing, surplus and differing
// rows, NULL against an empty text), repaired or only described by each
// combination of action flags; passes, conditions, statistics, row errors,
// refusals and the script target's dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Format.h"
#include "engine/MirrovanError.h"
#include "engine/targets/ReplTarget.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::ReplRunFixture;
using test::Rows;
using test::RunField;

const char* kTable =
    "CREATE TABLE T1 (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), NOTE VARCHAR(20), QTY NUMERIC(9,2), "
    "FIXED VARCHAR(10))";
// FIXED has option bit 1: never updated.
const std::vector<RunField> kFields = {{"ID", 1}, {"NAME", 3}, {"NOTE", 3}, {"QTY", 3}, {"FIXED", 3, 2}};
const char* kSecondTable = "CREATE TABLE T2 (K VARCHAR(5) NOT NULL PRIMARY KEY, V INTEGER)";
const char* kRows = "SELECT ID,NAME,NOTE,QTY,FIXED FROM T1 ORDER BY ID";

const std::vector<std::string> kSourceInserts = {
    "INSERT INTO T1 VALUES (1, 'a', 'x', 1.5, 's1')", "INSERT INTO T1 VALUES (2, 'b', '', 2, 's2')",
    "INSERT INTO T1 VALUES (3, 'c', NULL, 3, 's3')", "INSERT INTO T1 VALUES (4, 'd', 'y', 4, 's4')",
    "INSERT INTO T1 VALUES (5, 'e', 'z', 5, 's5')"};
// Row 1 and 5 equal, 2 NULL where the source has '', 3 another NAME and
// FIXED, 4 missing, 6 surplus.
const std::vector<std::string> kTargetInserts = {
    "INSERT INTO T1 VALUES (1, 'a', 'x', 1.5, 's1')", "INSERT INTO T1 VALUES (2, 'b', NULL, 2, 's2')",
    "INSERT INTO T1 VALUES (3, 'C', NULL, 3, 't3')", "INSERT INTO T1 VALUES (5, 'e', 'z', 5, 's5')",
    "INSERT INTO T1 VALUES (6, 'f', 'w', 6, 's6')"};

const std::vector<std::string> kTargetRows = {"1|a|x|1.50|s1", "2|b|<null>|2.00|s2", "3|C|<null>|3.00|t3",
                                              "5|e|z|5.00|s5", "6|f|w|6.00|s6"};

class SynchronizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx_.AddTable(1, "T1", kTable, kFields);
        // T2's key field comes after its other field in FIELDID order.
        fx_.AddTable(2, "T2", kSecondTable, {{"V", 3}, {"K", 1}});
        fx_.Install();
        auto source = test::ConnectAdmin(fx_.SourceName());
        for (const std::string& sql : kSourceInserts) Exec(*source, sql);
        ResetTarget();
    }

    void ResetTarget() {
        auto target = test::ConnectAdmin(fx_.TargetAName());
        Exec(*target, "DELETE FROM T1");
        for (const std::string& sql : kTargetInserts) Exec(*target, sql);
    }

    void SetActions(int relationId, const std::string& text, int order = 0) {
        Exec(fx_.Config(),
             Format("UPDATE RELATIONS SET SYNCACTIONS={},SYNCORDER={} WHERE RELATIONID={}",
                    text.empty() ? std::string("NULL") : "'" + EscapeQuotes(text) + "'", order, relationId));
    }

    static std::string EscapeQuotes(const std::string& text) {
        std::string out;
        for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out;
    }

    // Runs the synchronization of schema 1 into the given targets with empty logs.
    void Sync(const TIntegerOpenArray& targets = {ReplRunFixture::kTargetA}) {
        fx_.replLog.Lines.clear();
        fx_.dbLog.Lines.clear();
        fx_.Replicator().Synchronize(1, {}, targets);
    }

    std::vector<std::string> TargetRows() { return Rows(*test::ConnectAdmin(fx_.TargetAName()), kRows); }
    std::vector<std::string> SourceRows() { return Rows(*test::ConnectAdmin(fx_.SourceName()), kRows); }

    // ReplLog texts (channel 0 only), the time part of the TBL lines cut off.
    std::vector<std::string> ReplTexts() const {
        std::vector<std::string> texts;
        for (const std::string& line : fx_.replLog.Lines) {
            EXPECT_EQ(line.rfind("0||", 0), 0u) << line;
            std::string text = line.substr(3);
            const size_t time = text.find(", TIME: ");
            if (text.rfind("TBL: ", 0) == 0 && time != std::string::npos) text.erase(time);
            texts.push_back(text);
        }
        return texts;
    }
    std::vector<std::string> DbLogLines(const std::string& part) const {
        std::vector<std::string> lines;
        for (const std::string& line : fx_.dbLog.Lines)
            if (line.find(part) != std::string::npos) lines.push_back(line);
        return lines;
    }

    std::vector<std::string> ChannelLines(int channel) const {
        std::vector<std::string> lines;
        for (const std::string& line : fx_.dbLog.Lines)
            if (line.rfind(std::to_string(channel) + "|", 0) == 0) lines.push_back(line);
        return lines;
    }

    ReplRunFixture fx_;
};

struct FlagCase {
    const char* actions;
    std::vector<std::string> rows;  // the target afterwards
    std::vector<std::string> log;   // ReplLog texts in any order
};

TEST_F(SynchronizeTest, EachActionFlagCombination) {
    const std::string head = "GroupId: 1, DBId: 2, 0-\"T1\", act: ";
    const std::vector<std::string> unchanged = kTargetRows;
    const std::vector<FlagCase> cases = {
        {"3",
         {"1|a|x|1.50|s1", "2|b||2.00|s2", "3|c|<null>|3.00|t3", "4|d|y|4.00|s4", "5|e|z|5.00|s5", "6|f|w|6.00|s6"},
         {head + "3/", "U:\"T1\":\"ID\"='2'", "U:\"T1\":\"ID\"='3'", "I:\"T1\":\"ID\"='4'", "TBL: 5, D:0, U:2, I: 1",
          "TOTAL: 5, D:0, U:2, I: 1"}},
        {"1",
         {"1|a|x|1.50|s1", "2|b||2.00|s2", "3|c|<null>|3.00|t3", "5|e|z|5.00|s5", "6|f|w|6.00|s6"},
         {head + "1/", "U:\"T1\":\"ID\"='2'", "U:\"T1\":\"ID\"='3'", "TBL: 5, D:0, U:2, I: 0",
          "TOTAL: 5, D:0, U:2, I: 0"}},
        {"2",
         {"1|a|x|1.50|s1", "2|b|<null>|2.00|s2", "3|C|<null>|3.00|t3", "4|d|y|4.00|s4", "5|e|z|5.00|s5",
          "6|f|w|6.00|s6"},
         {head + "2/", "I:\"T1\":\"ID\"='4'", "TBL: 5, D:0, U:0, I: 1", "TOTAL: 5, D:0, U:0, I: 1"}},
        {"6",
         {"1|a|x|1.50|s1", "2|b|<null>|2.00|s2", "3|C|<null>|3.00|t3", "5|e|z|5.00|s5"},
         {head + "6/", "D:\"T1\":\"ID\"='6'", "TBL: 5, D:1, U:0, I: 0", "TOTAL: 5, D:1, U:0, I: 0"}},
        {"7",
         {"1|a|x|1.50|s1", "2|b||2.00|s2", "3|c|<null>|3.00|t3", "5|e|z|5.00|s5"},
         {head + "7/", "U:\"T1\":\"ID\"='2'", "U:\"T1\":\"ID\"='3'", "D:\"T1\":\"ID\"='6'", "TBL: 5, D:1, U:2, I: 0",
          "TOTAL: 5, D:1, U:2, I: 0"}},
        {"B",
         unchanged,
         {head + "B/", "UPDATE \"T1\" SET \"NOTE\"='' WHERE \"ID\"='2';",
          "UPDATE \"T1\" SET \"NAME\"='c' WHERE \"ID\"='3';",
          "INSERT INTO \"T1\"(\"ID\",\"NAME\",\"NOTE\",\"QTY\",\"FIXED\") VALUES ('4','d','y','4.00','s4');",
          "TBL: 5, D:0, U:0, I: 0", "TOTAL: 5, D:0, U:0, I: 0"}},
        {"F",
         unchanged,
         {head + "F/", "UPDATE \"T1\" SET \"NOTE\"='' WHERE \"ID\"='2';",
          "UPDATE \"T1\" SET \"NAME\"='c' WHERE \"ID\"='3';", "DELETE FROM \"T1\" WHERE \"ID\"='6';",
          "TBL: 5, D:0, U:0, I: 0", "TOTAL: 5, D:0, U:0, I: 0"}},
        // No flag 1 or 2: nothing is walked.
        {"C", unchanged, {head + "C/", "TBL: 0, D:0, U:0, I: 0", "TOTAL: 0, D:0, U:0, I: 0"}},
        // Conditions restrict the walked side; variables are expanded.
        {"3;WHERE:SRC=Low\r\nLow = ID<$(DB2ID)+1",
         {"1|a|x|1.50|s1", "2|b||2.00|s2", "3|C|<null>|3.00|t3", "5|e|z|5.00|s5", "6|f|w|6.00|s6"},
         {head + "3/ID<2+1", "U:\"T1\":\"ID\"='2'", "TBL: 2, D:0, U:1, I: 0", "TOTAL: 2, D:0, U:1, I: 0"}},
        {"6;WHERE:TGT=Big;WHERE:SRC=None\nBig=ID>=5\nNone=1=0",
         {"1|a|x|1.50|s1", "2|b|<null>|2.00|s2", "3|C|<null>|3.00|t3"},
         {head + "6/1=0", "D:\"T1\":\"ID\"='5'", "D:\"T1\":\"ID\"='6'", "TBL: 2, D:2, U:0, I: 0",
          "TOTAL: 2, D:2, U:0, I: 0"}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.actions);
        ResetTarget();
        SetActions(1, c.actions);
        Sync();
        EXPECT_EQ(TargetRows(), c.rows);
        std::vector<std::string> log = ReplTexts(), expected = c.log;
        std::sort(log.begin(), log.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(log, expected);
        EXPECT_EQ(ChannelLines(3), std::vector<std::string>{});
        EXPECT_EQ(SourceRows().size(), 5u);
    }
}

TEST_F(SynchronizeTest, PassesRepairATargetChangedBehindTheReplicatorsBack) {
    // The target starts as a copy of the source, then is changed directly.
    {
        auto target = test::ConnectAdmin(fx_.TargetAName());
        Exec(*target, "DELETE FROM T1");
        for (const std::string& sql : kSourceInserts) Exec(*target, sql);
        Exec(*target, "DELETE FROM T1 WHERE ID=4");
        Exec(*target, "UPDATE T1 SET NOTE=NULL, QTY=9 WHERE ID=2");
        Exec(*target, "UPDATE T1 SET NAME='changed', NOTE='' WHERE ID=3");
        Exec(*target, "INSERT INTO T1 VALUES (7, 'extra', NULL, NULL, NULL)");
        Exec(*test::ConnectAdmin(fx_.TargetAName()), "INSERT INTO T2 VALUES ('k', 1)");
    }
    ASSERT_NE(TargetRows(), SourceRows());
    SetActions(1, "36", 2);
    SetActions(2, "6", 1);
    // Statistics: T1 is reset at the start (S_KEEP 'N'), T2 keeps its values.
    Exec(fx_.Config(), "UPDATE RELATIONS SET S_KEEP='N', S_INSERT=100, S_ERROR=7 WHERE RELATIONID=1");
    Exec(fx_.Config(), "UPDATE RELATIONS SET S_DELETE=100 WHERE RELATIONID=2");
    Exec(fx_.Config(), "UPDATE SCHEMATA SET S_INSERT=100, S_DELETE=100 WHERE SCHEMAID=1");
    std::vector<uint32_t> statusCounts;
    fx_.Replicator().OnUpdateStatus = [&](TMirrovan&, uint32_t, uint32_t count) { statusCounts.push_back(count); };
    Sync();

    EXPECT_EQ(TargetRows(), SourceRows());
    EXPECT_EQ(Rows(*test::ConnectAdmin(fx_.TargetAName()), "SELECT * FROM T2"), std::vector<std::string>{});
    // Pass 0 runs T2 (SYNCORDER 1) and T1, pass 1 only T1. The source's 5
    // rows and the target's 5 rows after pass 0 and T2's row are each
    // counted once.
    const std::vector<std::string> expected = {
        "GroupId: 1, DBId: 2, 0-\"T2\", act: 6/",
        "D:\"T2\":\"K\"='k'",
        "TBL: 1, D:1, U:0, I: 0",
        "GroupId: 1, DBId: 2, 0-\"T1\", act: 3/",
        "U:\"T1\":\"ID\"='2'",
        "U:\"T1\":\"ID\"='3'",
        "I:\"T1\":\"ID\"='4'",
        "TBL: 5, D:0, U:2, I: 1",
        "GroupId: 1, DBId: 2, 1-\"T1\", act: 6/",
        "D:\"T1\":\"ID\"='7'",
        "TBL: 6, D:1, U:0, I: 0",
        "TOTAL: 12, D:2, U:2, I: 1",
    };
    EXPECT_EQ(ReplTexts(), expected);
    EXPECT_EQ(Query(fx_.Config(),
                    "SELECT S_INSERT,S_UPDATE,S_DELETE,S_ERROR,S_CONFLICT FROM RELATIONS "
                    "WHERE RELATIONID=1"),
              "1|2|1|0|0");
    EXPECT_EQ(Query(fx_.Config(), "SELECT S_INSERT,S_UPDATE,S_DELETE FROM RELATIONS WHERE RELATIONID=2"), "0|0|101");
    EXPECT_EQ(Query(fx_.Config(), "SELECT S_INSERT,S_UPDATE,S_DELETE,S_ERROR,S_CONFLICT FROM SCHEMATA"), "1|2|2|0|0");

    EXPECT_EQ(statusCounts, (std::vector<uint32_t>{1, 6, 12}));

    // A second run finds nothing to do. Two actions that walk the source
    // count its rows once in the TOTAL line; the status counts every walk.
    SetActions(1, "13", 2);
    statusCounts.clear();
    Sync();
    EXPECT_EQ(TargetRows(), SourceRows());
    EXPECT_EQ(ReplTexts().back(), "TOTAL: 5, D:0, U:0, I: 0");
    EXPECT_EQ(statusCounts, (std::vector<uint32_t>{0, 5, 10}));
    EXPECT_EQ(Query(fx_.Config(), "SELECT S_INSERT,S_UPDATE,S_DELETE FROM RELATIONS WHERE RELATIONID=1"), "0|0|0");
    EXPECT_EQ(Query(fx_.Config(), "SELECT S_INSERT,S_UPDATE,S_DELETE FROM RELATIONS WHERE RELATIONID=2"), "0|0|101");
}

TEST_F(SynchronizeTest, DatabaseErrorOfARowIsCountedAndTheWalkGoesOn) {
    Exec(*test::ConnectAdmin(fx_.TargetAName()), "ALTER TABLE T1 ADD CONSTRAINT CK_T1_NAME CHECK (NAME<>'c')");
    SetActions(1, "3");
    Sync();
    EXPECT_EQ(TargetRows(), (std::vector<std::string>{"1|a|x|1.50|s1", "2|b||2.00|s2", "3|C|<null>|3.00|t3",
                                                      "4|d|y|4.00|s4", "5|e|z|5.00|s5", "6|f|w|6.00|s6"}));
    const std::vector<std::string> errors = DbLogLines("Database error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("3||Database error \"", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("CK_T1_NAME"), std::string::npos) << errors[0];
    const std::string label = "\", \"T1\":\"ID\"='3'";
    ASSERT_GT(errors[0].size(), label.size());
    EXPECT_EQ(errors[0].substr(errors[0].size() - label.size()), label);
    EXPECT_EQ(ReplTexts().back(), "TOTAL: 5, D:0, U:1, I: 1");
    // Database errors are the conflict column of the statistics.
    EXPECT_EQ(Query(fx_.Config(), "SELECT S_INSERT,S_UPDATE,S_ERROR,S_CONFLICT FROM RELATIONS WHERE RELATIONID=1"),
              "1|1|0|1");
}

TEST_F(SynchronizeTest, RefusalsAndFailingRelationsAreLoggedAndSkipped) {
    Exec(fx_.Config(), "UPDATE RELATIONS SET TARGETTYPE='P' WHERE RELATIONID=2");
    SetActions(2, "3", 1);
    SetActions(1, "2", 2);
    Sync();
    const std::vector<std::string> refused = DbLogLines("Cannot synchronize");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], "3||Cannot synchronize to stored procedure \"T2\"");
    // The next relation still runs.
    EXPECT_EQ(TargetRows().size(), 6u);
    EXPECT_EQ(ReplTexts().back(), "TOTAL: 5, D:0, U:0, I: 1");

    // Called directly, the refusal has code 2; an action without flag 1 or 2
    // does not look at the relation at all.
    std::string name, prefix;
    auto target = fx_.Replicator().CreateTargetDatabase(1, 1, "DBID", ReplRunFixture::kTargetA, name, prefix);
    ASSERT_TRUE(target);
    auto source = test::ConnectAdmin(fx_.SourceName());
    TSyncRecord sync;
    sync.SchemaId = 1;
    sync.GroupId = 1;
    sync.RelationId = 2;
    sync.RelationName = "T2";
    TSyncCounters counters;
    sync.Action.Action = kSyncLogOnly | kSyncWalkTarget;
    target->SynchronizeRelation(sync, *source, counters);
    sync.Action.Action = kSyncUpdate;
    try {
        target->SynchronizeRelation(sync, *source, counters);
        ADD_FAILURE() << "no refusal";
    } catch (const EMirrovanError& e) {
        EXPECT_EQ(e.Code(), 2);
        EXPECT_STREQ(e.what(), "Cannot synchronize to stored procedure \"T2\"");
    }
    EXPECT_EQ(counters.Walked, 0);

    // A relation without key fields and a condition that is no SQL fail
    // alone; the relation after them still runs.
    Exec(fx_.Config(), "UPDATE RELATIONS SET TARGETTYPE='T', SYNCACTIONS='1' WHERE RELATIONID=2");
    Exec(fx_.Config(), "UPDATE FIELDS SET FIELDTYPE=3 WHERE RELATIONID=2");
    SetActions(1, "3;WHERE:SRC=Bad\nBad=NO SUCH COLUMN", 2);
    Exec(fx_.Config(),
         "INSERT INTO RELATIONS (SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME,SYNCACTIONS,"
         "SYNCORDER) SELECT SCHEMAID,GROUPID,3,RELATIONNAME,TARGETNAME,'1',3 FROM RELATIONS "
         "WHERE RELATIONID=1");
    Exec(fx_.Config(),
         "INSERT INTO FIELDS (SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME,"
         "OPTIONS) SELECT SCHEMAID,GROUPID,3,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME,OPTIONS FROM "
         "FIELDS WHERE RELATIONID=1");
    fx_.Replicator().ClearCache();
    Sync();
    // One error line each: the relation without a key, the bad condition.
    const std::vector<std::string> errors = ChannelLines(3);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "3||No primary key for \"T2\"");
    EXPECT_NE(errors[1].find("Token unknown"), std::string::npos) << errors[1];
    EXPECT_EQ(ReplTexts().back(), "TOTAL: 5, D:0, U:2, I: 0");

    // A schema of another type is refused before anything runs.
    Exec(fx_.Config(), "UPDATE SCHEMATA SET SCHEMATYPE=1");
    try {
        Sync();
        ADD_FAILURE() << "no refusal";
    } catch (const EMirrovanError& e) {
        EXPECT_STREQ(e.what(), "Schema 1 is not replication type");
    }
}

TEST_F(SynchronizeTest, AFailingActionLeavesTheLaterActionsOfItsRelationRunning) {
    // Action 0 fails on its condition; actions 1 and 2 (in passes 1 and 2)
    // still insert the missing row and delete the surplus one.
    SetActions(1, "1;WHERE:SRC=Bad\n2\n6\nBad=NO SUCH COLUMN", 1);
    Sync();
    const std::vector<std::string> errors = ChannelLines(3);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Token unknown"), std::string::npos) << errors[0];
    EXPECT_EQ(TargetRows(), (std::vector<std::string>{"1|a|x|1.50|s1", "2|b|<null>|2.00|s2", "3|C|<null>|3.00|t3",
                                                      "4|d|y|4.00|s4", "5|e|z|5.00|s5"}));
    EXPECT_EQ(ReplTexts().back(), "TOTAL: 11, D:1, U:0, I: 1");
}

TEST_F(SynchronizeTest, ScriptTargetGetsTheSourceRowsAsInserts) {
    SetActions(1, "2;WHERE:SRC=Some\nSome=ID IN (1, 2, 4)", 1);
    SetActions(2, "3", 2);
    Exec(*test::ConnectAdmin(fx_.SourceName()), "INSERT INTO T2 VALUES ('b''q', NULL)");
    Sync({ReplRunFixture::kScript});
    EXPECT_EQ(fx_.ScriptText(),
              "INSERT INTO \"T1\"(\"ID\",\"NAME\",\"NOTE\",\"QTY\",\"FIXED\") VALUES ('1','a','x','1.50','s1');\r\n"
              "INSERT INTO \"T1\"(\"ID\",\"NAME\",\"NOTE\",\"QTY\",\"FIXED\") VALUES ('2','b','','2.00','s2');\r\n"
              "INSERT INTO \"T1\"(\"ID\",\"NAME\",\"NOTE\",\"QTY\",\"FIXED\") VALUES ('4','d','y','4.00','s4');\r\n"
              // key fields first, each value under its own column
              "INSERT INTO \"T2\"(\"K\",\"V\") VALUES ('b''q',NULL);\r\n");
    EXPECT_EQ(ReplTexts().back(), "TOTAL: 4, D:0, U:0, I: 4");

    // Log-only: the statements go to ReplLog; walking the target or an
    // action without flag 2 writes nothing.
    const std::string before = fx_.ScriptText();
    SetActions(1, "A;WHERE:SRC=One\nOne=ID=5");
    SetActions(2, "61");
    Sync({ReplRunFixture::kScript});
    EXPECT_EQ(fx_.ScriptText(), before);
    const std::vector<std::string> log = ReplTexts();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "INSERT INTO \"T1\"(\"ID\",\"NAME\",\"NOTE\",\"QTY\",\"FIXED\") VALUES "
                        "('5','e','z','5.00','s5');"),
              log.end());
    EXPECT_EQ(log.back(), "TOTAL: 1, D:0, U:0, I: 0");

    // A target that cannot be connected is logged and skipped; the targets
    // after it still run (A, then B, then the script).
    Exec(fx_.Config(), "UPDATE DATABASES SET FILENAME='localhost:/nonexistent/mirro.fdb' WHERE DBID=3");
    SetActions(1, "2;WHERE:SRC=One\nOne=ID=5", 1);
    SetActions(2, "");
    Sync({});
    const std::vector<std::string> errors = ChannelLines(3);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("nonexistent"), std::string::npos) << errors[0];
    EXPECT_EQ(fx_.ScriptText(), before +
                                    "INSERT INTO \"T1\"(\"ID\",\"NAME\",\"NOTE\",\"QTY\",\"FIXED\") VALUES "
                                    "('5','e','z','5.00','s5');\r\n");
    EXPECT_EQ(ReplTexts().back(), "TOTAL: 2, D:0, U:0, I: 1");
}

}  // namespace
}  // namespace mirro
