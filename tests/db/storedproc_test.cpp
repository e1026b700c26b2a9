// TIBStoredProc: parameters read from the server, the built statement text and
// calls from a cached text without reading the system tables again.
#include <gtest/gtest.h>

#include "db/IBError.h"
#include "db/IBStoredProc.h"
#include "tests/db/DbTestUtil.h"

namespace mirro {
namespace {

// Calls stored procedures by name and checks their parameter list, the statement text built for
// them and the values they return. SetUp creates one procedure with inputs and outputs and one
// with neither, then starts the transaction the tests run in. The first test hands the text of a
// prepared object to a second one, which must arrive at the same parameters. The other covers how
// names are looked up and what a missing procedure raises.
class StoredProc : public ::testing::Test {
protected:
    void SetUp() override {
        db = test::Connect(temp.Name());
        test::Exec(*db, "CREATE TABLE LOG_T (ID INTEGER, NOTE VARCHAR(20))");
        test::Exec(*db,
                   "CREATE PROCEDURE ADD_LOG (ID INTEGER, NOTE VARCHAR(20), STAMP TIMESTAMP) "
                   "RETURNS (RESULT INTEGER, ECHO VARCHAR(40)) AS BEGIN "
                   "INSERT INTO LOG_T VALUES (:ID, :NOTE); RESULT = :ID * 2; "
                   "ECHO = COALESCE(:NOTE, 'null') || '@' || COALESCE(CAST(:STAMP AS DATE), 'none'); END");
        test::Exec(*db, "CREATE PROCEDURE \"Quiet\" AS BEGIN END");
        tr = std::make_unique<TIBTransaction>(db.get());
        tr->StartTransaction();
    }
    // Destroyed in reverse order: first the transaction, which no test here commits, then the
    // connection, then the database.
    test::TempDatabase temp;
    std::unique_ptr<TIBDatabase> db;
    std::unique_ptr<TIBTransaction> tr;
};

TEST_F(StoredProc, ReadsParametersAndReturnsOutputs) {
    TIBStoredProc proc(db.get(), tr.get());
    proc.SetStoredProcName("ADD_LOG");
    proc.Prepare();
    ASSERT_EQ(proc.ParamCount(), 5u);
    const std::vector<std::pair<std::string, TParamType>> expected = {{"ID", TParamType::Input},
                                                                      {"NOTE", TParamType::Input},
                                                                      {"STAMP", TParamType::Input},
                                                                      {"RESULT", TParamType::Output},
                                                                      {"ECHO", TParamType::Output}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(proc.ParamInfo()[i].Name, expected[i].first);
        EXPECT_EQ(proc.ParamInfo()[i].ParamType, expected[i].second);
    }
    // Only the three inputs appear in the text; RESULT and ECHO are returned by the call.
    EXPECT_EQ(proc.StatementText(), "EXECUTE PROCEDURE \"ADD_LOG\" :\"ID\", :\"NOTE\", :\"STAMP\"");
    EXPECT_EQ(proc.ParamByName("STAMP").SQLType(), SQL_TIMESTAMP);

    // SetNull is accepted on outputs, unlike SetAsInteger on RESULT below, so one loop can clear
    // the whole list.
    for (size_t i = 0; i < proc.ParamCount(); ++i) proc.Params(i).SetNull();  // outputs too
    proc.ParamByName("id").SetAsInteger(21);
    proc.ParamByName("NOTE").SetAsString("x");
    proc.ParamByName("STAMP").SetAsString("2004-05-28 10:00");
    proc.ExecProc();
    // 21 * 2 is 42. In ECHO the cast to DATE drops the 10:00 from the stamp.
    EXPECT_EQ(proc.ParamByName("RESULT").AsInteger(), 42);
    EXPECT_EQ(proc.ParamByName("ECHO").AsString(), "x@2004-05-28");
    EXPECT_THROW(proc.ParamByName("RESULT").SetAsInteger(1), EIBClientError);
    EXPECT_THROW(proc.ParamByName("MISSING"), EIBClientError);

    // A second procedure object reuses the text and reads no parameters from the server.
    TIBStoredProc cached(db.get(), tr.get());
    cached.SetStoredProcName("ADD_LOG");
    // This text names just the inputs, yet the object must still know both outputs after Prepare.
    cached.SetStatementText(proc.StatementText());
    cached.Prepare();
    ASSERT_EQ(cached.ParamCount(), 5u);
    EXPECT_EQ(cached.ParamInfo()[2].Name, "STAMP");
    EXPECT_EQ(cached.ParamInfo()[3].ParamType, TParamType::Output);
    cached.ParamByName("ID").SetAsInteger(5);
    cached.ParamByName("NOTE").SetNull();
    cached.ParamByName("STAMP").SetNull();
    cached.ExecProc();
    // Both inputs are null, so each COALESCE in the procedure falls back to its own word.
    EXPECT_EQ(cached.ParamByName("ECHO").AsString(), "null@none");
    TIBSQL count(db.get(), tr.get());
    count.SetSQL("SELECT COUNT(*) FROM LOG_T");
    count.ExecQuery();
    // One row per ExecProc. The count runs in the same transaction because the rows are
    // uncommitted and invisible to others.
    EXPECT_EQ(count.Fields(0).AsInteger(), 2);
}

TEST_F(StoredProc, NamesAndMissingProcedures) {
    TIBStoredProc quiet(db.get(), tr.get());
    quiet.SetStoredProcName("Quiet");
    // Called without Prepare, so ExecProc must prepare by itself; the statement text checked below
    // shows that it did. The mixed-case name is found as written.
    quiet.ExecProc();
    EXPECT_EQ(quiet.ParamCount(), 0u);
    EXPECT_EQ(quiet.StatementText(), "EXECUTE PROCEDURE \"Quiet\"");

    TIBStoredProc lower(db.get(), tr.get());
    lower.SetStoredProcName("add_log");  // unquoted: found in upper case
    lower.Prepare();
    EXPECT_EQ(lower.ParamCount(), 5u);

    // A missing procedure is answered as the server answers a statement that
    // names one.
    TIBStoredProc missing(db.get(), tr.get());
    missing.SetStoredProcName("NO_SUCH_PROC");
    try {
        missing.Prepare();
        ADD_FAILURE() << "a missing procedure was prepared";
    } catch (const EIBInterBaseError& e) {
        // Callers can test for the server code, while the message names the procedure as it was
        // given.
        EXPECT_TRUE(e.HasGDSCode(isc_dsql_procedure_err));
        EXPECT_EQ(std::string(e.what()), "Stored procedure \"NO_SUCH_PROC\" not found");
    }
}

}  // namespace
}  // namespace mirro
