// Object tests, creating and dropping objects by kind, dependents and column
// types, in dialect 3 and dialect 1 databases.
#include <gtest/gtest.h>

#include <string>

#include "base/StrUtils.h"
#include "engine/MirrovanError.h"
#include "engine/ObjectKinds.h"
#include "tests/admin/ConfigTestUtil.h"

namespace mirro::test {
namespace {

// An open throw-away database with a replicator that logs into memory. The member order counts: db
// takes its name from file, and on destruction the replicator goes before the log it points to,
// and the connection before the database file. BASE_T is the table that the triggers, indexes and
// column tests work on.
struct Connected {
    explicit Connected(int dialect) : file(dialect), db(file.Name()) {
        SetLogin(db);
        db.Open();
        m.DBLog = &log;
        m.LogVerbose = true;
        Exec(db, "CREATE TABLE BASE_T (A INTEGER, B VARCHAR(10), C BLOB SUB_TYPE TEXT, D TIMESTAMP)");
    }
    TempDatabase file;
    TIBDatabase db;
    LineLogger log;
    TMirrovan m;
};

// One kind of object to create. The word is what the log lines show, and the body is the text that
// follows the name in the CREATE statement; it stays empty for generators and roles.
struct KindCase {
    int kind;
    const char* word;
    const char* name;
    const char* body;
};

// For a dialect 3 database the names keep their case; dialect 1 folds them.
const KindCase kKinds[] = {
    {kObjTable, "TABLE", "New_T", "(X INTEGER)"},
    {kObjProcedure, "PROCEDURE", "New_P", "AS BEGIN END"},
    {kObjTrigger, "TRIGGER", "New_Tg", "FOR BASE_T ACTIVE BEFORE INSERT POSITION 0 AS BEGIN NEW.A = 1; END"},
    {kObjExternalFunction, "EXTERNAL FUNCTION", "New_F",
     "CSTRING(10) RETURNS INTEGER BY VALUE ENTRY_POINT 'nothing' MODULE_NAME 'nothing'"},
    {kObjGenerator, "GENERATOR", "New_G", ""},
    {kObjRole, "ROLE", "New_R", ""},
};

// Takes each kind through the same cycle: missing, created, found, created again without effect,
// dropped, dropped again without effect. Names in mixed case bring out the difference between the
// dialects.
void CreateTestDrop(int dialect) {
    Connected c(dialect);
    for (const KindCase& k : kKinds) {
        SCOPED_TRACE(k.word);
        c.log.Lines.clear();
        EXPECT_FALSE(c.m.ObjectExists(c.db, k.kind, k.name));
        EXPECT_TRUE(c.m.CreateObject(c.db, k.kind, k.name, k.body));
        EXPECT_TRUE(c.m.ObjectExists(c.db, k.kind, k.name));
        EXPECT_EQ(c.m.ObjectExists(c.db, k.kind, "new_x"), false);
        // The stored name: dialect 1 upper-cases it.
        std::string stored = dialect == 1 ? UpperCase(k.name) : k.name;
        // Trailing blanks do not count, so a name read from a blank-padded system column can be
        // passed on as it is.
        EXPECT_TRUE(c.m.ObjectExists(c.db, k.kind, stored + "  "));
        // Dialect 1 folds the lower-case name to the stored upper-case one and finds the object;
        // dialect 3 compares the case and does not.
        EXPECT_EQ(c.m.ObjectExists(c.db, k.kind, LowerCase(k.name)), dialect == 1);
        EXPECT_FALSE(c.m.CreateObject(c.db, k.kind, k.name, k.body));  // present: nothing happens
        c.m.DropObject(c.db, k.kind, k.name, false);
        EXPECT_FALSE(c.m.ObjectExists(c.db, k.kind, k.name));
        c.m.DropObject(c.db, k.kind, k.name, true);  // missing: nothing happens, no reconnect
        EXPECT_TRUE(c.db.Connected());
        // Exactly two lines: the second create and the second drop found nothing to do and so
        // logged nothing.
        EXPECT_EQ(c.log.Lines,
                  (std::vector<std::string>{"0||Creating " + std::string(k.word) + " \"" + k.name + "\"",
                                            "0||Dropping " + std::string(k.word) + " \"" + k.name + "\""}));
    }
    // BASE_T exists, so the false answers come from the kind. An unknown kind is merely not found
    // by the test, whereas creating or dropping it is an error.
    EXPECT_FALSE(c.m.ObjectExists(c.db, 6, "BASE_T"));
    EXPECT_FALSE(c.m.ObjectExists(c.db, -1, "BASE_T"));
    EXPECT_TRUE(c.m.ObjectExists(c.db, kObjTable, "BASE_T"));
    EXPECT_THROW(c.m.CreateObject(c.db, 6, "X", ""), EMirrovanError);
    EXPECT_THROW(c.m.DropObject(c.db, 6, "BASE_T", false), EMirrovanError);
}

TEST(ObjectDDL, CreateTestDropEveryKindDialect3) { CreateTestDrop(3); }
TEST(ObjectDDL, CreateTestDropEveryKindDialect1) { CreateTestDrop(1); }

// In dialect 1 double quotes do not delimit identifiers, so a name can only stand bare in the
// statement. One with blanks, punctuation or a leading digit would change the statement's meaning
// and must be refused.
TEST(ObjectDDL, DialectOneRefusesNamesThatAreNoIdentifiers) {
    Connected c(1);
    for (const char* name : {"X (A INTEGER); DROP TABLE BASE_T", "A B", "1X", "\"Q\""}) {
        EXPECT_THROW(c.m.CreateObject(c.db, kObjTable, name, "(A INTEGER)"), EMirrovanError) << name;
    }
    // The first name carries a second statement that would drop this table.
    EXPECT_TRUE(c.m.RelationExists(c.db, "BASE_T"));
}

TEST(ObjectDDL, DialectThreeQuotesAnyName) {
    Connected c(3);
    // The double quotes have to be doubled where the name is an identifier, and the single quotes
    // must survive where it is compared as a value in the system tables. The checks below go
    // through both uses.
    const std::string name = "odd \"name\"; with 'quotes'";
    EXPECT_TRUE(c.m.CreateObject(c.db, kObjTable, name, "(A INTEGER)"));
    EXPECT_TRUE(c.m.RelationExists(c.db, name));
    EXPECT_TRUE(c.m.FieldExists(c.db, name, "A"));
    c.m.DropObject(c.db, kObjTable, name, false);
    EXPECT_FALSE(c.m.RelationExists(c.db, name));
    EXPECT_TRUE(c.m.RelationExists(c.db, "BASE_T"));
}

TEST(ObjectDDL, OwnTriggersDoNotBlockADropOtherDependentsDo) {
    Connected c(3);
    Exec(c.db, "CREATE TABLE REPL$LOG (SEQID INTEGER)");
    Exec(c.db, "CREATE TRIGGER TG_I_REPL$LOG_SEQID FOR REPL$LOG BEFORE INSERT AS BEGIN NEW.SEQID = 1; END");
    // The trigger's name is built from TG_I_, the table name and a suffix, which marks it as the
    // table's own. It disappears with the table and does not count as a dependent.
    EXPECT_FALSE(c.m.HasDependents(c.db, "REPL$LOG"));
    Exec(c.db, "CREATE PROCEDURE REPL$READ RETURNS (S INTEGER) AS BEGIN SELECT MAX(SEQID) FROM REPL$LOG INTO :S; END");
    EXPECT_TRUE(c.m.HasDependents(c.db, "REPL$LOG"));

    c.log.Lines.clear();
    // With the procedure still reading the table, the drop is logged and then given up without an
    // exception. The table stays, and the connection is open afterwards although the last argument
    // is true.
    c.m.DropObject(c.db, kObjTable, "REPL$LOG", true);
    EXPECT_TRUE(c.db.Connected());
    EXPECT_TRUE(c.m.RelationExists(c.db, "REPL$LOG"));
    EXPECT_EQ(c.log.Lines, (std::vector<std::string>{"0||Dropping TABLE \"REPL$LOG\"",
                                                     "0||An object is depending on \"REPL$LOG\""}));

    // The procedure has to go first; after that nothing blocks the table, and its trigger is
    // dropped along with it.
    c.m.DropObject(c.db, kObjProcedure, "REPL$READ", false);
    c.m.DropObject(c.db, kObjTable, "REPL$LOG", false);
    EXPECT_FALSE(c.m.RelationExists(c.db, "REPL$LOG"));
    EXPECT_FALSE(c.m.TriggerExists(c.db, "TG_I_REPL$LOG_SEQID"));
}

TEST(ObjectDDL, DependentPatternTakesNamesLiterally) {
    Connected c(3);
    // "_" in the name must not match any character: a trigger on A_B whose
    // name merely looks like another table's own trigger is a dependent.
    Exec(c.db, "CREATE TABLE A_B (X INTEGER)");
    // Taken as a pattern, TG_I_A_B_ would match TG_I_AXB_1, because "_" stands for any one
    // character. The trigger would then pass for the table's own and the dependent be missed.
    Exec(c.db, "CREATE TRIGGER TG_I_AXB_1 FOR A_B BEFORE INSERT AS BEGIN NEW.X = 1; END");
    EXPECT_TRUE(c.m.HasDependents(c.db, "A_B"));
    Exec(c.db, "DROP TRIGGER TG_I_AXB_1");
    Exec(c.db, "CREATE TRIGGER TG_I_A_B_1 FOR A_B BEFORE INSERT AS BEGIN NEW.X = 1; END");
    EXPECT_FALSE(c.m.HasDependents(c.db, "A_B"));
    // "%" likewise.
    Exec(c.db, "CREATE TABLE \"P%\" (X INTEGER)");
    // An unescaped "%" would match the Q, and this trigger too would pass for the table's own.
    Exec(c.db, "CREATE TRIGGER TG_I_PQ_1 FOR \"P%\" BEFORE INSERT AS BEGIN NEW.X = 1; END");
    EXPECT_TRUE(c.m.HasDependents(c.db, "P%"));
}

TEST(ObjectDDL, ObjectTestsByName) {
    Connected c(3);
    Exec(c.db, "CREATE INDEX IX_BASE_A ON BASE_T (A)");
    EXPECT_TRUE(c.m.IndexExists(c.db, "IX_BASE_A"));
    EXPECT_FALSE(c.m.IndexExists(c.db, "IX_BASE_B"));
    EXPECT_TRUE(c.m.FieldExists(c.db, "BASE_T", "A"));
    EXPECT_FALSE(c.m.FieldExists(c.db, "base_t", "a"));  // dialect 3: case kept
    EXPECT_FALSE(c.m.FieldExists(c.db, "BASE_T", "Z"));
    // The quote must be treated as part of the name. If it ended the string in the query, the
    // statement would fail instead of finding nothing.
    EXPECT_FALSE(c.m.FieldExists(c.db, "BASE_T'", "A'"));

    Connected d(1);
    EXPECT_TRUE(d.m.FieldExists(d.db, "base_t", "a"));  // dialect 1: folded
}

TEST(ObjectDDL, FieldTypes) {
    Connected c(3);
    struct Case {
        const char* field;
        const char* type;
        int32_t length;
    };
    // The lengths are those of the stored field: 4 bytes for an INTEGER, 10 for the VARCHAR(10)
    // and 8 for a TIMESTAMP. For the blob, 8 is the size of its id, not of its content.
    for (Case k : {Case{"A", "LONG", 4}, Case{"B", "VARYING", 10}, Case{"C", "BLOB", 8}, Case{"D", "TIMESTAMP", 8}}) {
        std::string type;
        int32_t length = 0, subType = 0;
        ASSERT_TRUE(c.m.GetFieldType(c.db, "BASE_T", k.field, type, length, subType)) << k.field;
        EXPECT_EQ(type, k.type);
        EXPECT_EQ(length, k.length);
        EXPECT_EQ(c.m.GetFieldLength(c.db, "BASE_T", k.field), k.length);
        std::string stored = Query(c.db, std::string("SELECT F.RDB$FIELD_SUB_TYPE FROM RDB$RELATION_FIELDS RF JOIN "
                                                     "RDB$FIELDS F ON F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE WHERE "
                                                     "RF.RDB$RELATION_NAME='BASE_T' AND RF.RDB$FIELD_NAME='") +
                                             k.field + "'");
        // A null sub type in the system table is reported as -1, which keeps it apart from the
        // real sub type 0.
        EXPECT_EQ(subType, stored == "<null>" ? -1 : std::stoi(stored)) << k.field;
    }
    std::string type = "unchanged";
    int32_t length = 7, subType = 7;
    // For a missing field the result is false and the output arguments keep what they held, as the
    // preset values show.
    EXPECT_FALSE(c.m.GetFieldType(c.db, "BASE_T", "Z", type, length, subType));
    EXPECT_EQ(type, "unchanged");
    EXPECT_EQ(length, 7);
    EXPECT_FALSE(c.m.GetFieldType(c.db, "base_t", "A", type, length, subType));  // names as stored
    // GetFieldLength has no separate success flag, so -1 stands for a missing field.
    EXPECT_EQ(c.m.GetFieldLength(c.db, "BASE_T", "Z"), -1);
}

}  // namespace
}  // namespace mirro::test
