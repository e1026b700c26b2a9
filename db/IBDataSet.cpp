/*
 * Shows the rows of a select statement one at a time and writes changes through separate insert,
 * modify, delete and refresh statements. Only the current row is held, in current_; Next
 * overwrites it from the cursor. Insert and Edit first copy it to saved_, which Cancel restores,
 * and set old_, which feeds the OLD_ parameters. Post binds the fields to the parameters by name
 * and executes the statement. Moving to another row posts a pending change first, while Close
 * drops it.
 */
#include "db/IBDataSet.h"

#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBParamList.h"
#include "db/IBTransaction.h"

namespace mirro {

TIBDataSet::TIBDataSet(TIBDatabase* database, TIBTransaction* transaction) {
    for (TIBSQL* q : {&qSelect_, &qInsert_, &qModify_, &qDelete_, &qRefresh_}) {
        q->SetDatabase(database);
        q->SetTransaction(transaction);
    }
}

TIBDataSet::~TIBDataSet() {
    try {
        Close();
    } catch (const EIBError&) {
        // the statements free their handles themselves
    }
}

void TIBDataSet::SetDatabase(TIBDatabase* database) {
    if (database == Database()) return;
    Close();
    // The select may describe its columns differently in another database, so the next Prepare has
    // to build the fields again.
    fieldsBuilt_ = false;
    for (TIBSQL* q : {&qSelect_, &qInsert_, &qModify_, &qDelete_, &qRefresh_}) q->SetDatabase(database);
}

void TIBDataSet::SetTransaction(TIBTransaction* transaction) {
    for (TIBSQL* q : {&qSelect_, &qInsert_, &qModify_, &qDelete_, &qRefresh_}) q->SetTransaction(transaction);
}

void TIBDataSet::SetSelectSQL(const std::string& text) {
    // Setting the same text again keeps the data set open and prepared.
    if (text == qSelect_.SQL()) return;
    Close();
    Unprepare();
    qSelect_.SetSQL(text);
}

void TIBDataSet::Unprepare() {
    Close();
    qSelect_.Unprepare();
    fieldsBuilt_ = false;
    fields_.clear();
    fieldDefs_.clear();
    mappedPositions_.clear();
}

void TIBDataSet::Prepare() {
    // Both conditions count: SetDatabase clears only fieldsBuilt_, and the fields are of no use
    // without a prepared select.
    if (qSelect_.Prepared() && fieldsBuilt_) return;
    qSelect_.Prepare();
    InternalInitFieldDefs();
    CreateFields();
    fieldsBuilt_ = true;
}

bool TIBDataSet::IsDBKeyColumn(const TIBXSQLVAR& column) {
    return column.SQLType() == SQL_TEXT && column.Name() == "DB_KEY" && column.SQLSubtype() == 1;  // OCTETS
}

// Turns the select's columns into field definitions. Called before the select is prepared, it goes
// through Prepare, which calls it again; that second call finds the statement prepared, so the
// recursion ends there.
void TIBDataSet::InternalInitFieldDefs() {
    if (!qSelect_.Prepared()) {
        Prepare();
        return;
    }
    fieldDefs_.clear();
    if (mappedPositions_.size() < qSelect_.FieldCount()) mappedPositions_.resize(qSelect_.FieldCount(), 0);
    for (size_t c = 0; c < qSelect_.FieldCount(); ++c) {
        const TIBXSQLVAR& col = qSelect_.Fields(c);
        TFieldDef def;
        def.Name = col.AliasName();
        def.Required = !col.IsNullable();
        const int scale = col.SQLScale();
        switch (col.SQLType()) {
            case SQL_VARYING:
            case SQL_TEXT:
                def.DataType = TFieldType::String;
                def.Size = col.SQLLen();
                def.FixedChar = col.SQLType() == SQL_TEXT;
                break;
            case SQL_FLOAT:
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
                def.DataType = TFieldType::Float;
                break;
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64:
                if (scale == 0) {
                    def.DataType = col.SQLType() == SQL_SHORT  ? TFieldType::Smallint
                                   : col.SQLType() == SQL_LONG ? TFieldType::Integer
                                                               : TFieldType::Largeint;
                } else {
                    // Scaled integers become BCD so that they stay exact: a SQL_LONG column with
                    // scale -2 gets Size 2 and Precision 9.
                    def.DataType = TFieldType::BCD;
                    def.Size = -scale;
                    def.Precision = col.SQLType() == SQL_SHORT ? 4 : col.SQLType() == SQL_LONG ? 9 : 18;
                }
                break;
            case SQL_TIMESTAMP:
                def.DataType = TFieldType::DateTime;
                break;
            case SQL_TYPE_TIME:
                def.DataType = TFieldType::Time;
                break;
            case SQL_TYPE_DATE:
                def.DataType = TFieldType::Date;
                break;
            case SQL_BLOB:
                def.DataType = col.SQLSubtype() == 1 ? TFieldType::Memo : TFieldType::Blob;
                def.Size = 8;
                break;
            case SQL_BOOLEAN:
                def.DataType = TFieldType::Boolean;
                break;
            default:
                // This continues the column loop, not the switch, so no definition is added.
                continue;  // arrays and other types get no field
        }
        if (IsDBKeyColumn(col)) continue;
        fieldDefs_.push_back(def);
        fieldDefs_.back().FieldNo = static_cast<int>(fieldDefs_.size());
        // FieldNo counts only the columns that became fields, while the stored position counts all
        // of them from 1. If the second of three columns is skipped, the third has FieldNo 2 and
        // mappedPositions_[1] = 3.
        mappedPositions_[fieldDefs_.size() - 1] = static_cast<int>(c + 1);
    }
}

void TIBDataSet::CreateFields() {
    fields_.clear();
    for (size_t i = 0; i < fieldDefs_.size(); ++i)
        fields_.push_back(std::make_unique<TField>(this, fieldDefs_[i], static_cast<int>(i)));
    // Sized by the select's columns, not by the fields, because the row buffers are indexed by
    // column.
    current_.Reset(qSelect_.FieldCount());
    saved_ = old_ = current_;
}

// Gives the field's zero-based index in the row buffers, or -1 when it has none. In the example of
// a skipped second column, FieldNo 2 finds position 3 and returns 2.
int TIBDataSet::ColumnOf(const TField& field) const {
    int no = field.FieldNo();
    if (no <= 0 || static_cast<size_t>(no) > mappedPositions_.size()) return -1;
    int pos = mappedPositions_[static_cast<size_t>(no - 1)];
    if (pos <= 0 || static_cast<size_t>(pos) > current_.values.size()) return -1;
    return pos - 1;
}

void TIBDataSet::CheckActive() const {
    if (!Active()) throw EIBClientError("Data set is not open");
}

void TIBDataSet::CheckBrowseMode() {
    if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) Post();
}

void TIBDataSet::ReadCurrentRow() {
    const size_t n = qSelect_.FieldCount();
    current_.Reset(n);
    for (size_t c = 0; c < n; ++c) {
        const TIBXSQLVAR& col = qSelect_.Fields(c);
        // Arrays and null columns keep what Reset gave them.
        if (col.SQLType() == SQL_ARRAY || col.IsNull()) continue;
        current_.values[c] = col.AsVariant();
        current_.nulls[c] = false;
    }
}

void TIBDataSet::Open() {
    if (Active()) return;
    Prepare();
    qSelect_.ExecQuery();
    state_ = TDataSetState::Browse;
    atFirst_ = true;
    // ExecQuery has already fetched the first row, so Eof here means an empty result and no call
    // of Next is needed.
    hasRecord_ = !qSelect_.Eof();
    eof_ = !hasRecord_;
    if (hasRecord_)
        ReadCurrentRow();
    else
        current_.Reset(qSelect_.FieldCount());
}

void TIBDataSet::Close() {
    if (!Active()) return;
    // The state changes before the cursor is closed, so the data set counts as closed even if
    // qSelect_.Close raises.
    state_ = TDataSetState::Inactive;
    hasRecord_ = false;
    eof_ = true;
    qSelect_.Close();
}

void TIBDataSet::First() {
    CheckActive();
    CheckBrowseMode();
    if (atFirst_) return;
    // The cursor only moves forward, so going back to the first row means running the query again.
    qSelect_.Close();
    qSelect_.ExecQuery();
    atFirst_ = true;
    hasRecord_ = !qSelect_.Eof();
    eof_ = !hasRecord_;
    if (hasRecord_)
        ReadCurrentRow();
    else
        current_.Reset(qSelect_.FieldCount());
}

void TIBDataSet::Next() {
    CheckActive();
    CheckBrowseMode();
    if (eof_) return;
    if (qSelect_.Next()) {
        ReadCurrentRow();
        atFirst_ = false;
    } else {
        // current_ keeps the last row and hasRecord_ stays as it was, so Edit and Delete still
        // work on that row after the end is reached.
        eof_ = true;
    }
}

void TIBDataSet::Insert() {
    CheckActive();
    CheckBrowseMode();
    saved_ = current_;
    current_.Reset(qSelect_.FieldCount());
    // Taken after the reset, so a new row has no old values for the OLD_ parameters.
    old_ = current_;
    state_ = TDataSetState::Insert;
}

void TIBDataSet::Edit() {
    CheckActive();
    if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) return;
    // With no row to change, editing starts a new one.
    if (!hasRecord_) {
        Insert();
        return;
    }
    saved_ = current_;
    old_ = current_;
    state_ = TDataSetState::Edit;
}

void TIBDataSet::Cancel() {
    if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
    // Insert and Edit do not move the cursor, so restoring the buffer is enough to be back on the
    // row.
    current_ = saved_;
    state_ = TDataSetState::Browse;
}

void TIBDataSet::BindParams(TIBSQL& statement) {
    statement.Prepare();
    for (const std::string& name : statement.ParamNames()) {
        TField* field = FindField(name);
        bool useOld = false;
        // A field really named OLD_ID wins; only without one is the prefix cut off and ID taken
        // from old_. The prefix is matched in any case.
        if (!field && IBUpperCase(name).rfind("OLD_", 0) == 0) {
            field = FindField(name.substr(4));
            useOld = true;
        }
        // Stays a default TVariant when no field matches the name or the column is null, so each
        // parameter is set and none keeps a value from an earlier execution.
        TVariant value;
        int col = field ? ColumnOf(*field) : -1;
        if (col >= 0) {
            const TRecordBuffer& rec = useOld ? old_ : current_;
            auto c = static_cast<size_t>(col);
            if (!rec.nulls[c]) value = rec.values[c];
        }
        statement.ParamByName(name).SetAsVariant(value);
    }
}

void TIBDataSet::ExecWrite(TIBSQL& statement, const char* what) {
    if (statement.SQL().empty()) throw EIBClientError(std::string("Data set has no ") + what + " statement");
    BindParams(statement);
    statement.ExecQuery();
    statement.Close();
}

void TIBDataSet::Post() {
    if (state_ == TDataSetState::Insert) {
        ExecWrite(qInsert_, "insert");
        hasRecord_ = true;
    } else if (state_ == TDataSetState::Edit) {
        ExecWrite(qModify_, "modify");
    } else {
        return;
    }
    // Reached only after a successful write; when the statement raises, the edit stays open and
    // can be posted again or cancelled. The state must also change before Refresh, whose
    // CheckBrowseMode would otherwise post the same row again.
    state_ = TDataSetState::Browse;
    if (forcedRefresh_ && !qRefresh_.SQL().empty()) Refresh();
}

void TIBDataSet::Delete() {
    CheckActive();
    // A row that was never posted is just dropped; nothing is sent to the server.
    if (state_ == TDataSetState::Insert) {
        Cancel();
        return;
    }
    // Brings back the values as they were read, so that the delete looks for the stored row and
    // not for the edited one.
    if (state_ == TDataSetState::Edit) Cancel();
    if (!hasRecord_) throw EIBClientError("Cannot delete from an empty data set");
    // Makes ID and OLD_ID bind the same value in the delete statement.
    old_ = current_;
    ExecWrite(qDelete_, "delete");
    // The row after the deleted one becomes current. At the end there is none, and eof_ is tested
    // first so that a finished cursor is not fetched from again.
    if (!eof_ && qSelect_.Next()) {
        ReadCurrentRow();
        atFirst_ = false;
    } else {
        hasRecord_ = false;
        eof_ = true;
        current_.Reset(qSelect_.FieldCount());
    }
}

void TIBDataSet::Refresh() {
    CheckActive();
    CheckBrowseMode();
    if (!hasRecord_ || qRefresh_.SQL().empty()) return;
    old_ = current_;
    BindParams(qRefresh_);
    qRefresh_.ExecQuery();
    // When the refresh finds no row, current_ stays as it was; a field that the refresh statement
    // does not select keeps its value too.
    if (!qRefresh_.Eof()) {
        for (const auto& field : fields_) {
            const TIBXSQLVAR* col = qRefresh_.FindField(field->FieldName());
            int c = ColumnOf(*field);
            if (!col || c < 0) continue;
            auto i = static_cast<size_t>(c);
            current_.nulls[i] = col->IsNull();
            current_.values[i] = col->IsNull() ? TVariant::Null() : col->AsVariant();
        }
    }
    qRefresh_.Close();
}

TField& TIBDataSet::Fields(size_t index) const {
    if (index >= fields_.size()) throw EIBClientError("Field index " + std::to_string(index) + " out of range");
    return *fields_[index];
}

TField* TIBDataSet::FindField(const std::string& name) const {
    // An exact match is looked for among all fields first, so that quoted names differing only in
    // case, such as "Id" and "ID", each find their own field.
    for (const auto& f : fields_)
        if (f->FieldName() == name) return f.get();
    for (const auto& f : fields_)
        if (IBSameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

TField& TIBDataSet::FieldByName(const std::string& name) const {
    TField* f = FindField(name);
    if (!f) throw EIBClientError("Field \"" + name + "\" not found");
    return *f;
}

}  // namespace mirro
