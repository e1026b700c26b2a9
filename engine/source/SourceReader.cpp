/*
 * Walks a log cursor and hands each log row to a record, whose logged values and current row are
 * fetched by callbacks only when something asks for them. Callers open the reader, then Load,
 * Attach and Release for each change while stepping with Next until Eof, and finally Close. Each
 * fetch first tries a cursor that moves along with the log and falls back to a keyed statement.
 * The fallback statements are shared by successive changes, so Release belongs between one change
 * and the next.
 */
#include "engine/source/SourceReader.h"

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/records/ReplParams.h"
#include "engine/source/CarriedBlobs.h"
#include "engine/source/LogCurrentRows.h"

namespace mirro {

namespace {

// The stem of the key parameters of the current-row select.
constexpr const char* kKeyParamStem = "KEY$";

// Swallows every exception because the destructor calls it, where a throw would end the process.
void CloseQuietly(TMirrovan& replicator, TIBSQL& statement) {
    try {
        if (statement.Open()) replicator.SQLClose(statement, true);
    } catch (...) {
    }
}

}  // namespace

TSourceReader::TSourceReader(TMirrovan& replicator, TIBDatabase& database, TIBTransaction& transaction,
                             std::string prefix, TLogScope scope, bool stampOrder, int32_t targetBits)
    : replicator_(replicator),
      database_(database),
      transaction_(transaction),
      prefix_(std::move(prefix)),
      scope_(std::move(scope)),
      stampOrder_(stampOrder),
      targetBits_(targetBits),
      log_(std::make_unique<TIBSQL>(&database, &transaction)),
      field2_(std::make_unique<TIBSQL>(&database, &transaction)) {
    // The log select has its ids written into the text and takes no parameters, so parameter
    // parsing is off; the FIELD2 select below needs it for :SCHEMAID and :SEQID.
    log_->SetParamCheck(false);
    log_->SetSQL(LogRowsSelect(database.SQLDialect(), prefix_, scope_, stampOrder_));
    field2_->SetSQL(
        "SELECT SCHEMAID,SEQID,MODE,FIELDID,DATATYPE,DATA_N,DATA_B,DATA_M,DATA_I,DATA_D,DATA_T,DATA_S "
        "FROM " +
        TMirrovan::QuoteName(database.SQLDialect(), prefix_ + "FIELD2") + "(:SCHEMAID,:SEQID,'',0)");
}

TSourceReader::~TSourceReader() {
    fieldRows_.reset();
    currentRows_.clear();
    for (auto& [text, select] : selects_) CloseQuietly(replicator_, *select);
    CloseQuietly(replicator_, *field2_);
    CloseQuietly(replicator_, *log_);
}

void TSourceReader::Open() {
    replicator_.SQLExecQuery(*log_);
    // Prepared once here and then executed again with new parameters for each change that needs
    // it.
    field2_->Prepare();
}

bool TSourceReader::Eof() const { return log_->Eof(); }

void TSourceReader::Next() { replicator_.SQLNext(*log_); }

void TSourceReader::Close() { replicator_.SQLClose(*log_, false); }

TLogRowKey TSourceReader::Key() const {
    return {log_->FieldByName("SCHEMAID").AsInteger(), log_->FieldByName("GROUPID").AsInteger(),
            log_->FieldByName("SEQID").AsInteger()};
}

int32_t TSourceReader::DBMask() const { return log_->FieldByName("DBMASK").AsInteger(); }

std::string TSourceReader::RelationName() const { return log_->FieldByName("RELATIONNAME").AsString(); }

std::string TSourceReader::ReplType() const { return log_->FieldByName("REPLTYPE").AsString(); }

void TSourceReader::Load(TReplLogRecord_Online& rec) { rec.LoadLogRow(*log_); }

void TSourceReader::Attach(TReplLogRecord_Online& rec, bool currentRow) {
    // The cursor along the log serves the first change of each log row.
    TLogFieldRows* cursor = nullptr;
    const TLogRowKey key{rec.SchemaId, rec.GroupId, rec.SeqId};
    // The cursor cannot go back, so a key is given it once: if (1,2,7) is attached twice in a row,
    // the first change gets the cursor and the second gets null and reads through FIELD2.
    if (!stampOrder_ && (!fieldRowsGiven_ || key != fieldRowsKey_)) {
        // Built at the first attach with the target bits of that moment; bits set later do not
        // reach this cursor.
        if (!fieldRows_)
            fieldRows_ =
                std::make_unique<TLogFieldRows>(replicator_, database_, transaction_, prefix_, scope_, targetBits_);
        cursor = fieldRows_.get();
        fieldRowsKey_ = key;
        fieldRowsGiven_ = true;
    }
    // The key is captured by value, so the callback still reads the right row after the log cursor
    // has moved on.
    rec.DeferFieldSQL(
        [this, key]() -> TIBSQL& {
            field2_->ParamByName("SCHEMAID").SetAsInteger(key.SchemaId);
            field2_->ParamByName("SEQID").SetAsInteger(key.SeqId);
            replicator_.SQLExecQuery(*field2_);
            return *field2_;
        },
        cursor);
    // Here rec is captured by reference, so the record must stay alive and in place until its
    // current row has been read or is no longer wanted.
    if (currentRow)
        rec.DeferRecordSQL([this, &rec] { AttachCurrentRow(rec); });
    else
        rec.SetNoRecord();
}

void TSourceReader::AttachCurrentRow(TReplLogRecord_Online& rec) {
    const TReplFieldDefs& defs = rec.FieldDefs;
    if (!stampOrder_) {
        std::unique_ptr<TLogCurrentRows>& rows = currentRows_[{rec.SchemaId, rec.GroupId, rec.RelationId}];
        if (!rows)
            rows = std::make_unique<TLogCurrentRows>(replicator_, database_, transaction_, prefix_, rec.SchemaId,
                                                     rec.GroupId, targetBits_, rec.RelationId, defs);
        // Any other answer falls through to the keyed select below.
        if (rows->Attach(rec) == TLogCurrentRows::TAnswer::Attached) return;
    }
    const int dialect = database_.SQLDialect();
    TIBSQL& select =
        Select(TMirrovan::QuoteName(dialect, defs.RelationName), defs.KeyParamCondition(false, dialect, kKeyParamStem));
    // The key the change names: the new one of an insert or update, else
    // the old one.
    const TStringOpenArray& keys = rec.ReplType == 'I' || rec.ReplType == 'U' ? rec.NewKey : rec.OldKey;
    // Parameters are numbered from KEY$0; with two key fields and only one key value, KEY$1 is set
    // to an empty string.
    for (size_t i = 0; i < defs.ItemsOf(1).size(); ++i)
        SetSQLParamKeyText(select, kKeyParamStem + std::to_string(i), i < keys.size() ? keys[i] : std::string());
    // Remembered before the execution, so that Release closes the select even if executing it
    // throws.
    select_ = &select;
    replicator_.SQLExecQuery(select);
    rec.SetRecordSQL(select);
}

TIBSQL& TSourceReader::Select(const std::string& relation, const std::string& condition) {
    const std::string text = Format("SELECT * FROM {} WHERE {}", relation, condition);
    // The map key stays the plain text even when the statement's SQL is extended below, so the
    // next change of the relation finds the same select.
    std::unique_ptr<TIBSQL>& select = selects_[text];
    if (!select) {
        select = std::make_unique<TIBSQL>(&database_, &transaction_);
        select->SetSQL(text);
        // The row's short blobs come carried in it (columns after the
        // relation's, known once those are described). A select that cannot
        // be prepared stays as it is: its execution meets the error again,
        // where it is logged.
        try {
            select->Prepare();
            const std::string carried = CarriedBlobItems(*select, 0, relation);
            if (!carried.empty())
                select->SetSQL(Format("SELECT {0}.*{1} FROM {0} WHERE {2}", relation, carried, condition));
        } catch (const EIBError&) {
        }
    }
    return *select;
}

void TSourceReader::Release(TReplLogRecord_Online& rec) {
    // Detached before field2_ is closed, so the record does not keep a closed statement. The
    // cursors along the log stay open for later changes.
    rec.SetFieldSQL(nullptr);
    replicator_.SQLClose(*field2_, true);
    if (select_ != nullptr) replicator_.SQLClose(*select_, true);
    select_ = nullptr;
}

}  // namespace mirro
