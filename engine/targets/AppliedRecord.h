#pragma once
// TAppliedRecord: which log rows one database target already holds.
//
// Every change the target applies is recorded in the target's own APPLIED
// table (object prefix + "APPLIED") by one prepared INSERT in the very
// transaction that applies it, keyed by the schema, the group, the target's
// DBID and the log row's SEQID. (A SEQID is drawn when a change is written,
// not when it commits, so a lower SEQID can commit after a higher one: no
// high-water mark can tell which changes a target holds.) A change the target
// holds is never applied again; a run that meets it only retires the
// target's bit at the source. This makes a rerun after a kill or a lost
// connection safe, for tables with and without a unique key.
//
// Entries live until the source has retired them:
//   online  (TRANSFERID 0): the run reports every row whose bit the source
//           cleared (Retired) and ends with PruneOnline, which drops those
//           and, after a run that saw all its rows of this target, the
//           entries of rows the source no longer has for it;
//   offline (TRANSFERID of the package that carried the change): dropped by
//           PruneAppliedPackage once the source confirms the package's
//           answer (acknowledge2): every change the answer reports has left
//           the source's log then. An offline apply must answer every change
//           whose entry it committed.
// Runs that serve the same log and target never overlap (TRunLock), so the
// set read when the target is opened stays exact for the run.
//
// A target database whose objects predate the table keeps no record: Open
// logs that once on DBLog channel 3 and every other call does nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mirro {

class TMirrovan;
class TIBDatabase;
class TIBSQL;
class TSeqIdListBlock;

class TAppliedRecord {
public:
    // database: the target connection; its default transaction is the apply
    // transaction.
    TAppliedRecord(TMirrovan& replicator, TIBDatabase& database, std::string prefix, int32_t schemaId, int32_t groupId,
                   int32_t dbId);
    ~TAppliedRecord();
    TAppliedRecord(const TAppliedRecord&) = delete;
    TAppliedRecord& operator=(const TAppliedRecord&) = delete;

    // Reads the entries held; targetName names the target in the log line of
    // a missing table.
    void Open(const std::string& targetName);
    bool Available() const { return available_; }

    // The target holds this log row. Notes the row as met by this run.
    bool Holds(int32_t seqId);
    // Records the rows of a batch in the apply transaction (not committed
    // here), a few hundred rows per statement; transferId: the package that
    // carried them, 0 online.
    void WriteAll(const std::vector<int32_t>& seqIds, int32_t transferId);
    // The apply transaction that wrote the row committed.
    void Committed(int32_t seqId, int32_t transferId);
    // The source cleared this target's bit of the row.
    void Retired(int32_t seqId);
    // Deletes the online entries retired so far, in the apply transaction
    // (not committed here); PruneCommitted once that transaction committed.
    // A batched run calls both per batch, so that the entries and the sets
    // kept here stay as small as a batch however long the run is.
    void PruneRetired();
    void PruneCommitted();
    // End of an online run: drops the online entries the source retired;
    // complete: the run met every row of its log snapshot that carried the
    // target's bit, so an online entry it did not meet is of a row the source
    // no longer has. Runs in the default transaction and commits it.
    void PruneOnline(bool complete);

private:
    void DeleteEntry(TIBSQL& statement, int32_t seqId);

    TMirrovan& replicator_;
    TIBDatabase& database_;
    std::string table_;  // quoted
    int32_t schemaId_, groupId_, dbId_;
    bool available_ = false;
    std::unordered_map<int32_t, int32_t> held_;  // SEQID -> TRANSFERID
    // met_: held rows this run met or committed (an online entry of a row
    // the run did not meet is of a row the source no longer has, unless the
    // run itself committed it); retired_: held rows the source retired;
    // pruning_: those whose entries the open transaction deletes.
    std::unordered_set<int32_t> met_, retired_;
    std::vector<int32_t> pruning_;
    std::unique_ptr<TSeqIdListBlock> insertAll_;  // a list of SEQIDs per execution
    std::unique_ptr<TSeqIdListBlock> deleteAll_;  // likewise
};

// Drops the entries of the rows a package carried (offline, once the source
// has confirmed the package's answer), in database's default transaction. A
// database without the table is left alone.
void PruneAppliedPackage(TMirrovan& replicator, TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                         int32_t groupId, int32_t dbId, int32_t transferId);

}  // namespace mirro
