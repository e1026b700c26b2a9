/*
 * Loads the log row numbers recorded for one target into a map and keeps that map in step with the
 * table while changes are applied and retired. Open fills held_ and has to come first. WriteAll
 * and PruneRetired change the table without touching held_; Committed and PruneCommitted follow
 * once the transaction is through, so a rollback leaves memory and table in agreement. PruneOnline
 * does both halves itself, commit included. PruneAppliedPackage works on the table alone and needs
 * no loaded object.
 */
#include "engine/targets/AppliedRecord.h"

#include <algorithm>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/statements/SeqIdListBlock.h"

namespace mirro {

namespace {

constexpr const char* kAppliedWord = "APPLIED";

// The database's default transaction for one piece of work: started when
// idle and then committed by Commit(); rolled back when the scope ends
// without it. An active transaction is left to its owner.
class TDefaultWork {
public:
    TDefaultWork(TMirrovan& replicator, TIBDatabase& database)
        : replicator_(replicator), transaction_(database.DefaultTransaction()) {
        if (!transaction_.InTransaction()) {
            replicator_.StartTransaction(transaction_);
            started_ = true;
        }
    }
    ~TDefaultWork() {
        // The second test covers work whose transaction was ended through Transaction(), as
        // PruneOnline does: started_ is still true then, but nothing is left to roll back.
        if (!started_ || !transaction_.InTransaction()) return;
        // An exception leaving a destructor would end the process, so a failed rollback is dropped
        // and an error already under way goes on.
        try {
            replicator_.Rollback(transaction_, false, true);
        } catch (...) {
        }
    }
    TDefaultWork(const TDefaultWork&) = delete;
    TDefaultWork& operator=(const TDefaultWork&) = delete;

    TIBTransaction& Transaction() { return transaction_; }
    void Commit() {
        if (started_) replicator_.Commit(transaction_, false);
        // Cleared only once the commit has returned: if it throws, started_ stays true and the
        // destructor rolls back.
        started_ = false;
    }

private:
    TMirrovan& replicator_;
    TIBTransaction& transaction_;
    bool started_ = false;
};

}  // namespace

TAppliedRecord::TAppliedRecord(TMirrovan& replicator, TIBDatabase& database, std::string prefix, int32_t schemaId,
                               int32_t groupId, int32_t dbId)
    : replicator_(replicator), database_(database), schemaId_(schemaId), groupId_(groupId), dbId_(dbId) {
    table_ = prefix + kAppliedWord;
}

// Defined here, where TSeqIdListBlock is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
TAppliedRecord::~TAppliedRecord() = default;

void TAppliedRecord::Open(const std::string& targetName) {
    // The lookup and the log line take the bare name; table_ is quoted for the SQL texts only
    // after them. Open therefore runs once per object, as a second call would look up the quoted
    // name.
    available_ = replicator_.RelationExists(database_, table_);
    if (!available_) {
        replicator_.LogDB(3, Format("Target \"{}\" has no table \"{}\": it keeps no record of the changes it holds, "
                                    "so a change may be applied twice after an interrupted run; create the "
                                    "system objects again to add it",
                                    targetName, table_));
        return;
    }
    table_ = TMirrovan::QuoteName(database_.SQLDialect(), table_);
    TDefaultWork work(replicator_, database_);
    {
        TIBSQL q(&database_, &work.Transaction());
        // TRANSFERID is not filtered, so entries written for packages are loaded too and Holds
        // also recognises a change that came offline.
        q.SetSQL(Format("SELECT SEQID,TRANSFERID FROM {} WHERE SCHEMAID={} AND GROUPID={} AND DBID={}", table_,
                        schemaId_, groupId_, dbId_));
        replicator_.SQLExecQuery(q);
        while (!q.Eof()) {
            held_[q.Fields(0).AsInteger()] = q.Fields(1).AsInteger();
            replicator_.SQLNext(q);
        }
        q.Close();
    }
    work.Commit();
}

bool TAppliedRecord::Holds(int32_t seqId) {
    if (!available_ || held_.count(seqId) == 0) return false;
    met_.insert(seqId);
    return true;
}

void TAppliedRecord::WriteAll(const std::vector<int32_t>& seqIds, int32_t transferId) {
    if (!available_ || seqIds.empty()) return;
    // Built on first use, because the text needs the quoted table_ that Open leaves, and kept for
    // later batches. The transferId given to RunAll fills the block's extra parameter.
    if (!insertAll_)
        insertAll_ = std::make_unique<TSeqIdListBlock>(
            database_, TSeqIdListBlock::StepText(", TRANSFERID INTEGER = ?",
                                                 Format("INSERT INTO {} (SCHEMAID,GROUPID,DBID,SEQID,TRANSFERID) "
                                                        "VALUES ({},{},{},:S,:TRANSFERID)",
                                                        table_, schemaId_, groupId_, dbId_)));
    insertAll_->RunAll(seqIds, {transferId});
}

void TAppliedRecord::Committed(int32_t seqId, int32_t transferId) {
    if (!available_) return;
    held_[seqId] = transferId;
    if (transferId == 0) met_.insert(seqId);
}

void TAppliedRecord::PruneRetired() {
    // A list left by a batch that rolled back is dropped here; its rows are still in retired_ and
    // are collected again below.
    pruning_.clear();
    if (!available_ || retired_.empty()) return;
    for (int32_t seqId : retired_) {
        const auto found = held_.find(seqId);
        if (found != held_.end() && found->second == 0) pruning_.push_back(seqId);
    }
    if (pruning_.empty()) return;
    // One point delete per entry through its key: a long IN list over the
    // key's last column makes the server compare every entry of the target
    // with every item of the list.
    if (!deleteAll_)
        deleteAll_ = std::make_unique<TSeqIdListBlock>(
            database_, TSeqIdListBlock::StepText("", Format("DELETE FROM {} WHERE SCHEMAID={} AND GROUPID={} AND "
                                                            "DBID={} AND SEQID=:S AND TRANSFERID=0",
                                                            table_, schemaId_, groupId_, dbId_)));
    deleteAll_->RunAll(pruning_, {});
}

void TAppliedRecord::PruneCommitted() {
    for (int32_t seqId : pruning_) {
        held_.erase(seqId);
        met_.erase(seqId);
        retired_.erase(seqId);
    }
    pruning_.clear();
}

void TAppliedRecord::Retired(int32_t seqId) {
    if (available_ && held_.count(seqId) != 0) retired_.insert(seqId);
}

void TAppliedRecord::DeleteEntry(TIBSQL& statement, int32_t seqId) {
    statement.ParamByName("SEQID").SetAsInteger(seqId);
    statement.ExecQuery();
    statement.Close();
}

void TAppliedRecord::PruneOnline(bool complete) {
    if (!available_) return;
    std::vector<int32_t> drop;
    bool keepOnline = false;
    // With held_ as 5:0, 6:0 and 7:12, 5 retired and 6 met, 5 is dropped and 6 kept, so single
    // deletes follow. Had a complete run not met 6, both would go and one DELETE without SEQID
    // would do; its TRANSFERID=0 spares 7.
    for (const auto& [seqId, transferId] : held_) {
        if (transferId != 0) continue;
        if (retired_.count(seqId) != 0 || (complete && met_.count(seqId) == 0))
            drop.push_back(seqId);
        else
            keepOnline = true;
    }
    if (drop.empty()) return;
    TDefaultWork work(replicator_, database_);
    const std::string key =
        Format("SCHEMAID={} AND GROUPID={} AND DBID={} AND TRANSFERID=0", schemaId_, groupId_, dbId_);
    if (!keepOnline) {
        replicator_.ExecSQL(database_, Format("DELETE FROM {} WHERE {}", table_, key), &work.Transaction());
    } else {
        TIBSQL statement(&database_, &work.Transaction());
        statement.SetSQL(Format("DELETE FROM {} WHERE {} AND SEQID=:SEQID", table_, key));
        statement.Prepare();
        for (int32_t seqId : drop) DeleteEntry(statement, seqId);
    }
    // Commits even a transaction that was active before work was made, which work.Commit() would
    // leave open. The sets change only afterwards, so a failed commit does not lose entries from
    // them.
    if (work.Transaction().InTransaction()) replicator_.Commit(work.Transaction(), false);
    for (int32_t seqId : drop) {
        held_.erase(seqId);
        retired_.erase(seqId);
    }
}

void PruneAppliedPackage(TMirrovan& replicator, TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                         int32_t groupId, int32_t dbId, int32_t transferId) {
    if (!replicator.RelationExists(database, prefix + kAppliedWord)) return;
    replicator.ExecSQL(database, Format("DELETE FROM {} WHERE SCHEMAID={} AND GROUPID={} AND DBID={} AND TRANSFERID={}",
                                        TMirrovan::QuoteName(database.SQLDialect(), prefix + kAppliedWord), schemaId,
                                        groupId, dbId, transferId));
}

}  // namespace mirro
