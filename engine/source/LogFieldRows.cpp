/*
 * Serves the logged field values of successive changes from one forward-only cursor. Seek moves it
 * to the first row of a change, then Locate walks that change's rows and points the accessor at
 * the current one. Keys must rise from Seek to Seek, and mode and field id must not fall between
 * Locate calls. Absent means the cursor has no such row; Unknown means it cannot tell.
 */
#include "engine/source/LogFieldRows.h"

#include <exception>

#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/records/ReplLogField.h"

namespace mirro {

// Only the statement's text is set here; it runs at the first Seek.
TLogFieldRows::TLogFieldRows(TMirrovan& replicator, TIBDatabase& database, TIBTransaction& transaction,
                             const std::string& prefix, const TLogScope& scope, int32_t mask)
    : replicator_(replicator), statement_(std::make_unique<TIBSQL>(&database, &transaction)) {
    // The block's own ":NAME" references are no parameters.
    statement_->SetParamCheck(false);
    statement_->SetSQL(FieldRowsBlock(database.SQLDialect(), prefix, scope, mask));
}

// Nothing may leave a destructor, so an error while closing is dropped.
TLogFieldRows::~TLogFieldRows() {
    try {
        if (statement_->Open()) replicator_.SQLClose(*statement_, true);
    } catch (...) {
    }
}

// Reads the current row without moving the cursor; at the end the arguments stay unchanged. An
// empty MODE counts as a blank.
bool TLogFieldRows::OnRow(TLogRowKey& key, char& mode, int32_t& fieldId) const {
    if (statement_->Eof()) return false;
    key.SchemaId = statement_->FieldByName("SCHEMAID").AsInteger();
    key.GroupId = statement_->FieldByName(kGroupIdColumn).AsInteger();
    key.SeqId = statement_->FieldByName("SEQID").AsInteger();
    const std::string text = statement_->FieldByName("MODE").AsString();
    mode = text.empty() ? ' ' : text[0];
    fieldId = statement_->FieldByName("FIELDID").AsInteger();
    return true;
}

TLogFieldRows::TAnswer TLogFieldRows::Seek(const TLogRowKey& key) {
    if (!usable_) return TAnswer::Unknown;
    // An equal key is refused too, since Locate may already have passed its rows.
    if (sought_ && key <= key_) {
        // Not in the cursor's order: from here on the changes read their
        // values themselves.
        usable_ = false;
        return TAnswer::Unknown;
    }
    sought_ = true;
    key_ = key;
    // The lowest mode, so that the first Locate of a change passes the order check.
    lastMode_ = '\0';
    lastFieldId_ = 0;
    try {
        if (!opened_) {
            statement_->ExecQuery();
            opened_ = true;
        }
        // With rows for SEQID 5 and 8 in one schema and group, seeking 7 stops on 8 and answers
        // Absent; seeking 8 next finds it without a move.
        TLogRowKey row;
        int32_t fieldId = 0;
        char mode = ' ';
        while (OnRow(row, mode, fieldId) && row < key) statement_->Next();
        return OnRow(row, mode, fieldId) && row == key ? TAnswer::Found : TAnswer::Absent;
    } catch (const std::exception&) {
        // After an error the cursor's position cannot be relied on, so it is given up for all
        // later calls.
        usable_ = false;
        return TAnswer::Unknown;
    }
}

// On Found the cursor stays on the row, because the accessor refers to the statement's own fields;
// the next move changes what they hold.
TLogFieldRows::TAnswer TLogFieldRows::Locate(char mode, int32_t fieldId, TReplLogField_IBSQL& accessor) {
    if (!usable_) return TAnswer::Unknown;
    // A step back fails only this request: after field 7, field 3 is Unknown, but field 9 can
    // still be found.
    if (mode < lastMode_ || (mode == lastMode_ && fieldId < lastFieldId_)) return TAnswer::Unknown;
    lastMode_ = mode;
    lastFieldId_ = fieldId;
    TLogRowKey row;
    int32_t rowFieldId = 0;
    char rowMode = ' ';
    try {
        while (OnRow(row, rowMode, rowFieldId) && row == key_) {
            if (rowMode == mode && rowFieldId == fieldId) {
                // A value the row does not carry: the change reads its own.
                if (statement_->FieldByName(kWholeValueColumn).AsInteger() == 0) return TAnswer::Unknown;
                const std::string dataType = statement_->FieldByName("DATATYPE").AsString();
                accessor.Column = statement_->FindField("DATA_" + dataType);
                // DATA_M holds text blobs; DATA_B is read as it is. DATA_S
                // carries a short one whole.
                accessor.TextBlob = dataType == "M";
                accessor.Carried = dataType == "M" || dataType == "B" ? &statement_->FieldByName("DATA_S") : nullptr;
                return TAnswer::Found;
            }
            // The row passed over is kept for later: with fields 3 and 7 of one mode, asking for 5
            // stops on 7, where a request for 7 then succeeds.
            if (rowMode > mode || (rowMode == mode && rowFieldId > fieldId)) return TAnswer::Absent;
            statement_->Next();
        }
    } catch (const std::exception&) {
        usable_ = false;
        return TAnswer::Unknown;
    }
    // The change's rows are used up; the cursor rests on the next change's first row or at the
    // end, where the next Seek goes on.
    return TAnswer::Absent;
}

}  // namespace mirro
