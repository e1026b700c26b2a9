// Installing the relation triggers through mirroinst as a process: what an
// ordinary user may still do after a failing install, relation conditions
// that use the library and the ENVIRONMENT table, relation names that are
// awkward for the trigger names, and relations wider than one trigger can
// log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Format.h"
#include "tests/programs/admin/InstallFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::Rows;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string KeyedTable(const std::string& name) {
    return "CREATE TABLE \"" + name + "\" (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))";
}
const std::vector<std::pair<std::string, int>> kKeyedFields = {{"ID", 1}, {"A", 2}};

// The log rows of the source as "relation id:operation:new key".
std::vector<std::string> LogRows(TIBDatabase& db) {
    return Rows(db,
                "SELECT RELATIONID||':'||TRIM(REPLTYPE)||':'||COALESCE(NEWPKEY,OLDPKEY) FROM \"REPL$LOG\" "
                "ORDER BY SEQID");
}

TEST(MirroinstInstall, AFailingInstallKeepsEarlierRelationsWritable) {
    test::InstallFixture fx;
    fx.AddTable(1, "GOOD", KeyedTable("GOOD"), kKeyedFields);
    fx.AddTable(2, "BAD", KeyedTable("BAD"), kKeyedFields);
    test::RunResult r = fx.Inst({"CREATESYSTEMOBJ", "/S:1"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(fx.Inst({"DROPTRIGGERS", "/S:1"}).exitCode, 0);

    const std::string condition = "IF (NEW.NO_SUCH_COLUMN = 1) THEN VAR$COND = 0;";
    fx.SetCondition(2, condition);
    r = fx.Inst({"CREATESYSTEMOBJ", "/S:1"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The error names the relation, its trigger and its condition.
    EXPECT_TRUE(Contains(r.output, "of relation \"BAD\"")) << r.output;
    EXPECT_TRUE(Contains(r.output, "TG_I_REPL$BAD_1_1_2")) << r.output;
    EXPECT_TRUE(Contains(r.output, condition)) << r.output;
    EXPECT_TRUE(Contains(r.output, "NO_SUCH_COLUMN")) << r.output;

    // The relation installed before the failure logs the ordinary user's
    // changes; the failed one has no trigger and takes changes unlogged.
    {
        auto user = fx.User();
        Exec(*user, "INSERT INTO GOOD VALUES (1, 'a')");
        Exec(*user, "UPDATE GOOD SET A='b' WHERE ID=1");
        Exec(*user, "INSERT INTO BAD VALUES (1, 'a')");
    }
    auto source = fx.Source();
    EXPECT_EQ(LogRows(*source), (std::vector<std::string>{"1:I:1", "1:U:1"}));
    EXPECT_EQ(Query(*source, "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$RELATION_NAME='BAD'"), "0");
}

TEST(MirroinstInstall, ConditionsMayUseTheLibraryAndTheEnvironmentTable) {
    test::InstallFixture fx;
    // Only odd ids are logged.
    fx.AddTable(1, "ODD", KeyedTable("ODD"), kKeyedFields,
                "IF (\"REPL$BIT_AND\"({#CXN#}.ID, 1) = 0) THEN VAR$COND = 0;");
    // Logged while the environment value SKIP is not "Y".
    fx.AddTable(2, "ENV", KeyedTable("ENV"), kKeyedFields,
                "IF (EXISTS (SELECT 1 FROM \"REPL$ENVIRONMENT\" WHERE NAME='SKIP' AND VAL='Y')) THEN VAR$COND = 0;");
    // Logged only while the snapshot table has rows.
    fx.AddTable(3, "SNAP", KeyedTable("SNAP"), kKeyedFields,
                "IF (NOT EXISTS (SELECT 1 FROM \"REPL$SNAPSHOT\")) THEN VAR$COND = 0;");
    const test::RunResult r = fx.Inst({"CREATESYSTEMOBJ", "/S:1"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    {
        auto user = fx.User();
        for (int id : {1, 2, 3}) Exec(*user, Format("INSERT INTO ODD VALUES ({}, 'x')", id));
        Exec(*user, "INSERT INTO ENV VALUES (1, 'x')");
        Exec(*fx.Source(), "INSERT INTO \"REPL$ENVIRONMENT\" (NAME, VAL) VALUES ('SKIP', 'Y')");
        Exec(*user, "INSERT INTO ENV VALUES (2, 'x')");
        Exec(*user, "INSERT INTO SNAP VALUES (1, 'x')");
        Exec(*user, "DELETE FROM ODD WHERE ID=3");
    }
    auto source = fx.Source();
    EXPECT_EQ(LogRows(*source), (std::vector<std::string>{"1:I:1", "1:I:3", "2:I:1", "3:I:1", "1:D:3"}));
    // Nothing of the replication objects is granted to PUBLIC.
    EXPECT_EQ(Query(*source,
                    "SELECT COUNT(*) FROM RDB$USER_PRIVILEGES WHERE RDB$USER='PUBLIC' AND "
                    "RDB$RELATION_NAME STARTING WITH 'REPL$'"),
              "0");
}

// A logged text column longer than the logging function takes is refused
// before anything is created; the longest one that fits is logged whole.
TEST(MirroinstInstall, TextColumnsTooLongToLogAreRefusedBeforeAnyDdl) {
    {
        test::InstallFixture fx("WIN1252");
        fx.AddTable(1, "WIDE", "CREATE TABLE WIDE (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(32766))",
                    {{"ID", 1}, {"C", 2}});
        for (const int length : {32766, 32767}) {
            if (length == 32767) Exec(*fx.Source(), "ALTER TABLE WIDE ALTER C TYPE CHAR(32767)");
            const test::RunResult r = fx.Inst({"CREATESYSTEMOBJ", "/S:1"});
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_TRUE(Contains(r.output, Format("Field \"WIDE\".\"C\" holds up to {} bytes; a logged text "
                                                  "value may have at most 32765 bytes",
                                                  length)))
                << r.output;
            EXPECT_EQ(Query(*fx.Source(),
                            "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING "
                            "WITH 'REPL$'"),
                      "0");
        }
    }
    test::InstallFixture fx("WIN1252");
    fx.AddTable(1, "WIDE", "CREATE TABLE WIDE (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(32765))", {{"ID", 1}, {"C", 2}});
    const test::RunResult r = fx.Inst({"CREATESYSTEMOBJ", "/S:1"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Exec(*fx.User(), "INSERT INTO WIDE VALUES (1, '" + std::string(32765, 'x') + "')");
    EXPECT_EQ(Query(*fx.Source(),
                    "SELECT CHAR_LENGTH(DATA_S) FROM \"REPL$FIELD2\"(1, (SELECT MAX(SEQID) FROM "
                    "\"REPL$LOG\"), NULL, NULL) WHERE FIELDID=2"),
              "32765");
}

// Relation names that are awkward for the trigger names, installed, logged,
// replicated to the target and dropped again.
TEST(MirroinstInstall, AwkwardRelationNamesAreInstalledReplicatedAndDropped) {
    const std::string ae = "\xC3\x84";
    struct Case {
        std::string relation;
        std::string insertTrigger;  // expected name of its insert trigger
    };
    const std::vector<Case> cases = {
        {"a" + ae + ae + ae + ae + ae + ae, "TG_I_REPL$a" + ae + ae + ae + ae + ae + ae + "_1_1_1"},
        {ae + ae + ae + ae + ae + ae + ae + ae + ae + ae, "TG_I_REPL$" + ae + ae + ae + ae + ae + ae + ae + "_1_1_2"},
        {"EXACTLY10C", "TG_I_REPL$EXACTLY10C_1_1_3"},
        {"CUSTOMER_ADDRESSES", "TG_I_REPL$CUSTOMER_A_1_1_4"},
        {"CUSTOMER_ACCOUNTS", "TG_I_REPL$CUSTOMER_A_1_1_5"},
        // a long relation id leaves room for eight characters of the name
        {"CUSTOMER_ARCHIVE", "TG_I_REPL$CUSTOMER_1_1_12345678"},
    };
    test::InstallFixture fx;
    for (size_t i = 0; i < cases.size(); ++i)
        fx.AddTable(i + 1 < cases.size() ? static_cast<int>(i + 1) : 12345678, cases[i].relation,
                    KeyedTable(cases[i].relation), kKeyedFields);
    // A disabled relation with a long multi-byte name and no table: dropping
    // the triggers still works out its trigger names.
    fx.Config().Exec(
        Format("INSERT INTO {} (SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,DISABLED) VALUES "
               "(1,1,99,'{}','Y')",
               fx.Config().Table("RELATIONS"), "b" + ae + ae + ae + ae + ae + ae + ae + ae + ae + ae));
    test::RunResult r = fx.Inst({"CREATESYSTEMOBJ", "/S:1"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = fx.Inst({"CREATESYSTEMOBJ", "/S:1", "/G:1", "/B:2"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    {
        auto source = fx.Source();
        for (const Case& c : cases)
            EXPECT_EQ(Query(*source, "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME='" +
                                         c.insertTrigger + "'"),
                      c.relation);
    }
    {
        auto user = fx.User();
        for (const Case& c : cases) {
            const std::string table = test::InstallFixture::QuotedName(c.relation);
            Exec(*user, "INSERT INTO " + table + " VALUES (1, 'a')");
            Exec(*user, "INSERT INTO " + table + " VALUES (2, 'b')");
            Exec(*user, "UPDATE " + table + " SET A='c' WHERE ID=1");
            Exec(*user, "DELETE FROM " + table + " WHERE ID=2");
        }
    }
    EXPECT_EQ(Query(*fx.Source(), "SELECT COUNT(*) FROM \"REPL$LOG\""), Format("{}", 4 * cases.size()));
    r = fx.Replicator({"onl", "/S:1"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    {
        auto target = fx.Target();
        for (const Case& c : cases)
            EXPECT_EQ(Rows(*target, "SELECT ID, A FROM " + test::InstallFixture::QuotedName(c.relation)),
                      std::vector<std::string>{"1|c"})
                << c.relation;
        EXPECT_EQ(Query(*fx.Source(), "SELECT COUNT(*) FROM \"REPL$LOG\""), "0");
    }
    r = fx.Inst({"DROPTRIGGERS", "/S:1"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Query(*fx.Source(),
                    "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME STARTING WITH 'TG_' "
                    "AND RDB$RELATION_NAME NOT STARTING WITH 'REPL$'"),
              "0");
    r = fx.Inst({"DROPSYSTEMOBJ", "/S:1"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Query(*fx.Source(), "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING WITH 'REPL$'"),
              "0");
}

// A relation of 200 logged columns passes the server's 256 contexts of one
// trigger: its work is split into part triggers; the relation is installed,
// every change arrives, and the parts go with the triggers. A wide relation
// whose part triggers' names would pass the server's length is refused
// before any DDL.
TEST(MirroinstInstall, ARelationOf200LoggedColumnsIsInstalledReplicatedAndDropped) {
    test::InstallFixture fx;
    std::string create = "CREATE TABLE WIDE (ID INTEGER NOT NULL PRIMARY KEY";
    std::vector<std::pair<std::string, int>> fields{{"ID", 1}};
    for (int i = 1; i <= 200; ++i) {
        create += Format(", F{} {}", i, i % 2 == 0 ? "INTEGER" : "VARCHAR(12)");
        fields.emplace_back(Format("F{}", i), 2);
    }
    fx.AddTable(1, "WIDE", create + ")", fields);
    fx.AddTable(12345678, "WIDE_ARCHIVE", "CREATE TABLE WIDE_ARCHIVE (ID INTEGER NOT NULL PRIMARY KEY, F1 INTEGER)",
                {{"ID", 1}});
    for (int i = 1; i <= 200; ++i)
        fx.Config().Exec(
            Format("INSERT INTO {} (SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME) "
                   "VALUES (1,1,12345678,{},'ID',2,'ID')",
                   fx.Config().Table("FIELDS"), i + 1));
    test::RunResult r = fx.Inst({"CREATESYSTEMOBJ", "/S:1"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(Contains(r.output,
                         "Relation \"WIDE_ARCHIVE\" needs 2 INSERT triggers for its 200 logged fields (a "
                         "trigger holds at most 256 contexts); the name \"TG_I_REPL$WIDE_ARC_1_1_12345678_2\""))
        << r.output;
    EXPECT_EQ(Query(*fx.Source(), "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING WITH 'REPL$'"),
              "0");

    fx.Config().Exec(Format("UPDATE {} SET DISABLED='Y' WHERE RELATIONID=12345678", fx.Config().Table("RELATIONS")));
    r = fx.Inst({"CREATESYSTEMOBJ", "/S:1"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = fx.Inst({"CREATESYSTEMOBJ", "/S:1", "/G:1", "/B:2"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Two contexts a field in the insert and delete triggers, four in the
    // update trigger: 100 fields a part, 50 in the update trigger's parts.
    EXPECT_EQ(Rows(*fx.Source(),
                   "SELECT TRIM(RDB$TRIGGER_NAME)||':'||RDB$TRIGGER_SEQUENCE FROM RDB$TRIGGERS WHERE "
                   "RDB$RELATION_NAME='WIDE' ORDER BY RDB$TRIGGER_NAME"),
              (std::vector<std::string>{"TG_D_REPL$WIDE_1_1_1:32766", "TG_D_REPL$WIDE_1_1_1_2:32767",
                                        "TG_I_REPL$WIDE_1_1_1:32766", "TG_I_REPL$WIDE_1_1_1_2:32767",
                                        "TG_U_REPL$WIDE_1_1_1:32766", "TG_U_REPL$WIDE_1_1_1_2:32767",
                                        "TG_U_REPL$WIDE_1_1_1_3:32767", "TG_U_REPL$WIDE_1_1_1_4:32767"}));
    auto values = [](int row) {
        std::string sets;
        for (int i = 1; i <= 200; ++i)
            sets += Format("{}F{}={}", i == 1 ? "" : ",", i,
                           i % 2 == 0 ? Format("{}", row * 1000 + i) : Format("'r{}c{}'", row, i));
        return sets;
    };
    {
        auto user = fx.User();
        Exec(*user, "INSERT INTO WIDE (ID) VALUES (1)");
        Exec(*user, "UPDATE WIDE SET " + values(1) + " WHERE ID=1");
        Exec(*user, "INSERT INTO WIDE (ID, F1, F200) VALUES (2, 'two', 2)");
        Exec(*user, "UPDATE WIDE SET " + values(3) + " WHERE ID=1");
        Exec(*user, "DELETE FROM WIDE WHERE ID=2");
    }
    // Every field's new value of the update, stored by its part.
    EXPECT_EQ(Query(*fx.Source(),
                    "SELECT COUNT(*) FROM \"REPL$FIELD\" F JOIN \"REPL$LOG\" L ON "
                    "L.SEQID=F.SEQID WHERE L.REPLTYPE='U' AND F.MODE='N'"),
              "400");
    r = fx.Replicator({"onl", "/S:1"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string all = "SELECT * FROM WIDE ORDER BY ID";
    EXPECT_EQ(Rows(*fx.Target(), all), Rows(*fx.Source(), all));
    EXPECT_EQ(Rows(*fx.Target(), "SELECT ID, F1, F200 FROM WIDE"), std::vector<std::string>{"1|r3c1|3200"});
    EXPECT_EQ(Query(*fx.Source(), "SELECT COUNT(*) FROM \"REPL$LOG\""), "0");

    r = fx.Inst({"DROPTRIGGERS", "/S:1"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Query(*fx.Source(), "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$RELATION_NAME='WIDE'"), "0");
    r = fx.Inst({"DROPSYSTEMOBJ", "/S:1"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Query(*fx.Source(), "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING WITH 'REPL$'"),
              "0");
}

}  // namespace
}  // namespace mirro
