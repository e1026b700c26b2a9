// TMirrovan::CallLogDelete and CallManDelete against the log procedures of a
// live database, in a caller's transaction and on their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Format.h"
#include "base/Streams.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/logging/LogText.h"
#include "engine/retire/LogProcStatements.h"
#include "tests/admin/AdminTestUtil.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;

class LogProcCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp_ = new test::TempDatabase(3);
        auto db = test::ConnectAdmin(temp_->Name());
        TSysObjOptions options;
        test::InstallObjectTexts(*db, TObjectNames("RX$", 3), options);
    }
    static void TearDownTestSuite() {
        delete temp_;
        temp_ = nullptr;
    }
    void SetUp() override {
        db = test::ConnectAdmin(temp_->Name());
        check = test::ConnectAdmin(temp_->Name());
        Exec(*check, "DELETE FROM \"RX$LOG\"");
        Exec(*check, "DELETE FROM \"RX$MAN\"");
        Exec(*check,
             "INSERT INTO \"RX$LOG\" (SCHEMAID,GROUPID,DBMASK,SEQID,RELATIONID,REPLTYPE,OLDPKEY,NEWPKEY) "
             "VALUES (1,3,6,100,7,'U','k1','k2')");
    }
    std::string LogState() {
        return Query(*check, "SELECT DBMASK||'/'||DBMASK_PENDING FROM \"RX$LOG\" WHERE SCHEMAID=1 AND SEQID=100");
    }

    static test::TempDatabase* temp_;
    std::unique_ptr<TIBDatabase> db, check;
    TMirrovan m;
};
test::TempDatabase* LogProcCalls::temp_ = nullptr;

TEST_F(LogProcCalls, ResultsOnTheirOwnAreCommitted) {
    // sent and pending for bit 2, then served; a row that does not exist
    EXPECT_EQ(m.CallLogDelete(*db, "RX$", 1, 100, 2, 1, "", nullptr), 1);
    EXPECT_FALSE(db->DefaultTransaction().InTransaction());
    EXPECT_EQ(LogState(), "4/2");  // seen by another connection
    EXPECT_EQ(m.CallLogDelete(*db, "RX$", 1, 100, 2, 0, "", nullptr), 1);
    EXPECT_EQ(LogState(), "4/0");
    EXPECT_EQ(m.CallLogDelete(*db, "RX$", 1, 999, 4, 0, "", nullptr), 0);
    EXPECT_EQ(m.CallLogDelete(*db, "RX$", 1, 100, 4, 0, "", nullptr), 2);
    EXPECT_EQ(LogState(), "<none>");
}

TEST_F(LogProcCalls, DescriptionAndConflictGoToTheManualLog) {
    // empty description and empty conflict stream: NULL
    TMemoryStream empty;
    EXPECT_EQ(m.CallLogDelete(*db, "RX$", 1, 100, 2, 2, "", &empty), 33);
    EXPECT_EQ(Query(*check, "SELECT COALESCE(DESCRIPTION,'<null>')||'/'||COALESCE(CONFLICT,'<null>') FROM \"RX$MAN\""),
              "<null>/<null>");

    // a description with its stamp, and conflict bytes with zero bytes inside
    const std::string bytes("\x01\x00\x02\xFF\x00", 5);
    TMemoryStream conflict(bytes);
    conflict.SetPosition(3);  // the whole stream is sent whatever its position
    const std::string before = LogStampText(m.Now());
    EXPECT_EQ(m.CallLogDelete(*db, "RX$", 1, 100, 4, 2, "Target failed", &conflict), 18);
    EXPECT_EQ(conflict.Position(), 3);
    auto read = test::ConnectAdmin(temp_->Name());
    TIBTransaction tr(read.get());
    tr.StartTransaction();
    TIBSQL q(read.get(), &tr);
    q.SetSQL("SELECT DBMASK, DESCRIPTION, CONFLICT FROM \"RX$MAN\" WHERE SCHEMAID=1 AND SEQID=100");
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Fields(0).AsInteger(), 6);
    const std::string description = q.Fields(1).AsString();
    const std::string suffix = ": Target failed\r\n";
    ASSERT_EQ(description.size(), before.size() + suffix.size()) << description;
    EXPECT_EQ(description.substr(before.size()), suffix);
    EXPECT_EQ(description.substr(0, 10), before.substr(0, 10)) << description;  // the stamp's date part
    EXPECT_EQ(q.Fields(2).AsString(), bytes);
    q.Close();
    tr.Commit();
}

TEST_F(LogProcCalls, InsideTheCallersTransaction) {
    TIBTransaction& tr = db->DefaultTransaction();
    tr.StartTransaction();
    EXPECT_EQ(m.CallLogDelete(*db, "RX$", 1, 100, 2, 1, "", nullptr), 1);
    EXPECT_TRUE(tr.InTransaction());  // neither committed nor rolled back
    EXPECT_EQ(LogState(), "6/0");     // not visible outside yet
    tr.Rollback();
    EXPECT_EQ(LogState(), "6/0");

    tr.StartTransaction();
    EXPECT_EQ(m.CallLogDelete(*db, "RX$", 1, 100, 6, 2, "x", nullptr), 34);
    EXPECT_EQ(m.CallManDelete(*db, "RX$", 1, 100, 2, 1), 33);  // back into the log for bit 2
    EXPECT_TRUE(tr.InTransaction());
    tr.Commit();
    EXPECT_EQ(LogState(), "2/0");
    EXPECT_EQ(Query(*check, "SELECT DBMASK FROM \"RX$MAN\""), "4");
    EXPECT_EQ(m.CallManDelete(*db, "RX$", 1, 100, 4, 0), 2);
    EXPECT_EQ(Query(*check, "SELECT COUNT(*) FROM \"RX$MAN\""), "0");
}

TEST_F(LogProcCalls, ErrorsRollBackATransactionStartedForTheCall) {
    EXPECT_ANY_THROW(m.CallLogDelete(*db, "NO$", 1, 100, 2, 1, "", nullptr));
    EXPECT_FALSE(db->DefaultTransaction().InTransaction());
    EXPECT_ANY_THROW(m.CallManDelete(*db, "NO$", 1, 100, 2, 1));
    EXPECT_FALSE(db->DefaultTransaction().InTransaction());
    // a caller's transaction stays
    db->DefaultTransaction().StartTransaction();
    EXPECT_ANY_THROW(m.CallLogDelete(*db, "NO$", 1, 100, 2, 1, "", nullptr));
    EXPECT_TRUE(db->DefaultTransaction().InTransaction());
    db->DefaultTransaction().Rollback();
    EXPECT_EQ(LogState(), "6/0");
}

// The kept calls of a run follow their connection: a cut attachment fails
// the call in flight, the reconnected object is served again, and a new
// connection object (even at the old one's address) gets a call of its own.
TEST_F(LogProcCalls, KeptCallsFollowTheirConnection) {
    TLogProcStatements kept;
    EXPECT_EQ(m.CallLogDelete(*db, "RX$", 1, 100, 2, 1, "", nullptr, &kept), 1);
    EXPECT_EQ(LogState(), "4/2");

    const std::string id = Query(*db, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    Exec(*check, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);
    EXPECT_ANY_THROW(m.CallLogDelete(*db, "RX$", 1, 100, 2, 0, "", nullptr, &kept));
    db->ForceClose();
    db->Open();
    EXPECT_EQ(m.CallLogDelete(*db, "RX$", 1, 100, 2, 0, "", nullptr, &kept), 1);
    EXPECT_EQ(LogState(), "4/0");

    db.reset();
    db = test::ConnectAdmin(temp_->Name());
    EXPECT_EQ(m.CallManDelete(*db, "RX$", 1, 100, 4, 0, &kept), 0);  // nothing in the manual log
    EXPECT_EQ(m.CallLogDelete(*db, "RX$", 1, 100, 4, 2, "x", nullptr, &kept), 34);
    EXPECT_EQ(m.CallManDelete(*db, "RX$", 1, 100, 4, 1, &kept), 34);  // back into the log, out of the manual one
    EXPECT_EQ(LogState(), "4/0");
}

}  // namespace
}  // namespace mirro
