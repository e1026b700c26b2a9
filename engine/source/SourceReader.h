#pragma once
// TSourceReader: the one reader of a source's log for the runs that read it
// (the online run, the package build). It yields the log rows of the run's
// scope in the log's order (by SCHEMAID, GROUPID, SEQID; in online-target
// mode by STAMP), and for a change handed to a target, its logged values and,
// when the target needs it, its current row, each read when first asked for.
//
// Everything is read in the run's read transaction (one snapshot: the log,
// the values and the rows agree), on the connection the run reads:
//   log rows      one cursor over the LOG table with the relation's CONFIG
//                 row joined (the rows and columns LOG2 answers, LogRowsSql.h)
//   logged values one cursor along the log for the log rows that carry one of
//                 the run's target bits (TLogFieldRows), keyed by (SCHEMAID,
//                 GROUPID, SEQID); the first change a log row is attached to
//                 takes its values from there, any other (a second target of
//                 another SQL dialect), and any the cursor cannot answer,
//                 through FIELD2 of that log row alone
//   current rows  one cursor along the log per schema, group and relation
//                 where it finds exactly the row of the change's key
//                 (TLogCurrentRows), else one select per change, prepared
//                 once per relation, the key values as parameters
// In stamp order only the FIELD2 and the per-change selects are used: the
// cursors follow the log's own order.
//
// A change's reads are made inside whatever asks for a value (a target
// applying it, the package writer); their errors come as ESourceReadFailed
// (ReplLogField.h) carrying the source's own error, so that no target takes
// one for its own.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/source/LogFieldRows.h"
#include "engine/source/LogRowsSql.h"

namespace mirro {

class TIBDatabase;
class TIBSQL;
class TIBTransaction;
class TLogCurrentRows;
class TMirrovan;
class TReplLogRecord_Online;

class TSourceReader {
public:
    // All target bits of a group (bit 31 is never one).
    static constexpr int32_t kAllTargetBits = 0x7FFFFFFF;

    // The log rows of scope, in the log's order or (stampOrder) by STAMP;
    // the value cursors read the rows with a bit of targetBits.
    TSourceReader(TMirrovan& replicator, TIBDatabase& database, TIBTransaction& transaction, std::string prefix,
                  TLogScope scope, bool stampOrder, int32_t targetBits = kAllTargetBits);
    ~TSourceReader();
    TSourceReader(const TSourceReader&) = delete;
    TSourceReader& operator=(const TSourceReader&) = delete;

    // Opens the log cursor (the caller has started the transaction).
    void Open();
    // The target bits whose rows the value cursors read (before the first
    // change is attached).
    void SetTargetBits(int32_t targetBits) { targetBits_ = targetBits; }
    bool Eof() const;
    void Next();
    // Closes the log cursor (its errors raised).
    void Close();

    // The log row the cursor stands on.
    TLogRowKey Key() const;
    int32_t DBMask() const;
    std::string RelationName() const;
    std::string ReplType() const;

    // Loads the current log row into rec (ids, action, keys, stamp).
    void Load(TReplLogRecord_Online& rec);
    // Gives rec, whose field definitions and key conditions are set, its
    // logged values and (currentRow) its current row, read when first asked
    // for; without currentRow the change has no current row.
    void Attach(TReplLogRecord_Online& rec, bool currentRow);
    // Closes the statements rec's reads left open (once its change is
    // applied or written); errors of a lost connection are ignored.
    void Release(TReplLogRecord_Online& rec);

private:
    void AttachCurrentRow(TReplLogRecord_Online& rec);
    // The kept select of a current row of relation by condition.
    TIBSQL& Select(const std::string& relation, const std::string& condition);

    TMirrovan& replicator_;
    TIBDatabase& database_;
    TIBTransaction& transaction_;
    std::string prefix_;
    TLogScope scope_;
    bool stampOrder_;
    int32_t targetBits_;
    std::unique_ptr<TIBSQL> log_;
    std::unique_ptr<TIBSQL> field2_;
    std::unique_ptr<TLogFieldRows> fieldRows_;  // opened with the first change
    TLogRowKey fieldRowsKey_;                   // the log row the cursor was last given to
    bool fieldRowsGiven_ = false;
    std::map<std::array<int32_t, 3>, std::unique_ptr<TLogCurrentRows>> currentRows_;
    std::map<std::string, std::unique_ptr<TIBSQL>> selects_;
    TIBSQL* select_ = nullptr;  // the select the last change executed
};

}  // namespace mirro
