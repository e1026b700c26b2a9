// The apply unit on the live server, with the changes an ordinary user makes
// in the source read by the source reader: statements of plain changes held
// and sent as blocks, a failing block whose changes then meet their own
// errors in order, the open batch committed with its APPLIED entries and
// SNAPSHOT row, and each kind of outcome.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/apply/TargetApply.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/source/SourceReader.h"
#include "engine/statements/StatementBlocks.h"
#include "engine/targets/ChangeWork.h"
#include "engine/targets/ReplTarget.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::Rows;
using Fx = test::ReplRunFixture;
using TKind = TChangeOutcome::TKind;

// Table T (ID key, A logged) whose target A refuses the text 'bad'.
class TargetApply : public ::testing::Test {
protected:
    void SetUp() override {
        fx_.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))", {{"ID", 1}, {"A", 2}});
        Exec(*test::ConnectAdmin(fx_.TargetAName()), "ALTER TABLE T ADD CONSTRAINT NOT_BAD CHECK (A<>'bad')");
        fx_.Install();
    }

    void Change(const std::vector<std::string>& statements) {
        auto user = fx_.User();
        for (const std::string& statement : statements) Exec(*user, statement);
    }

    // The unit of target A, holding statements or not.
    std::unique_ptr<TTargetApply> Unit(uint16_t options, bool hold) {
        std::string name, prefix;
        std::unique_ptr<TReplTargetDatabase> target =
            fx_.Replicator().CreateTargetDatabase(1, 1, "DBID", Fx::kTargetA, name, prefix);
        return std::make_unique<TTargetApply>(fx_.Replicator(), std::move(target), options, hold);
    }

    // Opens the source's log, as the online run reads it.
    void Read() {
        fx_.Replicator().ConnectReplDatabase(source_, 1, 0, 1, false, prefix_);
        transaction_ = std::make_unique<TIBTransaction>(&source_);
        transaction_->Params().Assign({"read", "concurrency"});
        transaction_->StartTransaction();
        TLogScope scope;
        scope.SchemaIds = {1};
        reader_ = std::make_unique<TSourceReader>(fx_.Replicator(), source_, *transaction_, prefix_, scope, false);
        reader_->Open();
    }

    // Hands the next log row to unit (the held statements sent first when
    // it asks for that, their outcomes added to sent); its outcome.
    std::optional<TChangeOutcome> HandNext(TTargetApply& unit, uint16_t options,
                                           std::vector<TChangeOutcome>* sent = nullptr) {
        TReplLogRecord_Online& rec = rec_;
        reader_->Load(rec);
        std::string prefix;
        EXPECT_TRUE(fx_.Replicator().CacheRelationDefs(rec.SchemaId, rec.GroupId, rec.RelationId, prefix));
        rec.FieldDefs = TReplFieldDefs();
        rec.CacheKey = prefix;
        rec.FieldDefs.Load(prefix, fx_.Replicator().Cache, 3);
        rec.FieldDefs.KeyValueConditions(3, 3, rec.NewKey, rec.OldKey, rec.ReplType);
        reader_->Attach(rec, ReadsCurrentRow(rec, options));
        if (unit.SendsHeldFirst(rec)) {
            EXPECT_NE(sent, nullptr);
            for (const TChangeOutcome& outcome : unit.SendHeld())
                if (sent != nullptr) sent->push_back(outcome);
        }
        const TChangeTicket change{rec.SeqId, rec.RelationId, rec.ReplType, "T", 0};
        std::optional<TChangeOutcome> outcome = unit.Apply(rec, change, count_);
        reader_->Release(rec);
        reader_->Next();
        return outcome;
    }

    // Kinds and SEQIDs of outcomes: "A1 F3 K7 W8 H9".
    static std::string Kinds(const std::vector<TChangeOutcome>& outcomes) {
        std::string text;
        for (const TChangeOutcome& o : outcomes) {
            static const char letters[] = {'A', 'H', 'F', 'K', 'W'};
            text += (text.empty() ? "" : " ") + std::string(1, letters[static_cast<int>(o.Kind)]) +
                    std::to_string(o.Change.SeqId);
        }
        return text;
    }

    std::vector<std::string> TargetRows() {
        return Rows(*test::ConnectAdmin(fx_.TargetAName()), "SELECT ID FROM T ORDER BY ID");
    }

    Fx fx_;
    TIBDatabase source_;
    std::string prefix_;
    std::unique_ptr<TIBTransaction> transaction_;
    std::unique_ptr<TSourceReader> reader_;
    TReplLogRecord_Online rec_{fx_.Replicator()};
    int32_t count_ = 0;
};

// Plain changes are held; sent as blocks, the one that fails is undone by
// the server with its whole block, and its changes run again one by one, so
// that each failing change meets its own error, in order, and the others are
// applied. The batch commits with the APPLIED entries of the applied ones
// and the SNAPSHOT row at the highest of them.
TEST_F(TargetApply, AFailingBlocksChangesMeetTheirOwnErrorsInOrder) {
    std::vector<std::string> changes;
    for (int id = 1; id <= 6; ++id)
        changes.push_back(Format("INSERT INTO T VALUES ({}, '{}')", id, id == 3 || id == 5 ? "bad" : "v"));
    Change(changes);
    Read();
    std::unique_ptr<TTargetApply> unit = Unit(0, true);
    ASSERT_TRUE(unit->KeepsAppliedRecord());
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(HandNext(*unit, 0)) << i;
    EXPECT_EQ(unit->Waiting(), 6u);
    EXPECT_EQ(TargetRows(), std::vector<std::string>{});

    const std::vector<TChangeOutcome> outcomes = unit->SendHeld();
    EXPECT_EQ(Kinds(outcomes), "A1 A2 F3 A4 F5 A6");
    for (size_t i : {2u, 4u}) {
        EXPECT_EQ(outcomes[i].Code, 2);
        EXPECT_EQ(outcomes[i].Column, TRunStatistics::kError);
        EXPECT_NE(outcomes[i].Message.find(Format("Database error \"Operation violates CHECK constraint NOT_BAD")),
                  std::string::npos)
            << outcomes[i].Message;
        EXPECT_NE(outcomes[i].Message.find(Format("(#{}) on target table \"T\". PK: {}", i + 1, i + 1)),
                  std::string::npos)
            << outcomes[i].Message;
    }
    EXPECT_EQ(outcomes[0].Column, TRunStatistics::kInsert);
    EXPECT_EQ(unit->Waiting(), 0u);
    // Sent, not committed.
    EXPECT_EQ(TargetRows(), std::vector<std::string>{});
    EXPECT_TRUE(unit->Commit());
    EXPECT_EQ(TargetRows(), (std::vector<std::string>{"1", "2", "4", "6"}));
    auto target = test::ConnectAdmin(fx_.TargetAName());
    EXPECT_EQ(Query(*target, "SELECT LIST(SEQID) FROM (SELECT SEQID FROM \"REPL$APPLIED\" ORDER BY SEQID)"), "1,2,4,6");
    EXPECT_EQ(Query(*target, "SELECT SEQID FROM \"REPL$SNAPSHOT\" WHERE DBID=2"), "6");
    // A unit made later knows what the target holds.
    EXPECT_TRUE(Unit(0, true)->Holds(4));
    EXPECT_FALSE(Unit(0, true)->Holds(3));
}

// A block holds at most kMaxBlockRows statements: the next change is handed
// after they were sent.
TEST_F(TargetApply, AFullBlockIsSentBeforeTheNextChange) {
    const size_t rows = TStatementBlocks::kMaxBlockRows + 1;
    Exec(*fx_.User(), Format("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= {}) DO BEGIN "
                             "INSERT INTO T VALUES (:I, 'v'); I = I + 1; END END",
                             rows));
    Read();
    std::unique_ptr<TTargetApply> unit = Unit(0, true);
    std::vector<TChangeOutcome> sent;
    for (size_t i = 0; i < rows; ++i) EXPECT_FALSE(HandNext(*unit, 0, &sent));
    EXPECT_EQ(sent.size(), TStatementBlocks::kMaxBlockRows);
    EXPECT_EQ(unit->Waiting(), 1u);
    EXPECT_TRUE(unit->Commit());
    EXPECT_EQ(TargetRows().size(), rows);
}

// Without holding, or for a change that may not be held, the outcome comes
// at once: applied, or failed with its own error; a change under extended
// conflict checking that fails is undone back to its savepoint, with its
// conflict record, and the batch's other changes stay.
TEST_F(TargetApply, OutcomesComeAtOnceForChangesThatAreNotHeld) {
    Exec(*test::ConnectAdmin(fx_.TargetAName()), "INSERT INTO T VALUES (2, 'there')");
    Change({"INSERT INTO T VALUES (1, 'v')", "INSERT INTO T VALUES (2, 'v')", "INSERT INTO T VALUES (3, 'bad')"});
    Read();
    std::unique_ptr<TTargetApply> unit = Unit(kReplExtendedConflicts, true);
    std::optional<TChangeOutcome> first = HandNext(*unit, kReplExtendedConflicts);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Kind, TKind::Applied);
    std::optional<TChangeOutcome> second = HandNext(*unit, kReplExtendedConflicts);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Kind, TKind::Failed);
    EXPECT_EQ(second->Code, 1);
    EXPECT_EQ(second->Column, TRunStatistics::kConflict);
    EXPECT_NE(second->Message.find("Inserted record (#2) does exist in target table \"T\""), std::string::npos)
        << second->Message;
    EXPECT_FALSE(second->Conflict.empty());
    std::optional<TChangeOutcome> third = HandNext(*unit, kReplExtendedConflicts);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Kind, TKind::Failed);
    EXPECT_EQ(third->Code, 2);
    EXPECT_TRUE(unit->Commit());
    EXPECT_EQ(Rows(*test::ConnectAdmin(fx_.TargetAName()), "SELECT ID, A FROM T ORDER BY ID"),
              (std::vector<std::string>{"1|v", "2|there"}));
}

// A held change that meets an error the target does not classify (here its
// lost connection) is Kept: the change keeps its bit, the target stops, the
// changes held after it are Withdrawn and the lost batch commits nothing.
TEST_F(TargetApply, AKeptChangeWithdrawsTheLaterOnes) {
    Change({"INSERT INTO T VALUES (1, 'v')", "INSERT INTO T VALUES (2, 'v')"});
    Read();
    std::unique_ptr<TTargetApply> unit = Unit(0, true);
    EXPECT_FALSE(HandNext(*unit, 0));
    EXPECT_FALSE(HandNext(*unit, 0));
    Exec(*test::ConnectAdmin(fx_.TargetAName()), "DELETE FROM MON$ATTACHMENTS WHERE MON$USER='" + fx_.ReplUser() + "'");
    const std::vector<TChangeOutcome> outcomes = unit->SendHeld();
    EXPECT_EQ(Kinds(outcomes), "K1 W2");
    ASSERT_TRUE(outcomes[0].Error);
    EXPECT_FALSE(outcomes[0].Handled());
    EXPECT_FALSE(unit->Commit());
    EXPECT_EQ(TargetRows(), std::vector<std::string>{});
}

}  // namespace
}  // namespace mirro
