#include "engine/source/LogCurrentRows.h"

#include <exception>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/records/ReplFieldDefs.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/source/CarriedBlobs.h"
#include "engine/source/LogRowsSql.h"

namespace mirro {

namespace {

// The columns the cursor adds to the relation's: the log row's SEQID and
// whether the relation has a row of its key.
constexpr const char* kSeqIdColumn = "MIRRO$SEQID";
constexpr const char* kFoundColumn = "MIRRO$FOUND";

}  // namespace

TLogCurrentRows::TLogCurrentRows(TMirrovan& replicator, TIBDatabase& database, TIBTransaction& transaction,
                                 const std::string& prefix, int32_t schemaId, int32_t groupId, int32_t mask,
                                 int32_t relationId, const TReplFieldDefs& defs)
    : replicator_(replicator) {
    try {
        if (!Eligible(database, transaction, defs)) return;
    } catch (const std::exception&) {
        return;
    }
    const int dialect = database.SQLDialect();
    const std::string key = TMirrovan::QuoteName(dialect, defs.Items[0][0].FieldName);
    statement_ = std::make_unique<TIBSQL>(&database, &transaction);
    statement_->SetParamCheck(false);
    // The relation is on the right of a LEFT JOIN: it is looked up for each
    // log row, in the log's order (the LOG table read as LOG2 reads it).
    // Its short blobs come carried in the row (the columns after T.*, known
    // once T's columns are described).
    auto text = [&](const std::string& carried) {
        return Format(
            "SELECT L.SEQID AS {},IIF(T.RDB$DB_KEY IS NULL,0,1) AS {},T.*{} FROM {} L "
            "LEFT JOIN {} T ON T.{}=IIF(L.REPLTYPE IN ('I','U'),L.NEWPKEY,L.OLDPKEY) "
            "WHERE {} AND L.RELATIONID={} ORDER BY {}",
            kSeqIdColumn, kFoundColumn, carried, TMirrovan::QuoteName(dialect, prefix + "LOG"),
            TMirrovan::QuoteName(dialect, defs.RelationName), key,
            LogRowsCondition("L", TLogScope::Of(schemaId, groupId), mask), relationId, LogRowsOrder("L"));
    };
    try {
        statement_->SetSQL(text(""));
        statement_->Prepare();
        statement_->SetSQL(text(CarriedBlobItems(*statement_, 2, "T")));
    } catch (const std::exception&) {
        return;
    }
    usable_ = true;
}

TLogCurrentRows::~TLogCurrentRows() {
    try {
        if (statement_ && statement_->Open()) replicator_.SQLClose(*statement_, true);
    } catch (...) {
    }
}

bool TLogCurrentRows::Eligible(TIBDatabase& database, TIBTransaction& transaction, const TReplFieldDefs& defs) {
    if (defs.Items[0].size() != 1) return false;
    TIBSQL query(&database, &transaction);
    query.SetParamCheck(false);
    // The key column's type, and a unique index of that column alone.
    query.SetSQL(
        "SELECT F.RDB$FIELD_TYPE,COALESCE(F.RDB$FIELD_SCALE,0),(SELECT COUNT(*) FROM RDB$INDICES I "
        "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME=I.RDB$INDEX_NAME WHERE I.RDB$RELATION_NAME="
        "RF.RDB$RELATION_NAME AND I.RDB$UNIQUE_FLAG=1 AND I.RDB$SEGMENT_COUNT=1 AND "
        "COALESCE(I.RDB$INDEX_INACTIVE,0)=0 AND S.RDB$FIELD_NAME=RF.RDB$FIELD_NAME) "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE "
        "WHERE RF.RDB$RELATION_NAME=? AND RF.RDB$FIELD_NAME=?");
    query.Prepare();
    query.Params(0).SetAsString(defs.RelationName);
    query.Params(1).SetAsString(defs.Items[0][0].FieldName);
    query.ExecQuery();
    bool eligible = false;
    if (!query.Eof()) {
        const int type = query.Fields(0).AsInteger();
        const int scale = query.Fields(1).AsInteger();
        const bool integer = type == 7 || type == 8 || type == 16;  // SMALLINT, INTEGER, BIGINT
        eligible = integer && scale == 0 && query.Fields(2).AsInteger() > 0;
    }
    query.Close();
    return eligible;
}

TLogCurrentRows::TAnswer TLogCurrentRows::Attach(TReplLogRecord_Online& rec) {
    if (!usable_) return TAnswer::Unknown;
    if (attached_ && rec.SeqId == seqId_) {
        rec.SetRecordSQL(*statement_);
        rec.RecordEof = statement_->FieldByName(kFoundColumn).AsInteger() == 0;
        return TAnswer::Attached;
    }
    if (rec.SeqId < seqId_) {
        usable_ = false;
        return TAnswer::Unknown;
    }
    seqId_ = rec.SeqId;
    attached_ = false;
    try {
        // Its errors are not the caller's: the select per record meets them
        // again, where they are logged.
        if (!opened_) {
            statement_->ExecQuery();
            opened_ = true;
        }
        while (!statement_->Eof() && statement_->FieldByName(kSeqIdColumn).AsInteger() < rec.SeqId) statement_->Next();
        if (statement_->Eof() || statement_->FieldByName(kSeqIdColumn).AsInteger() != rec.SeqId) {
            usable_ = false;
            return TAnswer::Unknown;
        }
    } catch (const std::exception&) {
        // The record selects its row on its own, and so do the later ones.
        usable_ = false;
        return TAnswer::Unknown;
    }
    attached_ = true;
    rec.SetRecordSQL(*statement_);
    rec.RecordEof = statement_->FieldByName(kFoundColumn).AsInteger() == 0;
    return TAnswer::Attached;
}

}  // namespace mirro
