// The log procedures and the triggers of the log tables on a live server,
// with the objects created straight from their texts.
#include <gtest/gtest.h>

#include "admin/SystemObjectsText.h"
#include "base/Format.h"
#include "tests/admin/AdminTestUtil.h"

namespace mirro {
namespace {

using test::Call;
using test::Exec;
using test::Query;
using test::Rows;

// Exercises the stored procedures and triggers that move a change between the log, the manual log
// and the field rows. DBMASK holds one bit for each target still to be served, and DBMASK_PENDING
// the bits sent but not yet acknowledged. The fixture installs the objects once for the suite, and
// each test starts with emptied tables on the same connection. Most tests put a row in place, call
// a procedure, then compare its result code and the rows left behind. The last test needs other
// install options and therefore builds a database of its own.
class LogProcedures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp_ = new test::TempDatabase(3, "UTF8");
        // The static pointer takes over ownership from the smart pointer, so TearDownTestSuite has
        // to delete it.
        db_ = test::ConnectAdmin(temp_->Name()).release();
        TSysObjOptions options;
        options.source = true;
        test::InstallObjectTexts(*db_, TObjectNames("REPL$", 3), options);
    }
    static void TearDownTestSuite() {
        // The connection goes before the database it is attached to.
        delete db_;
        delete temp_;
    }
    void SetUp() override {
        Exec(*db_, "DELETE FROM \"REPL$LOG\"");
        Exec(*db_, "DELETE FROM \"REPL$MAN\"");
        Exec(*db_, "DELETE FROM \"REPL$FIELD\"");
    }
    // A negative mask becomes the SQL NULL that the procedures take as every target of the row; 2
    // becomes "2".
    static std::string Mask(int32_t value) { return value < 0 ? "NULL" : std::to_string(value); }
    // Schema 1 and sequence 100 are fixed here, in PutMan, in the two state queries and in the
    // calls of the tests; they have to change together.
    void PutLog(int32_t mask, int32_t pending) {
        Exec(*db_, Format("INSERT INTO \"REPL$LOG\" (SCHEMAID,GROUPID,DBMASK,DBMASK_PENDING,SEQID,RELATIONID,REPLTYPE,"
                          "OLDPKEY,NEWPKEY) VALUES (1,3,{},{},100,7,'U','k1','k2')",
                          mask, pending));
    }
    void PutMan(int32_t mask) {
        Exec(*db_, Format("INSERT INTO \"REPL$MAN\" (SCHEMAID,GROUPID,DBMASK,SEQID,RELATIONID,REPLTYPE,OLDPKEY,NEWPKEY)"
                          " VALUES (1,3,{},100,7,'U','k1','k2')",
                          mask));
    }
    std::string LogState() {
        return Query(*db_, "SELECT DBMASK||'/'||DBMASK_PENDING FROM \"REPL$LOG\" WHERE SCHEMAID=1 AND SEQID=100");
    }
    std::string ManState() { return Query(*db_, "SELECT DBMASK FROM \"REPL$MAN\" WHERE SCHEMAID=1 AND SEQID=100"); }

    static test::TempDatabase* temp_;
    static TIBDatabase* db_;
};
test::TempDatabase* LogProcedures::temp_ = nullptr;
TIBDatabase* LogProcedures::db_ = nullptr;

struct ProcCase {
    int32_t logMask, logPending;  // -1: no log row
    int32_t manMask;              // -1: no manual-log row
    const char* procedure;        // LOG_DELETE or MAN_DELETE
    // For LOG_DELETE, 0 drops the bits, 1 turns them into pending ones and 2 moves them to the
    // manual log. For MAN_DELETE, 0 drops them and 1 puts them back into the log.
    int32_t action;
    int32_t bits;  // -1: NULL (every target of the row)
    // A sum over both tables. The row the bits leave adds 1 if it stays and 2 if it is deleted;
    // the row they go to adds 16 if it is updated and 32 if it is inserted. So 18 is a deleted row
    // plus an updated one, and 0 means that nothing matched.
    const char* result;
    const char* logAfter;  // "mask/pending" or <none>
    const char* manAfter;
};

TEST_F(LogProcedures, MaskTable) {
    // Two cases to note for bits going back into the log. With log 4/2 and manual mask 2, bit 2
    // returns to DBMASK and stops being pending, giving 6/0. With log 4/0 and manual mask 6, bit 4
    // is already in the log, so only the manual row changes and the result is 1 instead of 17.
    const ProcCase cases[] = {
        // served: every target, pending ones included
        {6, 0, -1, "LOG_DELETE", 0, -1, "2", "<none>", "<none>"},
        {6, 1, -1, "LOG_DELETE", 0, -1, "2", "<none>", "<none>"},
        // sent in a package, acknowledged later, last target served
        {6, 0, -1, "LOG_DELETE", 1, 2, "1", "4/2", "<none>"},
        {4, 2, -1, "LOG_DELETE", 0, 2, "1", "4/0", "<none>"},
        {4, 0, -1, "LOG_DELETE", 0, 4, "2", "<none>", "<none>"},
        // a bit the row does not carry changes nothing
        {4, 0, -1, "LOG_DELETE", 0, 8, "0", "4/0", "<none>"},
        {4, 0, -1, "LOG_DELETE", 1, 8, "0", "4/0", "<none>"},
        // failed: into the manual log
        {6, 0, -1, "LOG_DELETE", 2, 2, "33", "4/0", "2"},
        {2, 0, -1, "LOG_DELETE", 2, 2, "34", "<none>", "2"},
        {6, 0, 1, "LOG_DELETE", 2, 2, "17", "4/0", "3"},
        // no such row
        {-1, 0, -1, "LOG_DELETE", 0, -1, "0", "<none>", "<none>"},
        {-1, 0, -1, "LOG_DELETE", 2, 2, "0", "<none>", "<none>"},
        // manual log back into the log
        {-1, 0, 6, "MAN_DELETE", 1, 2, "33", "2/0", "4"},
        {4, 2, 2, "MAN_DELETE", 1, 2, "18", "6/0", "<none>"},
        {4, 0, 6, "MAN_DELETE", 1, 4, "1", "4/0", "2"},
        // manual log dropped
        {-1, 0, 6, "MAN_DELETE", 0, -1, "2", "<none>", "<none>"},
        {-1, 0, 6, "MAN_DELETE", 0, 8, "0", "<none>", "6"},
        {-1, 0, 6, "MAN_DELETE", 0, 2, "1", "<none>", "4"},
        {-1, 0, -1, "MAN_DELETE", 1, 2, "0", "<none>", "<none>"},
    };
    for (const ProcCase& c : cases) {
        // The framework calls SetUp once per test, not per case. All cases use the same row key,
        // so the tables must be emptied between them.
        SetUp();
        if (c.logMask >= 0) PutLog(c.logMask, c.logPending);
        if (c.manMask >= 0) PutMan(c.manMask);
        // The procedures take the bits before the action, the reverse of the order in ProcCase.
        // LOG_DELETE has two more arguments, description and conflict, which stay NULL here.
        std::string call =
            std::string(c.procedure) == "LOG_DELETE"
                ? Format("EXECUTE PROCEDURE \"REPL$LOG_DELETE\"(1,100,{},{},NULL,NULL)", Mask(c.bits), c.action)
                : Format("EXECUTE PROCEDURE \"REPL$MAN_DELETE\"(1,100,{},{})", Mask(c.bits), c.action);
        std::string result = test::Call(*db_, call);
        // A failed expectation does not stop the loop, so the label has to tell which case it
        // belongs to.
        std::string label = Format("{} log {}/{} man {} action {} bits {}", c.procedure, c.logMask, c.logPending,
                                   c.manMask, c.action, c.bits);
        EXPECT_EQ(result, c.result) << label;
        EXPECT_EQ(LogState(), c.logAfter) << label;
        EXPECT_EQ(ManState(), c.manAfter) << label;
    }
}

TEST_F(LogProcedures, FailuresAppendDescriptionAndConflict) {
    PutLog(6, 0);
    Call(*db_, "EXECUTE PROCEDURE \"REPL$LOG_DELETE\"(1,100,2,2,'first;','c1')");
    // The last bit leaves the log, so its row is deleted (2), and the existing manual row is
    // updated (16).
    EXPECT_EQ(Call(*db_, "EXECUTE PROCEDURE \"REPL$LOG_DELETE\"(1,100,4,2,'second','c2')"), "18");
    // The masks merge to 2 + 4 = 6. The texts are joined without a separator; the semicolon comes
    // from the first description. Relation, type and keys are those of the log row.
    EXPECT_EQ(Query(*db_,
                    "SELECT DBMASK, DESCRIPTION, CONFLICT, RELATIONID, TRIM(REPLTYPE), OLDPKEY, NEWPKEY "
                    "FROM \"REPL$MAN\""),
              "6|first;second|c1c2|7|U|k1|k2");
}

TEST_F(LogProcedures, FieldRowsLiveWhileALogOrManualRowExists) {
    PutLog(6, 0);
    Exec(*db_, "INSERT INTO \"REPL$FIELD\" (SCHEMAID,SEQID,MODE,FIELDID,DATATYPE) VALUES (1,100,'N',1,'N')");
    // Moves both targets, so the log row goes but a manual row takes its place and the field row
    // must survive.
    Call(*db_, "EXECUTE PROCEDURE \"REPL$LOG_DELETE\"(1,100,NULL,2,NULL,NULL)");
    EXPECT_EQ(LogState(), "<none>");
    EXPECT_EQ(Query(*db_, "SELECT COUNT(*) FROM \"REPL$FIELD\""), "1");
    // Now neither table has a row for sequence 100, and the field row has to go with the last one.
    Call(*db_, "EXECUTE PROCEDURE \"REPL$MAN_DELETE\"(1,100,NULL,0)");
    EXPECT_EQ(Query(*db_, "SELECT COUNT(*) FROM \"REPL$FIELD\""), "0");
}

TEST_F(LogProcedures, LogInsertMergesAndSequenceTriggerNumbers) {
    // SEQID is left out so that the trigger has to supply it.
    Exec(*db_, "INSERT INTO \"REPL$LOG\" (SCHEMAID,GROUPID,DBMASK,RELATIONID) VALUES (1,3,1,7)");
    std::string seq = Query(*db_, "SELECT SEQID FROM \"REPL$LOG\"");
    EXPECT_NE(seq, "<null>");
    // Bit 2 joins the existing mask 1, which counts as an update. The same call again finds the
    // bit set and returns 0, and an unknown sequence number gives a new row and 2.
    EXPECT_EQ(Call(*db_, "EXECUTE PROCEDURE \"REPL$LOG_INSERT\"(1,3,2," + seq + ",7,'I',CURRENT_TIMESTAMP,NULL,'a')"),
              "1");
    EXPECT_EQ(Call(*db_, "EXECUTE PROCEDURE \"REPL$LOG_INSERT\"(1,3,2," + seq + ",7,'I',CURRENT_TIMESTAMP,NULL,'a')"),
              "0");
    EXPECT_EQ(Call(*db_, "EXECUTE PROCEDURE \"REPL$LOG_INSERT\"(1,3,4,555,7,'D',CURRENT_TIMESTAMP,'x',NULL)"), "2");
    // The last row by SEQID is the new one as long as the number from the trigger is below 555.
    EXPECT_EQ(Rows(*db_, "SELECT DBMASK, SEQID FROM \"REPL$LOG\" ORDER BY SEQID").back(), "4|555");
}

TEST_F(LogProcedures, FieldInsertAndField2RoundTrip) {
    PutLog(1, 0);
    // The second call repeats mode N, field 1 with another value, and the first value, -7, has to
    // stay. The string literal is split after \xA4 because the hex escape would otherwise swallow
    // the letters b and c as further digits.
    const char* calls[] = {
        "EXECUTE PROCEDURE \"REPL$FIELD_INSERT\"(1,100,'N',1,'I',NULL,NULL,NULL,-7,NULL,NULL,NULL)",
        "EXECUTE PROCEDURE \"REPL$FIELD_INSERT\"(1,100,'N',1,'I',NULL,NULL,NULL,8,NULL,NULL,NULL)",
        "EXECUTE PROCEDURE \"REPL$FIELD_INSERT\"(1,100,'N',2,'S',NULL,NULL,NULL,NULL,NULL,NULL,'\xC3\xA4"
        "bc')",
        "EXECUTE PROCEDURE \"REPL$FIELD_INSERT\"(1,100,'N',3,'D',NULL,NULL,NULL,NULL,NULL,2.5,NULL)",
        "EXECUTE PROCEDURE \"REPL$FIELD_INSERT\"(1,100,'O',4,'T',NULL,NULL,NULL,NULL,"
        "TIMESTAMP '2024-02-29 13:14:15.1234',NULL,NULL)",
        "EXECUTE PROCEDURE \"REPL$FIELD_INSERT\"(1,100,'O',5,'M',NULL,NULL,'memo',NULL,NULL,NULL,NULL)",
        "EXECUTE PROCEDURE \"REPL$FIELD_INSERT\"(1,100,'O',6,'X',NULL,'gone',NULL,NULL,NULL,NULL,NULL)",
    };
    for (const char* call : calls) Exec(*db_, call);
    // Each value comes back in the column of its type, with the others NULL. Field 6 was stored
    // with type X and is returned as type N without any value.
    EXPECT_EQ(Rows(*db_,
                   "SELECT TRIM(MODE), FIELDID, TRIM(DATATYPE), DATA_I, DATA_S, DATA_D, DATA_T, DATA_M, DATA_N "
                   "FROM \"REPL$FIELD2\"(1,100,NULL,NULL)"),
              (std::vector<std::string>{
                  "N|1|I|-7|<null>|<null>|<null>|<null>|<null>",
                  "N|2|S|<null>|\xC3\xA4"
                  "bc|<null>|<null>|<null>|<null>",
                  "N|3|D|<null>|<null>|2.5|<null>|<null>|<null>",
                  "O|4|T|<null>|<null>|<null>|2024-02-29 13:14:15.1234|<null>|<null>",
                  "O|5|M|<null>|<null>|<null>|<null>|memo|<null>",
                  "O|6|N|<null>|<null>|<null>|<null>|<null>|<null>",
              }));
}

TEST(SequenceTriggers, NowAsUtcRestampsAndHistoryPostsNoEvent) {
    test::TempDatabase temp(3, "UTF8");
    auto db = test::ConnectAdmin(temp.Name());
    TSysObjOptions options;
    options.nowAsUtc = true;
    options.source = true;
    test::InstallObjectTexts(*db, TObjectNames("R$", 3), options);
    // The row brings its own old stamp, which the trigger must replace even though it is not NULL.
    Exec(*db,
         "INSERT INTO \"R$LOG\" (SCHEMAID,GROUPID,DBMASK,SEQID,RELATIONID,STAMP) "
         "VALUES (1,1,1,5,1,TIMESTAMP '2000-01-01 00:00:00')");
    EXPECT_EQ(Query(*db, "SELECT COUNT(*) FROM \"R$LOG\" WHERE SEQID=5 AND STAMP > TIMESTAMP '2000-01-01 00:00:00'"),
              "1");
    Exec(*db, "INSERT INTO \"R$HISTORY\" (SCHEMAID,GROUPID,RELATIONID) VALUES (1,1,1)");
    EXPECT_EQ(Query(*db, "SELECT COUNT(*) FROM \"R$HISTORY\" WHERE SEQID > 0"), "1");
    // CONTAINING ignores case, so the statement is found in the trigger text however it is
    // written.
    EXPECT_EQ(Query(*db,
                    "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME='TG_I_R$HISTORY_SEQID' AND "
                    "RDB$TRIGGER_SOURCE CONTAINING 'POST_EVENT'"),
              "0");
}

}  // namespace
}  // namespace mirro
