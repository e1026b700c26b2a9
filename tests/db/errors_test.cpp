// Error classification: server codes, client misuse, lost connections.
#include <gtest/gtest.h>

#include "db/IBError.h"
#include "tests/db/DbTestUtil.h"

namespace mirro {
namespace {

// Checks how failures of the database layer are sorted: into errors that carry server codes, into
// client errors for wrong use of the objects, and into lost connections as IsConnectionLostError
// tells them. Tests on the fixture start from a temporary database whose table T holds one row, so
// the counts they expect build on that row. Two tests kill the fixture's own attachment through a
// second connection and then follow the state of the connection and the transaction. The last test
// needs no server and feeds hand-made errors to the classifier.
class Errors : public ::testing::Test {
protected:
    void SetUp() override {
        db = test::Connect(temp.Name());
        test::Exec(*db, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)");
        test::Exec(*db, "INSERT INTO T VALUES (1, 10)");
    }
    // Declared before db, so the connection is destroyed first and the temporary database after
    // it.
    test::TempDatabase temp;
    std::unique_ptr<TIBDatabase> db;
};

TEST_F(Errors, UniqueViolationCarriesItsCodes) {
    TIBTransaction tr(db.get());
    tr.StartTransaction();
    TIBSQL ins(db.get(), &tr);
    ins.SetSQL("INSERT INTO T VALUES (1, 11)");
    try {
        ins.ExecQuery();
        FAIL() << "expected a unique violation";
    } catch (const EIBInterBaseError& e) {
        // Either code may be the main one. Even when it is isc_no_dup, the next check must still
        // find isc_unique_key_violation in the error.
        EXPECT_TRUE(e.IBErrorCode() == isc_unique_key_violation || e.IBErrorCode() == isc_no_dup) << e.IBErrorCode();
        EXPECT_TRUE(e.HasGDSCode(isc_unique_key_violation)) << e.what();
        EXPECT_EQ(e.SQLCode(), -803);
        EXPECT_NE(std::string(e.what()).find("PRIMARY or UNIQUE KEY"), std::string::npos) << e.what();
        EXPECT_FALSE(IsConnectionLostError(e));
    }
    // The transaction stays usable after a failed statement.
    ins.SetSQL("INSERT INTO T VALUES (2, 20)");
    ins.ExecQuery();
    tr.Commit();
    // Row 1 from SetUp plus row 2; the refused duplicate left nothing behind.
    EXPECT_EQ(test::Query(*db, "SELECT COUNT(*) FROM T"), "2");
}

TEST_F(Errors, MisuseIsAClientError) {
    TIBSQL q(db.get());
    q.SetSQL("SELECT * FROM T");
    EXPECT_THROW(q.ExecQuery(), EIBClientError);  // default transaction not started
    q.SetSQL("SELECT * FROM NO_SUCH_TABLE");
    try {
        q.Prepare();
        FAIL();
    } catch (const EIBInterBaseError& e) {
        EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos);
    }
    // A connection closed by the caller is misuse, not a loss, so the same Prepare must now raise
    // the client error.
    db->Close();
    try {
        q.Prepare();
        FAIL();
    } catch (const EIBClientError& e) {
        EXPECT_STREQ(e.what(), "Database not connected");
        EXPECT_FALSE(IsConnectionLostError(e));
    }
}

TEST_F(Errors, KilledAttachmentIsALostConnection) {
    // CURRENT_CONNECTION is the id of the attachment that runs the query, so asking through db
    // names the one to kill.
    std::string id = test::Query(*db, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    TIBTransaction tr(db.get());
    tr.StartTransaction();
    {
        auto admin = test::Connect(temp.Name());
        test::Exec(*admin, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);
    }
    TIBSQL q(db.get(), &tr);
    q.SetSQL("SELECT COUNT(*) FROM T");
    try {
        q.ExecQuery();
        FAIL() << "the killed attachment still works";
    } catch (const EIBError& e) {
        EXPECT_TRUE(IsConnectionLostError(e)) << e.what();
    }
    // Marked lost by the failed call; its client side is closed, so a later
    // call fails at once as a lost connection instead of asking the server.
    EXPECT_TRUE(db->ConnectionLost());
    // The loss alone does not change Connected; it turns false further down, once TestConnected
    // has answered false.
    EXPECT_TRUE(db->Connected());
    try {
        q.ExecQuery();
        FAIL() << "the lost connection still works";
    } catch (const EIBError& e) {
        EXPECT_TRUE(IsConnectionLostError(e)) << e.what();
    }
    EXPECT_FALSE(db->TestConnected());
    EXPECT_FALSE(db->Connected());
    EXPECT_FALSE(tr.InTransaction());
    // The same objects work again after reconnecting.
    db->Open();
    EXPECT_EQ(test::Query(*db, "SELECT COUNT(*) FROM T"), "1");
    tr.StartTransaction();
    // q still holds the text set before the loss; nothing sets it again.
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    tr.Commit();
}

TEST_F(Errors, ForceCloseOfADeadAttachmentDoesNotRaise) {
    std::string id = test::Query(*db, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    TIBTransaction tr(db.get());
    tr.StartTransaction();
    {
        auto admin = test::Connect(temp.Name());
        test::Exec(*admin, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);
    }
    // Rollback has to report the dead attachment, while ForceClose must get past it and still end
    // the transaction.
    EXPECT_THROW(tr.Rollback(), EIBInterBaseError);
    EXPECT_NO_THROW(db->ForceClose());
    EXPECT_FALSE(db->Connected());
    EXPECT_FALSE(tr.InTransaction());
}

TEST(ErrorCodes, ClassifiesLostConnectionCodes) {
    // Both loops use the same SQL code, -902, so the verdict can only come from the server code.
    // The final check shows that the message text does not count either.
    for (int64_t code : {isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection, isc_conn_lost,
                         isc_att_shutdown, isc_shutdown})
        EXPECT_TRUE(IsConnectionLostError(EIBInterBaseError("x", {code}, -902))) << code;
    for (int64_t code : {isc_no_dup, isc_unique_key_violation, isc_bad_db_handle, isc_deadlock})
        EXPECT_FALSE(IsConnectionLostError(EIBInterBaseError("x", {code}, -902))) << code;
    EXPECT_FALSE(IsConnectionLostError(EIBClientError("connection lost")));
}

}  // namespace
}  // namespace mirro
