#include "engine/source/LogFieldRows.h"

#include <exception>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/records/LoggedText.h"
#include "engine/source/LogRowsSql.h"

namespace mirro {

TLogFieldRows::TLogFieldRows(TMirrovan& replicator, TIBDatabase& database, TIBTransaction& transaction,
                                     const std::string& prefix, int32_t schemaId, int32_t groupId, int32_t mask,
                                     TSource source)
    : replicator_(replicator), statement_(std::make_unique<TIBSQL>(&database, &transaction)), source_(source) {
    const int dialect = database.SQLDialect();
    // The block's own ":NAME" references, and LOG2's columns in the join,
    // are no parameters.
    statement_->SetParamCheck(false);
    if (source == TSource::Tables) {
        statement_->SetSQL(FieldRowsBlock(dialect, prefix, schemaId, groupId, mask));
        return;
    }
    // A procedure on the right of a LEFT JOIN is executed for each row of the
    // left side, in that side's order.
    statement_->SetSQL(Format("SELECT F.SCHEMAID,F.SEQID,F.MODE,F.FIELDID,F.DATATYPE,F.DATA_N,F.DATA_B,F.DATA_M,"
                              "F.DATA_I,F.DATA_D,F.DATA_T,F.DATA_S FROM {}({},{}) L LEFT JOIN {}(L.SCHEMAID,L.SEQID,'',0) "
                              "F ON 1=1 WHERE L.DBMASK<>0 AND BIN_AND(L.DBMASK,{})<>0 AND F.SEQID IS NOT NULL",
                              TMirrovan::QuoteName(dialect, prefix + "LOG2"), schemaId, groupId,
                              TMirrovan::QuoteName(dialect, prefix + "FIELD2"), mask));
}

TLogFieldRows::~TLogFieldRows() {
    try {
        if (statement_->Open()) replicator_.SQLClose(*statement_, true);
    } catch (...) {
    }
}

bool TLogFieldRows::OnRow(int32_t& seqId, char& mode, int32_t& fieldId) const {
    if (statement_->Eof()) return false;
    seqId = statement_->FieldByName("SEQID").AsInteger();
    const std::string text = statement_->FieldByName("MODE").AsString();
    mode = text.empty() ? ' ' : text[0];
    fieldId = statement_->FieldByName("FIELDID").AsInteger();
    return true;
}

TLogFieldRows::TAnswer TLogFieldRows::Seek(int32_t seqId) {
    if (!usable_) return TAnswer::Unknown;
    if (seqId <= seqId_) {
        // Not in the cursor's order: from here on the records read their
        // values themselves.
        usable_ = false;
        return TAnswer::Unknown;
    }
    seqId_ = seqId;
    lastMode_ = '\0';
    lastFieldId_ = 0;
    try {
        // Its errors are not the build's: FIELD2 of the record alone meets
        // them again, where they are logged.
        if (!opened_) {
            statement_->ExecQuery();
            opened_ = true;
        }
        int32_t rowSeqId = 0, fieldId = 0;
        char mode = ' ';
        while (OnRow(rowSeqId, mode, fieldId) && rowSeqId < seqId) statement_->Next();
        return OnRow(rowSeqId, mode, fieldId) && rowSeqId == seqId ? TAnswer::Found : TAnswer::Absent;
    } catch (const std::exception&) {
        usable_ = false;
        return TAnswer::Unknown;
    }
}

TLogFieldRows::TAnswer TLogFieldRows::Locate(char mode, int32_t fieldId, TReplLogField_IBSQL& accessor) {
    if (!usable_) return TAnswer::Unknown;
    if (mode < lastMode_ || (mode == lastMode_ && fieldId < lastFieldId_)) return TAnswer::Unknown;
    lastMode_ = mode;
    lastFieldId_ = fieldId;
    int32_t rowSeqId = 0, rowFieldId = 0;
    char rowMode = ' ';
    try {
        while (OnRow(rowSeqId, rowMode, rowFieldId) && rowSeqId == seqId_) {
            if (rowMode == mode && rowFieldId == fieldId) {
                // A value the row does not carry: the record reads its own.
                if (source_ == TSource::Tables && statement_->FieldByName(kWholeValueColumn).AsInteger() == 0)
                    return TAnswer::Unknown;
                const std::string dataType = statement_->FieldByName("DATATYPE").AsString();
                accessor.Column = statement_->FindField("DATA_" + dataType);
                // DATA_M holds text blobs; DATA_B is read as it is.
                accessor.TextBlob = dataType == "M";
                return TAnswer::Found;
            }
            if (rowMode > mode || (rowMode == mode && rowFieldId > fieldId)) return TAnswer::Absent;
            statement_->Next();
        }
    } catch (const std::exception&) {
        usable_ = false;
        return TAnswer::Unknown;
    }
    return TAnswer::Absent;
}

void TPackageLogRecord::AttachFieldRows() {
    own_ = false;
    switch (rows_.Seek(SeqId)) {
        case TLogFieldRows::TAnswer::Found: FieldDataEof = false; break;
        case TLogFieldRows::TAnswer::Absent: FieldDataEof = true; break;
        case TLogFieldRows::TAnswer::Unknown: UseOwnRows(); break;
    }
}

void TPackageLogRecord::UseOwnRows() {
    own_ = true;
    SetFieldSQL(ownRows_(SeqId));
}

TReplLogField* TPackageLogRecord::GetLogField(char mode, int index) {
    if (!own_) {
        if (FieldDataEof) return nullptr;
        switch (rows_.Locate(mode, FieldDefs.ItemAt(index).FieldId, Accessor)) {
            case TLogFieldRows::TAnswer::Found:
                ConvertLoggedText(Accessor, *this, index, rows_.Statement());
                return &Accessor;
            case TLogFieldRows::TAnswer::Absent: return nullptr;
            case TLogFieldRows::TAnswer::Unknown: UseOwnRows(); break;
        }
    }
    return TReplLogRecord_Online::GetLogField(mode, index);
}

}  // namespace mirro
