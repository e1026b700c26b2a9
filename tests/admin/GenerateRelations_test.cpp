// Generating RELATIONS and FIELDS rows from a source database's metadata.
#include <gtest/gtest.h>

#include "engine/MirrovanError.h"
#include "tests/admin/MaintFixture.h"
#include "tests/support/Isql.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;

// Runs GenerateRelations against a source database holding one table of each kind that matters,
// then reads the RELATIONS and FIELDS rows back as text. SetUp extends the base fixture, which has
// to run first because it provides the configuration connection and the source. The helpers fold
// rows into one ordered string, so a test compares ids, names, types and target names in a single
// step. Together the tests cover a first and a repeated run, refusal before any write, rollback in
// mid-run, and names that need quoting.
class GenerateRelations : public test::MaintFixture {
protected:
    void SetUp() override {
        MaintFixture::SetUp();
        // A prefix with "_", which a LIKE pattern would take as a wildcard.
        Exec(*cfg, "UPDATE DATABASES SET OBJPREFIX='RP_' WHERE DBID=1");
        // RP_LOG starts with the object prefix and must be left out, while RPXNOTES differs from
        // it only in the third character and must be taken. The view, the temporary table and the
        // external table must be left out too.
        test::RunIsql(source.Name(), R"SQL(
CREATE TABLE CUSTOMERS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(30));
CREATE TABLE ORDERS (ID INTEGER NOT NULL, CUSTOMER_ID INTEGER, NAME VARCHAR(30), TOTAL COMPUTED BY (ID * 2),
  CONSTRAINT PK_ORDERS PRIMARY KEY (ID),
  CONSTRAINT FK_ORDERS FOREIGN KEY (CUSTOMER_ID) REFERENCES CUSTOMERS (ID));
CREATE TABLE LINKS (B INTEGER NOT NULL, A INTEGER NOT NULL, PRIMARY KEY (B, A),
  FOREIGN KEY (A) REFERENCES CUSTOMERS (ID));
CREATE TABLE RPXNOTES (ID INTEGER);
CREATE TABLE RP_LOG (SEQID INTEGER);
CREATE VIEW V_ORDERS AS SELECT ID FROM ORDERS;
CREATE GLOBAL TEMPORARY TABLE SCRATCH (ID INTEGER);
CREATE TABLE IMPORTS EXTERNAL FILE '/nonexistent/mirro_imports.dat' (LINE CHAR(80));
COMMIT;
)SQL");
    }

    // "name:id:target" of the relations of a group, by name.
    std::string Relations(int schema, int group) {
        // The COALESCE keeps relations without a target name in the list: a NULL would turn the
        // whole concatenation NULL, and LIST skips NULLs.
        return Query(*cfg, Format("SELECT LIST(T, ' ') FROM (SELECT TRIM(RELATIONNAME)||':'||RELATIONID||':'||"
                                  "COALESCE(TRIM(TARGETNAME),'<null>') AS T FROM RELATIONS WHERE SCHEMAID={} AND "
                                  "GROUPID={} ORDER BY RELATIONNAME)",
                                  schema, group));
    }
    // "id:name:type:target" of a relation's fields, by field id.
    std::string Fields(int schema, int group, const std::string& relation) {
        // The relation name is pasted into an SQL literal, so a caller must double any apostrophe
        // in it.
        return Query(*cfg, Format("SELECT LIST(T, ' ') FROM (SELECT F.FIELDID||':'||TRIM(F.FIELDNAME)||':'||"
                                  "F.FIELDTYPE||':'||COALESCE(TRIM(F.TARGETNAME),'<null>') AS T FROM FIELDS F "
                                  "JOIN RELATIONS R ON R.SCHEMAID=F.SCHEMAID AND R.GROUPID=F.GROUPID AND "
                                  "R.RELATIONID=F.RELATIONID WHERE F.SCHEMAID={} AND F.GROUPID={} AND "
                                  "R.RELATIONNAME='{}' ORDER BY F.FIELDID)",
                                  schema, group, relation));
    }
    // Covers every schema and group, so a stray row anywhere shows up. Sorting by the composed
    // text makes two snapshots comparable whatever order the server returns the rows in.
    std::string Snapshot() {
        return Query(*cfg,
                     "SELECT LIST(T, ' ') FROM (SELECT SCHEMAID||'/'||GROUPID||'/'||RELATIONID||'/'||"
                     "RELATIONNAME||'/'||COALESCE(TARGETNAME,'-') AS T FROM RELATIONS ORDER BY 1)") +
               Query(*cfg,
                     "SELECT LIST(T, ' ') FROM (SELECT SCHEMAID||'/'||GROUPID||'/'||RELATIONID||'/'||FIELDID||"
                     "'/'||FIELDNAME||'/'||FIELDTYPE||'/'||COALESCE(TARGETNAME,'-') AS T FROM FIELDS ORDER BY 1)");
    }
};

TEST_F(GenerateRelations, UserTablesGetRelationAndFieldRows) {
    // An existing relation keeps its id and settings; its field rows are only
    // lowered in type. New relation ids continue after the highest one.
    Exec(*cfg,
         "INSERT INTO RELATIONS(SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME) VALUES "
         "(1,1,7,'CUSTOMERS','CUST_T')");
    // NAME is a plain column, which would get type 3. The stored 1 is lower and has to survive.
    Exec(*cfg,
         "INSERT INTO FIELDS(SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME) VALUES "
         "(1,1,7,1,'NAME',1,'NAME_T')");
    // ID is the primary key, so its type has to drop from 3 to 1 while field id 2 and the target
    // name ID_T stay.
    Exec(*cfg,
         "INSERT INTO FIELDS(SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME) VALUES "
         "(1,1,7,2,'ID',3,'ID_T')");

    mirrovan.GenerateRelations(1, 1);

    const std::string relations = Relations(1, 1);
    EXPECT_NE(relations.find("CUSTOMERS:7:CUST_T"), std::string::npos) << relations;
    for (const char* name : {"LINKS:", "ORDERS:", "RPXNOTES:"})
        EXPECT_NE(relations.find(name), std::string::npos) << name << " in " << relations;
    // The V_ORDERS check also backs up the search above, since an entry "V_ORDERS:" would satisfy
    // a search for "ORDERS:".
    for (const char* name : {"RP_LOG", "V_ORDERS", "SCRATCH", "IMPORTS", "RDB$"})
        EXPECT_EQ(relations.find(name), std::string::npos) << name << " in " << relations;
    // The existing 7 plus three new relations; a fifth id would mean that an unwanted table was
    // taken.
    EXPECT_EQ(Query(*cfg, "SELECT LIST(RELATIONID, ',') FROM (SELECT RELATIONID FROM RELATIONS ORDER BY 1)"),
              "7,8,9,10");

    // Key columns get type 1, foreign key columns 2 and others 3. The computed column TOTAL gets
    // no row.
    EXPECT_EQ(Fields(1, 1, "ORDERS"), "1:ID:1:ID 2:CUSTOMER_ID:2:CUSTOMER_ID 3:NAME:3:NAME");
    // A is both a key and a foreign key column: it gets one row, with the lower type 1. It also
    // comes before B, although the table and its key name B first.
    EXPECT_EQ(Fields(1, 1, "LINKS"), "1:A:1:A 2:B:1:B");
    EXPECT_EQ(Fields(1, 1, "CUSTOMERS"), "1:NAME:1:NAME_T 2:ID:1:ID_T");
    EXPECT_EQ(Fields(1, 1, "RPXNOTES"), "1:ID:3:ID");

    EXPECT_EQ(LogLines("0||New realation: \"ORDERS\"").size(), 1u);
    EXPECT_EQ(LogLines("New field: \"ORDERS\".\"CUSTOMER_ID\", Type: 2").size(), 1u);
    EXPECT_EQ(LogLines("Update field: \"CUSTOMERS\".\"ID\", Type: 1").size(), 1u);
    // The type of CUSTOMERS.NAME was not changed, so nothing may be logged for it.
    EXPECT_TRUE(LogLines("CUSTOMERS\".\"NAME").empty());
    EXPECT_FALSE(mirrovan.ConfigTransaction().InTransaction());

    // A second run finds nothing to do.
    const std::string before = Snapshot();
    // Without this the "New " lines of the first run would fail the checks below.
    log.Lines.clear();
    mirrovan.GenerateRelations(1, 1);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(LogLines("New ").empty());
    EXPECT_TRUE(LogLines("Update field").empty());
}

TEST_F(GenerateRelations, AMissingTargetGroupStopsBeforeAnythingIsWritten) {
    try {
        mirrovan.GenerateRelations(1, 5);
        FAIL() << "no error";
    } catch (const EMirrovanError& e) {
        EXPECT_STREQ(e.what(), "Target group does not exist SCHEMAID:1, GROUPID:5");
        EXPECT_EQ(e.Code(), 2);
    }
    // Group 0 is the source, never a target group.
    EXPECT_THROW(mirrovan.GenerateRelations(1, 0), EMirrovanError);
    EXPECT_EQ(Query(*cfg, "SELECT COUNT(*) FROM RELATIONS"), "0");
    // The target group is checked before the source is connected, so not even a connection attempt
    // is logged.
    EXPECT_TRUE(LogLines("Connecting").empty());
}

TEST_F(GenerateRelations, ARecordHistorySchemaUsesGroupZeroWithoutTargetNames) {
    Exec(*cfg, "INSERT INTO SCHEMATA(SCHEMAID,NAME,SCHEMATYPE) VALUES (2,'H',1)");
    Exec(*cfg, "INSERT INTO SCHEMADB(SCHEMAID,GROUPID,DBID) VALUES (2,0,1)");
    // Group 77 does not exist. For this schema type the argument is ignored and the rows go to
    // group 0, so no error is raised.
    mirrovan.GenerateRelations(2, 77);
    EXPECT_EQ(Query(*cfg, "SELECT COUNT(*) FROM RELATIONS WHERE SCHEMAID=2 AND GROUPID<>0"), "0");
    EXPECT_EQ(Fields(2, 0, "ORDERS"), "1:ID:1:<null> 2:CUSTOMER_ID:2:<null> 3:NAME:3:<null>");
    EXPECT_NE(Relations(2, 0).find("ORDERS:"), std::string::npos);
    EXPECT_EQ(Query(*cfg, "SELECT COUNT(*) FROM RELATIONS WHERE SCHEMAID=2 AND TARGETNAME IS NOT NULL"), "0");
}

TEST_F(GenerateRelations, AFailingStatementLeavesTheConfigurationAsItWas) {
    // The configuration refuses one field row: everything written before it
    // in the same run is rolled back.
    Exec(*cfg, "ALTER TABLE FIELDS ADD CONSTRAINT NO_NAME CHECK (FIELDNAME <> 'NAME')");
    // CUSTOMERS and ORDERS both have a NAME column, so the run is bound to hit the constraint.
    EXPECT_ANY_THROW(mirrovan.GenerateRelations(1, 1));
    EXPECT_EQ(Query(*cfg, "SELECT COUNT(*) FROM RELATIONS"), "0");
    EXPECT_EQ(Query(*cfg, "SELECT COUNT(*) FROM FIELDS"), "0");
    EXPECT_FALSE(mirrovan.ConfigTransaction().InTransaction());
}

TEST_F(GenerateRelations, NamesWithQuotesAreWrittenAsLiterals) {
    test::RunIsql(source.Name(), "CREATE TABLE \"O'Brien\" (\"it's\" INTEGER NOT NULL PRIMARY KEY);\nCOMMIT;\n");
    mirrovan.GenerateRelations(1, 1);
    // The doubled apostrophe is for the query in Fields only; the stored relation name has a
    // single one.
    EXPECT_EQ(Fields(1, 1, "O''Brien"), "1:it's:1:it's");
}

}  // namespace
}  // namespace mirro
