// Stored-procedure skeletons for relations with a procedure target.
#include <gtest/gtest.h>

#include "admin/ProcSkeletons.h"
#include "engine/MirrovanError.h"
#include "tests/admin/MaintFixture.h"
#include "tests/support/Isql.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;

TEST(ProcParamTypeText, MapsEveryStoredTypeFromLengthPrecisionAndScale) {
    struct Case {
        // Aggregate order is type name, length in bytes, precision, scale, sub-type, length in
        // characters. Precision comes before scale and the sub-type after it, unlike in
        // TColumnType.
        TSourceColumnType column;
        bool declarable;
        const char* text;
    };
    // A length in characters is used when given, otherwise the byte length. For the integer
    // storage types, sub-type 1 gives NUMERIC and 2 gives DECIMAL, and the scale changes sign:
    // precision 9, scale -2 becomes NUMERIC(9,2). A sub-type keeps NUMERIC even at scale 0, while
    // INT64 with a scale but no precision falls back to 18 digits.
    const Case cases[] = {
        {{"TEXT", 10, 0, 0, 0}, true, "CHAR(10)"},
        {{"VARYING", 30, 0, 0, 0}, true, "VARCHAR(30)"},
        // lengths in characters: UTF8 columns of 8000 and 10 characters
        {{"VARYING", 32000, 0, 0, 0, 8000}, true, "VARCHAR(8000)"},
        {{"TEXT", 40, 0, 0, 0, 10}, true, "CHAR(10)"},
        {{"SHORT", 2, 0, 0, 0}, true, "SMALLINT"},
        {{"LONG", 4, 0, 0, 0}, true, "INTEGER"},
        {{"INT64", 8, 0, 0, 0}, true, "BIGINT"},
        {{"SHORT", 2, 4, -1, 1}, true, "NUMERIC(4,1)"},
        {{"LONG", 4, 9, -2, 1}, true, "NUMERIC(9,2)"},
        {{"INT64", 8, 15, -4, 2}, true, "DECIMAL(15,4)"},
        {{"INT64", 8, 0, -3, 0}, true, "NUMERIC(18,3)"},
        {{"LONG", 4, 5, 0, 1}, true, "NUMERIC(5,0)"},
        {{"FLOAT", 4, 0, 0, 0}, true, "DOUBLE PRECISION"},
        {{"DOUBLE", 8, 0, 0, 0}, true, "DOUBLE PRECISION"},
        {{"DATE", 4, 0, 0, 0}, true, "DATE"},
        {{"TIME", 4, 0, 0, 0}, true, "TIME"},
        {{"TIMESTAMP", 8, 0, 0, 0}, true, "TIMESTAMP"},
        {{"BLOB", 8, 0, 0, 1}, true, "BLOB"},
        {{"BOOLEAN", 1, 0, 0, 0}, false, "BOOLEAN"},
        {{"CSTRING", 10, 0, 0, 0}, false, "CSTRING"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(ProcParamTypeText(c.column, text), c.declarable) << c.text;
        // The text is filled in even when the type is not declarable, because the skeleton's
        // remark on left-out columns prints it.
        EXPECT_EQ(text, c.text);
    }
}

// Sets up four relations over one wide source table, so that a single run meets a full procedure,
// one without fields and two relations that must be passed over. The tests change this
// configuration before they call CreateStoredProcedures.
class ProcSkeletons : public test::MaintFixture {
protected:
    void SetUp() override {
        MaintFixture::SetUp();
        test::RunIsql(source.Name(), R"SQL(
CREATE TABLE ALLTYPES (ID INTEGER NOT NULL PRIMARY KEY, S SMALLINT, B BIGINT, N4 NUMERIC(4,1), N NUMERIC(9,2),
  D DECIMAL(15,4), C CHAR(10), V VARCHAR(30), F FLOAT, DP DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP,
  BL BLOB SUB_TYPE TEXT, BO BOOLEAN);
COMMIT;
)SQL");
        // Relation 1: every column, procedure P_ALL; its BOOLEAN column has no
        // parameter form. Relation 2: no fields. Relation 3: a table target;
        // relation 4: disabled.
        Exec(*cfg,
             "INSERT INTO RELATIONS(SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME,TARGETTYPE) VALUES "
             "(1,1,1,'ALLTYPES','P_ALL','P')");
        // Each column gets a target name of P plus its own name and a FIELDID in this order, so S
        // becomes field 2 with the target PS. FIELDID 3, which the error test renames, is B.
        const char* columns[] = {"ID", "S", "B", "N4", "N", "D", "C", "V", "F", "DP", "DT", "TM", "TS", "BL", "BO"};
        int id = 1;
        for (const char* column : columns)
            Exec(*cfg, Format("INSERT INTO FIELDS(SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME) "
                              "VALUES (1,1,1,{},'{}',3,'P{}')",
                              id++, column, column));
        Exec(*cfg,
             "INSERT INTO RELATIONS(SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME,TARGETTYPE) VALUES "
             "(1,1,2,'ALLTYPES','P_EMPTY','P')");
        Exec(*cfg,
             "INSERT INTO RELATIONS(SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME,TARGETTYPE) VALUES "
             "(1,1,3,'ALLTYPES','P_TABLE','T')");
        Exec(*cfg,
             "INSERT INTO RELATIONS(SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME,TARGETTYPE,DISABLED) "
             "VALUES (1,1,4,'ALLTYPES','P_OFF','P','Y')");
    }

    // Connects anew for each query, so it sees only what the run has committed to the target
    // database.
    std::string TargetQuery(const std::string& sql) {
        auto db = test::Connect(target.Name());
        return Query(*db, sql);
    }
    // "name type scale length precision subtype" of each parameter / column.
    static std::string Describe(const char* table, const char* nameColumn, const std::string& where) {
        // Works for table columns and procedure parameters alike, since both point to RDB$FIELDS
        // through RDB$FIELD_SOURCE. Rows are sorted by their text, so two lists can be compared as
        // strings whatever order the catalog holds them in.
        return Format(
            "SELECT LIST(T, ' | ') FROM (SELECT TRIM(X.{0})||' '||F.RDB$FIELD_TYPE||' '||"
            "F.RDB$FIELD_SCALE||' '||F.RDB$FIELD_LENGTH||' '||COALESCE(F.RDB$FIELD_PRECISION,0)||' '||"
            "COALESCE(F.RDB$FIELD_SUB_TYPE,0) AS T FROM {1} X JOIN RDB$FIELDS F ON "
            "F.RDB$FIELD_NAME=X.RDB$FIELD_SOURCE WHERE {2} ORDER BY 1)",
            nameColumn, table, where);
    }
};

TEST_F(ProcSkeletons, ParametersMatchTheSourceColumns) {
    mirrovan.CreateStoredProcedures(1, 1, 2);

    // Every declarable column becomes a parameter of the column's own type
    // (FLOAT widened to DOUBLE PRECISION), named by the field's target name.
    auto src = test::Connect(source.Name());
    std::string expected = Query(*src, Describe("RDB$RELATION_FIELDS", "RDB$FIELD_NAME",
                                                "X.RDB$RELATION_NAME='ALLTYPES' AND X.RDB$FIELD_NAME<>'BO'"));
    src.reset();
    // Turns the column list into the expected parameter list. Giving every name the same P in
    // front leaves the sort order as it was.
    expected = "P" + expected;
    // The separator is 3 characters long, so the P goes in at at+3 and the search resumes at at+4,
    // just past it.
    for (size_t at = expected.find(" | "); at != std::string::npos; at = expected.find(" | ", at + 4))
        expected.insert(at + 3, "P");
    // Type 10 with length 4 is FLOAT in the catalog; 27 with length 8 is DOUBLE PRECISION. The
    // assertion before the replacement matters, as a failed find would give replace a position out
    // of range.
    const std::string floatColumn = "PF 10 0 4 0 0";
    ASSERT_NE(expected.find(floatColumn), std::string::npos) << expected;
    expected.replace(expected.find(floatColumn), floatColumn.size(), "PF 27 0 8 0 0");
    // Blob parameters are plain BLOB whatever the column's sub type.
    const std::string blobColumn = "PBL 261 0 8 0 1";
    ASSERT_NE(expected.find(blobColumn), std::string::npos) << expected;
    expected.replace(expected.find(blobColumn), blobColumn.size(), "PBL 261 0 8 0 0");
    const std::string params =
        TargetQuery(Describe("RDB$PROCEDURE_PARAMETERS", "RDB$PARAMETER_NAME",
                             "X.RDB$PROCEDURE_NAME='P_ALL' AND X.RDB$PARAMETER_NAME<>'VAR$OPER'"));
    EXPECT_EQ(params, expected);
    EXPECT_EQ(TargetQuery("SELECT LIST(TRIM(RDB$PARAMETER_NAME)) FROM (SELECT RDB$PARAMETER_NAME FROM "
                          "RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME='P_ALL' AND RDB$PARAMETER_NUMBER=0)"),
              "VAR$OPER");

    const std::string body =
        TargetQuery("SELECT RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME='P_ALL'");
    // The BOOLEAN column is left out of the parameters but named in a remark under its target
    // name, PBO. P_EMPTY has nothing left out and therefore no such remark.
    EXPECT_EQ(body,
              "BEGIN\r\n/* Undeclarable variables:   PBO BOOLEAN */\r\n"
              "/* custom implementation code comes here*/\r\nEXIT;\r\nEND");

    // A relation without fields: the action parameter only.
    EXPECT_EQ(TargetQuery("SELECT LIST(TRIM(RDB$PARAMETER_NAME)) FROM RDB$PROCEDURE_PARAMETERS WHERE "
                          "RDB$PROCEDURE_NAME='P_EMPTY'"),
              "VAR$OPER");
    EXPECT_EQ(TargetQuery("SELECT RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME='P_EMPTY'"),
              "BEGIN\r\n/* custom implementation code comes here*/\r\nEXIT;\r\nEND");
    // Table targets and disabled relations get none.
    EXPECT_EQ(TargetQuery("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME IN ('P_TABLE','P_OFF')"), "0");
    // One line each for P_ALL and P_EMPTY.
    EXPECT_EQ(LogLines("Creating PROCEDURE").size(), 2u);

    // A second run leaves existing procedures alone.
    log.Lines.clear();
    // The log was emptied first, so any Creating line found now comes from this second run.
    mirrovan.CreateStoredProcedures(1, 1, 2);
    EXPECT_TRUE(LogLines("Creating").empty());
}

// The whole target name becomes one quoted identifier with its case kept. Written bare, the second
// name would close the parameter list at its parenthesis and the rest would be read as SQL.
TEST_F(ProcSkeletons, TargetNamesThatAreNoPlainIdentifiersAreQuoted) {
    Exec(*cfg, "DELETE FROM FIELDS");
    Exec(*cfg,
         "INSERT INTO FIELDS(SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME) VALUES "
         "(1,1,1,1,'ID',1,'two words')");
    Exec(*cfg,
         "INSERT INTO FIELDS(SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME) VALUES "
         "(1,1,1,2,'V',3,'x INTEGER) AS BEGIN END --')");
    mirrovan.CreateStoredProcedures(1, 1, 2);
    EXPECT_EQ(TargetQuery("SELECT LIST(N, '|') FROM (SELECT TRIM(RDB$PARAMETER_NAME) AS N FROM "
                          "RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME='P_ALL' ORDER BY RDB$PARAMETER_NUMBER)"),
              "VAR$OPER|two words|x INTEGER) AS BEGIN END --");
}

// Target names that are reserved words are quoted; a long text column of a
// multi-byte character set keeps its length in characters.
TEST_F(ProcSkeletons, ReservedWordsAreQuotedAndTextLengthsCountCharacters) {
    Exec(*test::Connect(source.Name()), "ALTER TABLE ALLTYPES ADD U VARCHAR(8000) CHARACTER SET UTF8");
    Exec(*cfg, "DELETE FROM FIELDS");
    // int, value and Position are reserved words in mixed case; u is an ordinary name for
    // comparison.
    const char* fields[][2] = {{"ID", "int"}, {"V", "value"}, {"C", "Position"}, {"U", "u"}};
    int id = 1;
    for (const auto& field : fields)
        Exec(*cfg, Format("INSERT INTO FIELDS(SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME) "
                          "VALUES (1,1,1,{},'{}',3,'{}')",
                          id++, field[0], field[1]));
    mirrovan.CreateStoredProcedures(1, 1, 2);
    // Numbers have no character length, so COALESCE falls back to the byte length: INT shows 4. U
    // shows 8000 characters, although UTF8 reserves four bytes for each, 32000 in all.
    EXPECT_EQ(TargetQuery("SELECT LIST(N, '|') FROM (SELECT TRIM(P.RDB$PARAMETER_NAME)||' '||"
                          "COALESCE(F.RDB$CHARACTER_LENGTH,F.RDB$FIELD_LENGTH) AS N FROM RDB$PROCEDURE_PARAMETERS P "
                          "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=P.RDB$FIELD_SOURCE WHERE P.RDB$PROCEDURE_NAME='P_ALL' "
                          "ORDER BY P.RDB$PARAMETER_NUMBER)"),
              "VAR$OPER 1|INT 4|VALUE 30|POSITION 10|U 8000");
    EXPECT_TRUE(IsReservedWord("int"));
    EXPECT_FALSE(IsReservedWord("u"));
    // A reserved word is upper-cased before it is quoted, so it names the same parameter as an
    // unquoted spelling would. Amount goes out as it stands and the server folds its case. Dialect
    // 1 cannot quote, so a reserved word throws there.
    EXPECT_EQ(ProcParamName(3, "value"), "\"VALUE\"");
    EXPECT_EQ(ProcParamName(1, "Amount"), "Amount");
    EXPECT_THROW(ProcParamName(1, "value"), EMirrovanError);
}

TEST_F(ProcSkeletons, ErrorsNameTheSchemaTargetOrColumn) {
    struct Case {
        const char* setup;
        int schema, db;
        const char* message;
    };
    // The cases share one configuration and their setups add up, so order counts: the last one
    // breaks a field of schema 1, and a later case on that schema would meet the same error. A
    // null setup leaves the configuration as it is.
    const Case cases[] = {
        {"INSERT INTO SCHEMATA(SCHEMAID,NAME,SCHEMATYPE) VALUES (2,'H',1)", 2, 2, "Schema 2 is not replication type"},
        {nullptr, 1, 9, "Target database does not exist SCHEMAID:1, DBID:9"},
        {"UPDATE FIELDS SET FIELDNAME='NOPE' WHERE FIELDID=3", 1, 2, "Field not found \"ALLTYPES\".\"NOPE\""},
    };
    for (const Case& c : cases) {
        if (c.setup) Exec(*cfg, c.setup);
        try {
            mirrovan.CreateStoredProcedures(c.schema, 1, c.db);
            // Reached only when the call returns normally; the failure is recorded and the loop
            // goes on to the next case.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const EMirrovanError& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.Code(), 1);
        }
        // A failed run must not leave the configuration transaction open, whichever check stopped
        // it.
        EXPECT_FALSE(mirrovan.ConfigTransaction().InTransaction());
    }
}

}  // namespace
}  // namespace mirro
