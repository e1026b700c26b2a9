// Transactions and statement execution: retaining commits, rollback on
// destruction, cursors closed by the end of their transaction, row counts.
#include <gtest/gtest.h>

#include "db/IBError.h"
#include "tests/db/DbTestUtil.h"

namespace mirro {
namespace {

// Runs transactions and statements against a live server. Before each test the fixture fills a new
// database with table T of three rows, and the test then changes rows through a TIBSQL bound to
// one transaction. Outcomes are checked from two sides: the transaction's own cursors and row
// counts, and test::Query, which gets the connection but not that transaction and so shows what
// was really committed. Objects that end early, by scope or by closing the database, must leave
// the three rows as they were.
class Transactions : public ::testing::Test {
protected:
    void SetUp() override {
        db = test::Connect(temp.Name());
        test::Exec(*db, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)");
        test::Exec(*db, "INSERT INTO T VALUES (1, 10)");
        test::Exec(*db, "INSERT INTO T VALUES (2, 20)");
        test::Exec(*db, "INSERT INTO T VALUES (3, 30)");
    }
    // Members are destroyed in reverse order, so the connection goes before the database it is
    // attached to. Keep temp above db.
    test::TempDatabase temp;
    std::unique_ptr<TIBDatabase> db;
};

TEST_F(Transactions, CommitRetainingKeepsTransactionAndCursor) {
    TIBTransaction tr(db.get());
    tr.StartTransaction();
    TIBSQL sel(db.get(), &tr);
    sel.SetSQL("SELECT ID FROM T ORDER BY ID");
    sel.ExecQuery();
    EXPECT_EQ(sel.Fields(0).AsInteger(), 1);

    TIBSQL upd(db.get(), &tr);
    upd.SetSQL("UPDATE T SET V = V + 1 WHERE ID = :ID");
    upd.ParamByName("ID").SetAsInteger(1);
    upd.ExecQuery();
    // Commits V = 11 for row 1 while sel still stands on its first row. A plain commit here would
    // close that cursor and break the Next below.
    tr.CommitRetaining();
    EXPECT_TRUE(tr.InTransaction());
    EXPECT_EQ(test::Query(*db, "SELECT V FROM T WHERE ID=1"), "11");  // visible to others

    ASSERT_TRUE(sel.Next());  // the cursor survived
    EXPECT_EQ(sel.Fields(0).AsInteger(), 2);
    upd.ParamByName("ID").SetAsInteger(2);
    upd.ExecQuery();
    // Undoes only the work since the retaining commit: row 2 goes from 21 back to 20, while row 1
    // is already committed.
    tr.RollbackRetaining();
    EXPECT_TRUE(tr.InTransaction());
    EXPECT_EQ(test::Query(*db, "SELECT V FROM T WHERE ID=2"), "20");

    tr.Commit();
    EXPECT_FALSE(tr.InTransaction());
    EXPECT_FALSE(sel.Open());
    EXPECT_THROW(sel.Next(), EIBClientError);
    EXPECT_THROW(upd.ExecQuery(), EIBClientError);  // "Transaction is not active"
}

// The inner block ends with the transaction still active. The statement is declared after it and
// so is destroyed first; the transaction's destructor then has to undo the delete of three rows.
TEST_F(Transactions, DestructorRollsBackActiveTransaction) {
    {
        TIBTransaction tr(db.get());
        tr.StartTransaction();
        TIBSQL del(db.get(), &tr);
        del.SetSQL("DELETE FROM T");
        del.ExecQuery();
        EXPECT_EQ(del.RowsAffected(), 3);
    }
    EXPECT_EQ(test::Query(*db, "SELECT COUNT(*) FROM T"), "3");
}

TEST_F(Transactions, RowsAffectedByStatementKind) {
    test::Exec(*db,
               "CREATE PROCEDURE BUMP (LIMIT_ID INTEGER) RETURNS (CNT INTEGER) AS BEGIN "
               "UPDATE T SET V = V + 1 WHERE ID <= :LIMIT_ID; CNT = ROW_COUNT; END");
    TIBTransaction& tr = db->DefaultTransaction();
    tr.StartTransaction();
    TIBSQL q(db.get());  // no transaction given: the database's default one
    q.SetSQL("UPDATE T SET V = 0 WHERE ID > 1");
    q.ExecQuery();
    EXPECT_EQ(q.RowsAffected(), 2);
    q.SetSQL("UPDATE T SET V = 0 WHERE ID > 5");
    q.ExecQuery();
    EXPECT_EQ(q.RowsAffected(), 0);
    q.SetSQL("INSERT INTO T VALUES (4, 40)");
    q.ExecQuery();
    EXPECT_EQ(q.RowsAffected(), 1);
    // Row 4 exists by now, so a limit of 3 updates rows 1 to 3 and CNT returns 3.
    q.SetSQL("EXECUTE PROCEDURE BUMP :L");
    q.ParamByName("L").SetAsInteger(3);
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());  // the output row is current
    EXPECT_EQ(q.FieldByName("CNT").AsInteger(), 3);
    EXPECT_FALSE(q.Next());
    EXPECT_TRUE(q.Eof());
    q.SetSQL("SELECT ID FROM T");
    q.ExecQuery();
    // ExecQuery has already fetched the first row. The loop runs to the end before the count is
    // read: three rows from SetUp and the inserted one give 4.
    while (q.Next()) {
    }
    EXPECT_EQ(q.RowsAffected(), 4);
    tr.Commit();
}

TEST_F(Transactions, IsolationWordsReachTheServer) {
    TIBTransaction snapshot(db.get());
    snapshot.Params() = {"read", "concurrency", "nowait"};
    snapshot.StartTransaction();
    EXPECT_EQ(test::Query(*db, "SELECT COUNT(*) FROM T"), "3");
    TIBTransaction committed(db.get());
    committed.Params() = {"read", "read_committed", "rec_version", "nowait"};
    committed.StartTransaction();

    // Inserted after both transactions have started, so the counts of 3 and 4 below differ by
    // isolation and not by starting time.
    test::Exec(*db, "INSERT INTO T VALUES (9, 90)");
    TIBSQL a(db.get(), &snapshot), b(db.get(), &committed);
    a.SetSQL("SELECT COUNT(*) FROM T");
    b.SetSQL("SELECT COUNT(*) FROM T");
    a.ExecQuery();
    b.ExecQuery();
    EXPECT_EQ(a.Fields(0).AsInteger(), 3);
    EXPECT_EQ(b.Fields(0).AsInteger(), 4);

    TIBSQL w(db.get(), &snapshot);
    w.SetSQL("DELETE FROM T");
    EXPECT_THROW(w.ExecQuery(), EIBInterBaseError);  // a read-only transaction
    snapshot.Rollback();
    committed.Rollback();

    TIBTransaction bad(db.get());
    bad.Params() = {"write", "dirty_read"};
    EXPECT_THROW(bad.StartTransaction(), EIBClientError);
}

TEST_F(Transactions, ClosingTheDatabaseEndsItsTransactionsAndStatements) {
    TIBTransaction tr(db.get());
    tr.StartTransaction();
    TIBSQL sel(db.get(), &tr);
    sel.SetSQL("SELECT ID FROM T");
    sel.ExecQuery();
    TIBSQL del(db.get(), &tr);
    del.SetSQL("DELETE FROM T");
    del.ExecQuery();
    db->Close();  // default action: rollback
    EXPECT_FALSE(tr.InTransaction());
    EXPECT_FALSE(sel.Prepared());
    db->Open();
    EXPECT_EQ(test::Query(*db, "SELECT COUNT(*) FROM T"), "3");
    tr.StartTransaction();
    // The same object runs again without a new SetSQL: it keeps its text although Close dropped
    // the prepared statement.
    sel.ExecQuery();  // prepares again
    EXPECT_FALSE(sel.Eof());
    tr.Commit();
}

}  // namespace
}  // namespace mirro
