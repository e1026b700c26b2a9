// The attachment pool on the live server: a closed connection's attachment
// serves the next connection of the same database and login, never one with
// other parameters; a parked attachment the server has cut is not handed
// out; at most perKey are parked, none after the idle limit; ForceClose and
// a process without a pool detach; the work of the closed connection was
// committed before its attachment was parked.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "db/AttachmentPool.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "tests/db/DbTestUtil.h"

namespace mirro {
namespace {

std::string AttachmentId(TIBDatabase& db) { return test::Query(db, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE"); }

class AttachmentPoolTest : public ::testing::Test {
protected:
    std::unique_ptr<TIBDatabase> Open() {
        auto db = std::make_unique<TIBDatabase>(database_.Name());
        test::SetLogin(*db);
        db->Open();
        return db;
    }

    test::TempDatabase database_;  // outlives the pools: a parked attachment keeps a database from being dropped
    // Opened before any pool: the test's own look at the database is never
    // an attachment of the pool.
    std::unique_ptr<TIBDatabase> admin_ = test::Connect(database_.Name());
};

TEST_F(AttachmentPoolTest, TheNextConnectionOfTheSameLoginTakesTheClosedOnesAttachment) {
    TAttachmentPool pool;
    auto first = Open();
    const std::string id = AttachmentId(*first);
    first->Close();
    EXPECT_EQ(pool.Parked(), 1u);
    first->Open();
    EXPECT_EQ(AttachmentId(*first), id);
    EXPECT_EQ(pool.Parked(), 0u);
    EXPECT_EQ(first->SQLDialect(), 3);
    // Two at once: the second attaches anew; both are parked at their close.
    auto second = Open();
    EXPECT_NE(AttachmentId(*second), id);
    first->Close();
    second->Close();
    EXPECT_EQ(pool.Parked(), 2u);
    // Another login (here another character set) is another key.
    TIBDatabase other(database_.Name());
    test::SetLogin(other);
    other.Params().SetValue("lc_ctype", "UTF8");
    other.Open();
    const std::string otherId = AttachmentId(other);
    EXPECT_NE(otherId, id);
    EXPECT_EQ(pool.Parked(), 2u);
    other.Close();
    EXPECT_EQ(pool.Parked(), 3u);
}

TEST_F(AttachmentPoolTest, ACutAttachmentIsNotHandedOut) {
    TAttachmentPool pool;
    auto db = Open();
    const std::string id = AttachmentId(*db);
    db->Close();
    test::Exec(*admin_, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID=" + id);
    db->Open();
    EXPECT_NE(AttachmentId(*db), id);
    EXPECT_EQ(pool.Parked(), 0u);
}

TEST_F(AttachmentPoolTest, KeepsAtMostPerKeyAndNoneBeyondTheIdleLimit) {
    {
        TAttachmentPool pool(std::chrono::seconds(60), 1);
        auto a = Open();
        auto b = Open();
        a->Close();
        b->Close();
        EXPECT_EQ(pool.Parked(), 1u);
    }
    TAttachmentPool pool(std::chrono::seconds(0));
    auto db = Open();
    db->Close();
    // Parked longer than no time at all.
    const auto parked = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() == parked) {
    }
    pool.Trim();
    EXPECT_EQ(pool.Parked(), 0u);
}

TEST_F(AttachmentPoolTest, ForceCloseAndNoPoolDetach) {
    auto db = Open();
    const std::string id = AttachmentId(*db);
    db->Close();
    db->Open();
    EXPECT_NE(AttachmentId(*db), id);  // no pool: a new attachment
    TAttachmentPool pool;
    db->Close();
    db->Open();  // attached while the pool exists: parked at its close
    const std::string pooledId = AttachmentId(*db);
    db->ForceClose();
    EXPECT_EQ(pool.Parked(), 0u);
    db->Open();
    EXPECT_NE(AttachmentId(*db), pooledId);
}

// Transactions still open at Close end by their default action before the
// attachment is parked: nothing of them is left behind, in either way.
TEST_F(AttachmentPoolTest, TheClosedConnectionsTransactionsEndBeforeItsAttachmentIsParked) {
    test::Exec(*admin_, "CREATE TABLE T (ID INTEGER)");
    TAttachmentPool pool;
    auto db = Open();
    TIBTransaction committed(db.get()), rolledBack(db.get());
    committed.SetDefaultAction(TTransactionAction::Commit);
    for (auto [transaction, id] : {std::pair{&committed, 1}, std::pair{&rolledBack, 2}}) {
        transaction->StartTransaction();
        TIBSQL insert(db.get(), transaction);
        insert.SetSQL("INSERT INTO T VALUES (" + std::to_string(id) + ")");
        insert.ExecQuery();
    }
    const std::string id = AttachmentId(*db);
    db->Close();
    EXPECT_EQ(pool.Parked(), 1u);
    EXPECT_EQ(test::Query(*admin_, "SELECT LIST(ID) FROM T"), "1");
    EXPECT_EQ(test::Query(*admin_, "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID=" + id), "0");
}

}  // namespace
}  // namespace mirro
