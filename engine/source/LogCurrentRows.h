#pragma once
// The current rows of the changes a run reads (an online run, a package
// build), for the changes of one relation through one cursor instead of one
// select per change (SourceReader.h).
//
// TLogCurrentRows joins the relation's rows to its log rows (those of
// LOG2 of the schema and group that carry one of the run's target bits,
// read from the LOG table as LogRowsSql.h reads them), in the log's order, by
// the change's key: the new key of an insert or update, else the old one.
// It serves only a relation whose key is one integer column (SMALLINT,
// INTEGER, BIGINT without a scale) with a unique index of its own, where the
// join finds exactly the row the per-change select finds:
// for any other relation, a SEQID below the previous one or an error of the
// cursor, it answers Unknown, and the caller selects the row on its own.
// The same SEQID again (a log row handed to several targets) is attached
// from the row the cursor stands on. Runs in the caller's read transaction,
// the one the log is read in.
#include <cstdint>
#include <memory>
#include <string>

namespace mirro {

class TIBDatabase;
class TIBSQL;
class TIBTransaction;
class TMirrovan;
class TReplLogRecord_Online;
class TReplFieldDefs;

class TLogCurrentRows {
public:
    enum class TAnswer { Attached, Unknown };

    // defs: the relation's definitions (the source name and key field).
    TLogCurrentRows(TMirrovan& replicator, TIBDatabase& database, TIBTransaction& transaction,
                    const std::string& prefix, int32_t schemaId, int32_t groupId, int32_t mask, int32_t relationId,
                    const TReplFieldDefs& defs);
    ~TLogCurrentRows();
    TLogCurrentRows(const TLogCurrentRows&) = delete;
    TLogCurrentRows& operator=(const TLogCurrentRows&) = delete;

    // Attaches the current row of rec (its SEQID; none when the relation has
    // no row of that key) as SetRecordSQL would; the statement stays on that
    // row until the next call.
    TAnswer Attach(TReplLogRecord_Online& rec);

private:
    bool Eligible(TIBDatabase& database, TIBTransaction& transaction, const TReplFieldDefs& defs);

    TMirrovan& replicator_;
    std::unique_ptr<TIBSQL> statement_;
    bool usable_ = false;
    bool opened_ = false;
    int32_t seqId_ = 0;      // the SEQID last sought
    bool attached_ = false;  // the cursor stands on the row of seqId_
};

}  // namespace mirro
