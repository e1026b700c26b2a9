/*
 * Fills the two forms of a log record and answers questions about their current-row and logged
 * values. An online record takes its ids and keys from a log row at once, but may hold its value
 * reads as stored functions; HasField, NoRecordData, NoFieldData and GetLogField trigger them
 * through NeedRecord and NeedFields. Logged values come from a shared cursor while it can answer,
 * otherwise from the record's own FIELD2 statement. An offline record reads from buffers that must
 * be filled before LoadPackageRecord. FieldDefs has to be loaded before either form builds Fields,
 * because its positions index that vector.
 */
#include "engine/records/ReplLogRecord.h"

#include <algorithm>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBSQL.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/package/PackageStamp.h"
#include "engine/package/PackageValues.h"
#include "engine/source/CarriedBlobs.h"
#include "engine/source/LogFieldRows.h"
#include "engine/source/LoggedText.h"

namespace mirro {

namespace {

char FirstCharOrBlank(const std::string& text) { return text.empty() ? ' ' : text[0]; }

}  // namespace

// ---------------------------------------------------------------- TReplLogRecord

bool TReplLogRecord::HasField(int index) const {
    // The pending read has to run first: DeferRecordSQL empties Fields, so FieldCount() would be 0
    // and every index would look absent.
    NeedRecord();
    return index >= 0 && index < FieldCount() && Fields[static_cast<size_t>(index)] != nullptr;
}

TReplLogField& TReplLogRecord::GetRecordField(int index) const {
    if (!HasField(index)) {
        // HasField also fails for an index outside the definitions, so the range is tested again
        // before the name is looked up; the message then carries an empty name.
        std::string fieldName =
            index >= 0 && index < FieldDefs.FieldCount() ? FieldDefs.ItemAt(index).FieldName : std::string();
        RaiseMirrovanError(
            Format("Field \"{}\" not found in source relation \"{}\"", fieldName, FieldDefs.RelationName), 1);
    }
    return *Fields[static_cast<size_t>(index)];
}

int KeyTextParts(const std::string& text, char separator) {
    // With ',' as separator, "7,A" gives 1 + 1 = 2 and "7," also gives 2, since the empty item
    // after the last separator counts.
    return text.empty() ? 0 : static_cast<int>(std::count(text.begin(), text.end(), separator)) + 1;
}

void TReplLogRecord::CheckKeyParts() const {
    const int keyFields = static_cast<int>(FieldDefs.ItemsOf(1).size());
    auto check = [&](int parts, const TStringOpenArray& key, const char* which) {
        // Only a surplus is refused. With two key fields and separator ',', the text "7,A,B"
        // counts 3 and raises; a count of -1, left when no raw text was counted, passes.
        if (parts <= keyFields) return;
        RaiseMirrovanError(Format("Key of record (#{}) in relation \"{}\" cannot be replicated: its {} key text "
                                  "holds {} values for {} key fields (a key value contains the separator "
                                  "character #{}). Key values: {}",
                                  SeqId, FieldDefs.RelationName, which, parts, keyFields,
                                  static_cast<int>(static_cast<unsigned char>(Separator)), JoinStr(key, "|")),
                           2, true);
    };
    // An insert is not checked for its old key nor a delete for its new one; any other action,
    // such as 'U', has both checked.
    if (ReplType != 'I') check(OldKeyParts, OldKey, "old");
    if (ReplType != 'D') check(NewKeyParts, NewKey, "new");
}

// ---------------------------------------------------------------- TReplLogRecord_Online

void TReplLogRecord_Online::LoadLogRow(const TIBSQL& statement) {
    SeqId = statement.FieldByName("SEQID").AsInteger();
    SchemaId = statement.FieldByName("SCHEMAID").AsInteger();
    GroupId = statement.FieldByName("GROUPID").AsInteger();
    RelationId = statement.FieldByName("RELATIONID").AsInteger();
    ReplType = FirstCharOrBlank(statement.FieldByName("REPLTYPE").AsString());
    Separator = FirstCharOrBlank(statement.FieldByName("SEPARATOR").AsString());
    Stamp = statement.FieldByName("STAMP").AsDateTime();
    const std::string oldText = statement.FieldByName("OLDPKEY").AsString();
    const std::string newText = statement.FieldByName("NEWPKEY").AsString();
    // Separator must already be set from this row, or the keys would be split at the character of
    // the row loaded before.
    OldKey = SplitStr(oldText, Separator);
    NewKey = SplitStr(newText, Separator);
    OldKeyParts = KeyTextParts(oldText, Separator);
    NewKeyParts = KeyTextParts(newText, Separator);
}

bool TReplLogRecord_Online::SetFieldSQL(TIBSQL* statement) {
    // Dropping the deferred read and both cursor pointers makes the attached statement the only
    // source, so a later NeedFields changes nothing.
    deferredFields_ = nullptr;
    cursor_ = nullptr;
    fieldRows_ = nullptr;
    FieldSQL = statement;
    FieldDataEof = statement == nullptr || statement->Eof();
    return FieldDataEof;
}

void TReplLogRecord_Online::DeferRecordSQL(std::function<void()> read) {
    Fields.clear();
    // Provisional until the read attaches a row; NoRecordData runs the read before it returns this
    // flag.
    RecordEof = true;
    deferredRead_ = std::move(read);
}

void TReplLogRecord_Online::SetNoRecord() {
    deferredRead_ = nullptr;
    Fields.clear();
    // One null entry per definition keeps FieldCount() in step with FieldDefs while HasField
    // answers false for each position.
    Fields.resize(FieldDefs.Order.size());
    RecordEof = true;
}

void TReplLogRecord_Online::DeferFieldSQL(std::function<TIBSQL&()> read, TLogFieldRows* cursor) {
    FieldSQL = nullptr;
    FieldDataEof = true;
    deferredFields_ = std::move(read);
    cursor_ = cursor;
    fieldRows_ = nullptr;
}

void TReplLogRecord_Online::NeedRecord() const {
    if (!deferredRead_) return;
    // The values are part of the record's state, read on demand: the read
    // attaches them.
    const std::function<void()> read = std::move(deferredRead_);
    // Cleared before the call because the read ends in SetRecordSQL or a similar attach, which may
    // reset deferredRead_ or ask about the record again. Running from the local copy keeps the
    // function alive and prevents a second run.
    deferredRead_ = nullptr;
    ReadFromSource(read);
}

void TReplLogRecord_Online::NeedFields() const {
    auto* self = const_cast<TReplLogRecord_Online*>(this);
    if (cursor_ != nullptr) {
        TLogFieldRows* cursor = cursor_;
        // The cursor is sought once per record; later calls rely on fieldRows_ or on the record's
        // own statement.
        cursor_ = nullptr;
        switch (cursor->Seek({SchemaId, GroupId, SeqId})) {
            case TLogFieldRows::TAnswer::Found:
                // deferredFields_ is kept here, since GetLogField may still need it for a value
                // the cursor cannot give.
                fieldRows_ = cursor;
                self->FieldDataEof = false;
                return;
            case TLogFieldRows::TAnswer::Absent:
                // No value was logged for the row: nothing to read.
                deferredFields_ = nullptr;
                self->FieldDataEof = true;
                return;
            case TLogFieldRows::TAnswer::Unknown:
                break;
        }
    }
    if (fieldRows_ == nullptr) ReadOwnFields();
}

void TReplLogRecord_Online::ReadOwnFields() const {
    if (!deferredFields_) return;
    const std::function<TIBSQL&()> read = std::move(deferredFields_);
    // Emptied before the read for the same reason as in NeedRecord: SetFieldSQL resets this member
    // too.
    deferredFields_ = nullptr;
    TIBSQL& statement = ReadFromSource(read);
    const_cast<TReplLogRecord_Online*>(this)->SetFieldSQL(&statement);
}

void TReplLogRecord_Online::SetRecordSQL(const TIBSQL& statement) {
    deferredRead_ = nullptr;
    Fields.clear();
    Fields.resize(FieldDefs.Order.size());
    // Accessors are built from the columns even when the statement has no row, so HasField can be
    // true while NoRecordData is also true.
    RecordEof = statement.Eof();
    for (int n = 0; n < FieldDefs.FieldCount(); ++n) {
        const TIBXSQLVAR* column = statement.FindField(FieldDefs.ItemAt(n).FieldName);
        if (column != nullptr)
            Fields[static_cast<size_t>(n)] = std::make_unique<TReplLogField_IBSQL>(
                column, false, statement.FindField(CarriedBlobColumn(static_cast<size_t>(column->Index()))));
    }
}

// Tries the cursor first, then the record's own rows. Both paths fill the same Accessor, so a
// returned pointer shows the new value after the next call. The index has to be a position in
// FieldDefs.
TReplLogField* TReplLogRecord_Online::GetLogField(char mode, int index) {
    NeedFields();
    if (fieldRows_ != nullptr) {
        const int32_t fieldId = FieldDefs.ItemAt(index).FieldId;
        switch (fieldRows_->Locate(mode, fieldId, Accessor)) {
            case TLogFieldRows::TAnswer::Found:
                ReadFromSource([&] { ConvertLoggedText(Accessor, *this, index, fieldRows_->Statement()); });
                return &Accessor;
            case TLogFieldRows::TAnswer::Absent:
                return nullptr;
            case TLogFieldRows::TAnswer::Unknown:
                // Asked out of the cursor's order, or a value it does not
                // carry: the record's own FIELD2.
                fieldRows_ = nullptr;
                // With fieldRows_ cleared, this record stays on its own FIELD2 rows for all
                // further values.
                ReadOwnFields();
                break;
        }
    }
    // A record without logged rows has nothing to look for.
    if (FieldSQL == nullptr || FieldDataEof) return nullptr;
    const bool found = ReadFromSource([&] {
        if (!Replicator->LocateFieldData(*FieldSQL, mode, FieldDefs.ItemAt(index).FieldId)) return false;
        const std::string dataType = FieldSQL->FieldByName("DATATYPE").AsString();
        // The type letter selects the column: "M" leads to DATA_M and also sets TextBlob.
        Accessor.Column = FieldSQL->FindField("DATA_" + dataType);
        // DATA_M holds text blobs; DATA_B is read as it is.
        Accessor.TextBlob = dataType == "M";
        // Accessor is reused, so a carried column left by an earlier value must not be taken for
        // this one.
        Accessor.Carried = nullptr;
        ConvertLoggedText(Accessor, *this, index, *FieldSQL);
        return true;
    });
    return found ? &Accessor : nullptr;
}

// ---------------------------------------------------------------- TReplLogRecord_Offline

void TReplLogRecord_Offline::LoadPackageRecord(const TPackageHeader& header, const TRecordBlock& block) {
    SeqId = block.SeqId;
    RelationId = block.RelationId;
    ReplType = block.ReplType;
    Separator = block.Separator;
    SchemaId = header.SchemaId;
    GroupId = header.GroupId;
    Stamp = DecodeBcdStamp(block.Stamp);
    Fields.clear();
    Fields.resize(FieldDefs.Order.size());
    // Positions without a value stay null. The accessors point at this record's own RecordValues,
    // so they are valid only as long as the record lives.
    for (int n = 0; n < FieldDefs.FieldCount(); ++n)
        if (RecordValues.HasValue(n))
            Fields[static_cast<size_t>(n)] = std::make_unique<TReplLogField_Offline>(&RecordValues, n);
}

TReplLogField* TReplLogRecord_Offline::GetLogField(char mode, int index) {
    // Only 'N' selects the new values; any other mode reads the old ones.
    TReplOffRecordBuffer& buffer = mode == 'N' ? NewValues : OldValues;
    if (!buffer.HasValue(index)) return nullptr;
    Accessor.Buffer = &buffer;
    Accessor.Index = index;
    char letter;
    uint8_t fieldType;
    // The letter is tested only after ReadTag succeeds, because it has no value before that.
    if (!Accessor.ReadTag(letter, fieldType) || letter == kValueAbsent) return nullptr;
    return &Accessor;
}

}  // namespace mirro
