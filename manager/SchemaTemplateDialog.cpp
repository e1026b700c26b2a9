/*
 * Edits or inserts one row of a configuration table in a dialog whose statements are built from
 * the database's system tables. Edit and Insert load the row into values_, keep a copy in
 * original_, and run the dialog; bound controls write what the user types back into values_. On
 * OK, done has PostRow check the values, renumber the last key column if it was changed, and write
 * the row under a savepoint. Subclasses bind their controls before the row is opened and hook in
 * through calls such as ValidateField, FieldSet, DataChange and RenumberKey.
 */
#include "manager/SchemaTemplateDialog.h"

#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "base/Exception.h"
#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "manager/GridDataSet.h"
#include "manager/NameCase.h"
#include "manager/Savepoint.h"
#include "manager/TextBoxKeys.h"

namespace mirro::man {

namespace {

// Removes trailing blanks, tabs and carriage returns only; leading blanks and line feeds stay.
// System tables hold names as padded CHAR values, so a name must pass through here before it is
// compared or quoted.
std::string RightTrim(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
    return text;
}

// Doubles each apostrophe so that the text can stand between quotes in SQL: O'Neil becomes
// O''Neil. The caller adds the surrounding quotes.
std::string Literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// Expects a semicolon after every name, as TableBeforeOpen writes them: "A;B;" gives A and B,
// while the B of "A;B" would be dropped.
std::vector<std::string> KeyList(const std::string& keyFields) {
    std::vector<std::string> keys;
    size_t start = 0;
    for (size_t at; (at = keyFields.find(';', start)) != std::string::npos; start = at + 1)
        keys.push_back(keyFields.substr(start, at - start));
    return keys;
}

int32_t ToInt32(const TVariant& v) { return v.IsNull() ? 0 : static_cast<int32_t>(v.AsInt64()); }

// An edited row that another user deleted (and committed) meanwhile.
const char* const kRowGone = "Record not found: it was deleted meanwhile";

// The field's name as its label shows it, without the accelerator mark.
std::string LabelText(const QString& label) { return QString(label).remove('&').trimmed().toStdString(); }

Exception EmptyRequiredField(const std::string& label) {
    return Exception(Format("Field \"{}\" must have a value", label));
}

// Two values of a column are the same when both are null or their texts
// match; CHAR values may come back blank-padded.
bool SameValue(const TVariant& a, const TVariant& b) {
    // Null and the empty text count as different values, which is why TypedText takes care to give
    // back the one that was read.
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
    return RightTrim(a.AsString()) == RightTrim(b.AsString());
}

// The parameters of a statement on the row: a column's value, or for
// "NEW_" + key the key column's (new) value.
void BindRowParams(TIBSQL& q, const std::map<std::string, TVariant>& values) {
    q.Prepare();
    for (const std::string& name : q.ParamNames()) {
        TVariant value;
        // The full name is looked up first, so a column whose own name begins with NEW_ gets its
        // own value. Otherwise NEW_GROUPID takes the value of GROUPID, and a name that matches
        // nothing is bound as null.
        if (auto it = values.find(name); it != values.end())
            value = it->second;
        else if (name.rfind("NEW_", 0) == 0)
            if (auto key = values.find(name.substr(4)); key != values.end()) value = key->second;
        if (value.IsNull())
            q.ParamByName(name).SetNull();
        else
            q.ParamByName(name).SetAsVariant(value);
    }
}

}  // namespace

TSchemaTemplateDialog::TSchemaTemplateDialog(TMirrovan& mirrovan, const std::string& tableWord, QWidget* parent)
    : QDialog(parent), mirrovan_(mirrovan), tableWord_(tableWord) {
    setWindowTitle("Schema template");
    CtrlTabMovesFocus(*this);
    // These are the defaults, which a caller may replace before Edit or Insert.
    // Saving.ShowException calls the ShowError member at the time of the error, so it also follows
    // a ShowError that was set later.
    ExecDialog = [](QDialog& d) { return d.exec(); };
    ShowError = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };
    Saving.ShowException = [this](const std::exception& error) { ShowError(QString::fromUtf8(error.what())); };
    Ask = [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, windowTitle(), text, buttons, this);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    // The Bind methods add their rows to form_, which BeginGroup and EndGroup switch between this
    // layout and that of a group box.
    form_ = new QFormLayout(Panel2);
    auto* panel1 = new QWidget(this);
    panel1->setObjectName("Panel1");
    auto* buttons = new QVBoxLayout(panel1);
    OKBtn = new QPushButton("OK", panel1);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", panel1);
    CancelBtn->setObjectName("CancelBtn");
    HelpBtn = new QPushButton("&Help", panel1);
    HelpBtn->setObjectName("HelpBtn");
    HelpBtn->setEnabled(false);  // no help file is installed with the manager
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    // Kept so that OrderTabs can walk the buttons in their visible order, including widgets added
    // to this layout later.
    ButtonPanel = buttons;
    // OK goes through accept to done, where the row is saved, so a refused save can keep the
    // dialog open.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Panel2, 1);
    layout->addWidget(panel1, 0, Qt::AlignTop);
}

TSchemaTemplateDialog::~TSchemaTemplateDialog() = default;

TIBDatabase& TSchemaTemplateDialog::Database() const { return mirrovan_.CfgDatabase(); }

int TSchemaTemplateDialog::Dialect() const { return Database().SQLDialect(); }

std::string TSchemaTemplateDialog::QN(const std::string& name) const { return TMirrovan::QuoteName(Dialect(), name); }

std::string TSchemaTemplateDialog::ConfigTable(const std::string& word) const {
    return QN(mirrovan_.ConfigDatabasePrefix + word);
}

std::string TSchemaTemplateDialog::QuotedTable() const { return ConfigTable(RightTrim(tableWord_)); }

// Runs a statement without parameters and gives the first column of the first row. An update or
// delete, an empty result and a null value all come back as null, so callers such as Renumber must
// treat null as "no number".
TVariant TSchemaTemplateDialog::Run(const std::string& sql) {
    TIBSQL q(&Database(), transaction_);
    q.SetParamCheck(false);
    q.SetSQL(sql);
    q.ExecQuery();
    if (q.SQLType() != TIBSQLType::Select || q.Eof()) return TVariant::Null();
    return q.Fields(0).IsNull() ? TVariant::Null() : q.Fields(0).AsVariant();
}

// Collects the first column of every row. A query may select further columns just to sort by them,
// as the key query in TableBeforeOpen does.
std::vector<TVariant> TSchemaTemplateDialog::Column(const std::string& sql) {
    TIBSQL q(&Database(), transaction_);
    q.SetParamCheck(false);
    q.SetSQL(sql);
    q.ExecQuery();
    std::vector<TVariant> values;
    while (!q.Eof()) {
        values.push_back(q.Fields(0).IsNull() ? TVariant::Null() : q.Fields(0).AsVariant());
        q.Next();
    }
    return values;
}

std::vector<std::vector<TVariant>> TSchemaTemplateDialog::Rows(const std::string& sql) {
    TIBSQL q(&Database(), transaction_);
    q.SetParamCheck(false);
    q.SetSQL(sql);
    q.ExecQuery();
    std::vector<std::vector<TVariant>> rows;
    while (!q.Eof()) {
        std::vector<TVariant> row;
        for (size_t i = 0; i < q.FieldCount(); ++i)
            row.push_back(q.Fields(i).IsNull() ? TVariant::Null() : q.Fields(i).AsVariant());
        rows.push_back(std::move(row));
        q.Next();
    }
    return rows;
}

// ---------------------------------------------------------------- the row

TVariant TSchemaTemplateDialog::FieldValue(const std::string& field) const {
    // An unknown name is an error rather than a null, so a misspelt field or one that the table
    // lacks is noticed at once.
    auto it = values_.find(field);
    if (it == values_.end()) throw Exception("Field '" + field + "' not found");
    return it->second;
}

// Until CheckFieldValues has run, a number typed by the user is still a string, so it is parsed
// here: " 12 " gives 12, an empty or other text throws, and null counts as 0.
int64_t TSchemaTemplateDialog::FieldInt(const std::string& field) const {
    const TVariant v = FieldValue(field);
    if (v.IsNull()) return 0;
    if (v.Kind() == TVarKind::String) {
        bool ok = false;
        const qlonglong value = QString::fromUtf8(v.AsString().c_str()).trimmed().toLongLong(&ok);
        if (!ok) throw Exception("'" + v.AsString() + "' is not a valid integer value");
        return value;
    }
    return v.AsInt64();
}

std::string TSchemaTemplateDialog::FieldText(const std::string& field) const {
    const TVariant v = FieldValue(field);
    return v.IsNull() ? std::string() : v.AsString();
}

void TSchemaTemplateDialog::SetFieldValue(const std::string& field, const TVariant& value) {
    if (values_.count(field) == 0) throw Exception("Field '" + field + "' not found");
    values_[field] = value;
    // While a row or the controls are being loaded, setting a value must not start the subclass's
    // reactions, which could change other fields before all of them are filled.
    if (!loading_) {
        FieldSet(field);
        DataChange();
    }
}

// ---------------------------------------------------------------- entry points

void TSchemaTemplateDialog::OpenRow() {
    // The dialog works in the data set's transaction, so it sees the window's uncommitted rows and
    // its own changes are committed or rolled back with them.
    transaction_ = GridDataSet->Transaction;
    if (transaction_ != nullptr && !transaction_->InTransaction()) transaction_->StartTransaction();
    // Must come first: it fills columns_, the key fields and the statements that the rest of this
    // method uses.
    TableBeforeOpen();
    values_.clear();
    for (const std::string& c : columns_) values_[c] = TVariant::Null();
    if (!Inserting) {
        TIBSQL q(&Database(), transaction_);
        q.SetSQL(SelectSQL);
        q.ExecQuery();
        if (q.Eof()) throw Exception("Record not found");
        for (size_t i = 0; i < q.FieldCount(); ++i) {
            const std::string name = q.Fields(i).AliasName();
            // SELECT * also returns computed columns, which columns_ leaves out because they can't
            // be written; they are skipped here, so FieldValue doesn't know them.
            if (values_.count(name) == 0) continue;
            values_[name] = q.Fields(i).IsNull()   ? TVariant::Null()
                            : q.Fields(i).IsBlob() ? TVariant::FromString(q.Fields(i).AsString())
                                                   : q.Fields(i).AsVariant();
            if (q.Fields(i).IsBlob() && !values_[name].IsNull() && !values_[name].AsString().empty())
                FilledBlobs.insert(name);
        }
        q.Close();
        // The number under which the row is stored now. TableBeforePost compares it with the
        // number in the dialog to see whether the row has to move.
        OldKeyValue = LastKeyField.empty() ? 0 : ToInt32(values_[LastKeyField]);
    } else {
        // A new row has no stored number yet. TableNewRecord replaces this mark with the proposed
        // number unless automatic numbering is off.
        OldKeyValue = kMovingKey;
        loading_ = true;
        try {
            TableNewRecord();
        } catch (...) {
            loading_ = false;
            throw;
        }
        loading_ = false;
    }
    // Taken after the defaults of a new row are set and before AfterOpen, so a change that
    // AfterOpen makes counts as a change of the row.
    original_ = values_;
    AfterOpen();
    LoadControls();
    DataChange();
}

// Compares values_ with original_ in column order. A value that was changed and typed back is not
// reported, so RunUpdate doesn't write it.
std::vector<std::string> TSchemaTemplateDialog::ChangedFields() const {
    std::vector<std::string> changed;
    for (const std::string& c : columns_) {
        auto value = values_.find(c);
        auto read = original_.find(c);
        if (value == values_.end() || read == original_.end()) continue;
        if (!SameValue(value->second, read->second)) changed.push_back(c);
    }
    return changed;
}

// A new row counts as modified even when nothing was typed, so OK inserts it with its defaults.
bool TSchemaTemplateDialog::RowModified() const { return Inserting || !ChangedFields().empty(); }

bool TSchemaTemplateDialog::Edit(TGridDataSet& dataSet, std::string keyField) {
    return RunRecordDialog(dataSet, nullptr, false, std::move(keyField));
}

bool TSchemaTemplateDialog::Insert(TGridDataSet& dataSet, TGridDataSet* masterDataSet, std::string keyField) {
    return RunRecordDialog(dataSet, masterDataSet, true, std::move(keyField));
}

// Shows the dialog on a row of the data set; after it was accepted the data
// set is read again and placed on the row by its key.
bool TSchemaTemplateDialog::RunRecordDialog(TGridDataSet& dataSet, TGridDataSet* masterDataSet, bool inserting,
                                            std::string keyField) {
    GridDataSet = &dataSet;
    MasterDataSet = masterDataSet;
    Inserting = inserting;
    OpenRow();
    if (ExecDialog(*this) != QDialog::Accepted) return false;
    // By default the row is found again by its managed number. The value is read after the dialog
    // has closed, so it is the number the row was finally saved under.
    if (keyField.empty()) keyField = LastKeyField;
    const int64_t key = FieldInt(keyField);
    // Reads the whole data set again, since a renumbering may have moved other rows too. This
    // happens after each accepted dialog, also when nothing was changed.
    dataSet.Close();
    dataSet.Open();
    dataSet.LocateInt(keyField, key);
    return true;
}

// Both buttons end here. Cancel, or OK on an unchanged row, closes without writing; otherwise the
// row is posted first, and RowSaved tells the caller only after the save has succeeded.
void TSchemaTemplateDialog::done(int result) {
    if (result == QDialog::Accepted && RowModified()) {
        if (!Saving.Run(Database(), [this] { PostRow(); })) return;  // the dialog stays open
        if (RowSaved) RowSaved();
    }
    QDialog::done(result);
}

void TSchemaTemplateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Waits for the first show because the subclass's fields don't exist yet when the base
    // constructor runs. A spontaneous show, such as restoring a minimised window, leaves the focus
    // where the user had it.
    if (!tabsOrdered_) OrderTabs();
    if (!event->spontaneous()) FocusFirstField();
}

void TSchemaTemplateDialog::OrderTabs() {
    tabsOrdered_ = true;
    // The buttons were created before the subclass's fields: they move behind
    // the last field that Tab reaches.
    QWidget* previous = nullptr;
    // Walks the whole focus ring once, back to the dialog, and keeps the last field inside Panel2
    // that Tab can reach. The buttons are then chained behind it one after another.
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (Panel2->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) != 0) previous = w;
    if (previous == nullptr) return;
    for (int i = 0; i < ButtonPanel->count(); ++i)
        if (QWidget* button = ButtonPanel->itemAt(i)->widget()) {
            setTabOrder(previous, button);
            previous = button;
        }
}

// Takes the first bound control, in binding order, that the user can change; disabled and
// read-only ones are passed over.
void TSchemaTemplateDialog::FocusFirstField() {
    for (const TBinding& b : bindings_) {
        QWidget* w = b.control;
        if (w == nullptr || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus) continue;
        if (auto* edit = qobject_cast<QLineEdit*>(w); edit != nullptr && edit->isReadOnly()) continue;
        w->setFocus(Qt::OtherFocusReason);
        return;
    }
}

// A read-only edit takes the window's colour and leaves the Tab order, but its text is still
// loaded and saved with the row.
void TSchemaTemplateDialog::ShowReadOnly(QLineEdit& edit, bool readOnly) {
    edit.setReadOnly(readOnly);
    edit.setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
    if (!readOnly) {
        edit.setPalette(QPalette());  // the inherited colours again
        return;
    }
    QPalette palette = edit.palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit.setPalette(palette);
}

const TSchemaTemplateDialog::TNamedField* TSchemaTemplateDialog::NamedField(const std::string& field) const {
    for (const TNamedField& named : namedFields_)
        if (named.field == field) return &named;
    return nullptr;
}

// The first control bound to a field gives the label used in messages; a second control for the
// same field doesn't replace it.
void TSchemaTemplateDialog::NameField(const std::string& field, const QString& label, QWidget* control) {
    if (NamedField(field) == nullptr) namedFields_.push_back({field, LabelText(label), control});
}

int64_t TSchemaTemplateDialog::IntegerOf(const std::string& field, const QString& text) const {
    const TNamedField* named = NamedField(field);
    const std::string label = named != nullptr ? named->label : field;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) throw EmptyRequiredField(label);
    auto kind = columnKinds_.find(field);
    const int bits = kind != columnKinds_.end() && kind->second.integerBits != 0 ? kind->second.integerBits : 32;
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    // The bound is one past the largest value: for 16 bits it is 32768, so -32768 to 32767 pass.
    // With 64 bits toLongLong itself reports the overflow through ok, and a shift by 63 is
    // avoided. A column not known as an integer is checked as 32 bits.
    const qlonglong limit = bits == 64 ? 0 : (1LL << (bits - 1));
    if (!ok || (bits < 64 && (value < -limit || value >= limit)))
        throw Exception(Format("Field \"{}\": '{}' is not a valid integer value", label, text.toStdString()));
    return value;
}

// Checks only fields that have a control, so that each message can name a label and put the focus
// on the place to correct. The first bad field stops the check, before anything is written.
void TSchemaTemplateDialog::CheckFieldValues() {
    for (const TNamedField& named : namedFields_) {
        auto kind = columnKinds_.find(named.field);
        auto value = values_.find(named.field);
        if (kind == columnKinds_.end() || value == values_.end()) continue;
        try {
            if (value->second.IsNull()) {
                if (kind->second.required) throw EmptyRequiredField(named.label);
            } else if (kind->second.integerBits != 0 && value->second.Kind() == TVarKind::String) {
                // Replaces the typed string by a number, so the statement binds an integer and the
                // later FieldInt needs no parsing.
                value->second =
                    TVariant::FromInt(IntegerOf(named.field, QString::fromUtf8(value->second.AsString().c_str())));
            }
        } catch (...) {
            if (named.control != nullptr && named.control->isEnabled()) named.control->setFocus();
            throw;
        }
    }
}

void TSchemaTemplateDialog::PostRow() {
    // The transaction may have ended while the dialog was open, and the savepoint needs a running
    // one.
    if (transaction_ != nullptr && !transaction_->InTransaction()) transaction_->StartTransaction();
    CheckFieldValues();
    // A save that fails part-way (a renumbering whose post is refused) leaves
    // nothing behind in the window's transaction.
    TSavepoint savepoint(Database(), transaction_ != nullptr ? *transaction_ : Database().DefaultTransaction(),
                         "MIRRO$RECORD");
    // Done again at saving although BindEdit converts while typing, because a conversion that
    // failed there left the text as typed. Here the failure stops the save and names the field.
    for (const std::string& field : upperCase_) {
        TVariant& value = values_[field];
        // When editing, an unchanged value is left alone, so an old row in mixed case isn't
        // rewritten just because another field was changed.
        if (value.IsNull() || (!Inserting && SameValue(value, original_[field]))) continue;
        try {
            value = TVariant::FromString(UpperAsStored(field, value.AsString()));
        } catch (const ENotInCharacterSet& e) {
            const TNamedField* named = NamedField(field);
            throw Exception(Format("Field \"{}\": {}", named != nullptr ? named->label : field, e.what()));
        }
    }
    // The renumbering has to come before the write: it frees the wanted number for an insert, and
    // it moves an edited row to the number under which RunUpdate looks for it.
    TableBeforePost();
    if (Inserting) {
        TIBSQL q(&Database(), transaction_);
        q.SetSQL(InsertSQL);
        BindRowParams(q, values_);
        q.ExecQuery();
    } else {
        RunUpdate();
    }
    savepoint.Release();
    // The dialog's state moves on only after the savepoint is released. If a step above throws,
    // the original values, the old number and Inserting still describe the stored row, and OK can
    // be tried again.
    original_ = values_;
    if (!LastKeyField.empty()) OldKeyValue = ToInt32(values_[LastKeyField]);
    Inserting = false;
}

// The update of the changed columns; the managed number was moved by the
// renumbering already.
void TSchemaTemplateDialog::RunUpdate() {
    std::string assignments;
    for (const std::string& c : ChangedFields()) {
        // The key column was already written by Renumber. If the number was the only change, no
        // assignment is left and no update is run.
        if (c == LastKeyField) continue;
        assignments += (assignments.empty() ? "" : ",") + QN(c) + "=:" + QN(c);
    }
    if (assignments.empty()) return;
    TIBSQL q(&Database(), transaction_);
    q.SetSQL("UPDATE " + QuotedTable() + " SET \n" + assignments + "\n" + keyCondition_);
    BindRowParams(q, values_);
    q.ExecQuery();
    // The row was found when the dialog opened, so no affected row means that it is gone; without
    // this check the user's changes would be lost silently.
    if (q.RowsAffected() == 0) throw Exception(kRowGone);
}

// Keeps one converter per field, made at first use, since this is called for each keystroke in an
// upper case edit. It starts the transaction itself because typing can happen when none is
// running.
std::string TSchemaTemplateDialog::UpperAsStored(const std::string& field, const std::string& text) {
    if (transaction_ != nullptr && !transaction_->InTransaction()) transaction_->StartTransaction();
    std::unique_ptr<TNameCase>& nameCase = nameCases_[field];
    if (!nameCase)
        nameCase = std::make_unique<TNameCase>(Database(), transaction_,
                                               mirrovan_.ConfigDatabasePrefix + RightTrim(tableWord_), field);
    return nameCase->Upper(text);
}

// ---------------------------------------------------------------- statements

void TSchemaTemplateDialog::TableBeforeOpen() {
    // Reads the table's columns and primary key from the system tables and builds the insert,
    // select and refresh statements from them. A column added to the table is therefore written
    // without a change here, though it needs a control to be edited.
    const std::string table = mirrovan_.ConfigDatabasePrefix + RightTrim(tableWord_);
    const std::string normalized = Literal(TMirrovan::NormalizeName(Dialect(), table));
    // The position is selected with the name: a DISTINCT query can only be
    // ordered by selected columns. The type and the NOT NULL mark serve the
    // checks before saving.
    columns_.clear();
    columnKinds_.clear();
    for (const std::vector<TVariant>& column :
         Rows("SELECT DISTINCT RF.RDB$FIELD_NAME, RF.RDB$FIELD_POSITION, F.RDB$FIELD_TYPE, "
              "COALESCE(F.RDB$FIELD_SCALE, 0), COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0)\n"
              "FROM RDB$RELATION_FIELDS RF INNER JOIN RDB$FIELDS F ON RF.RDB$FIELD_SOURCE=F.RDB$FIELD_NAME\n"
              "WHERE RF.RDB$RELATION_NAME='" +
              normalized +
              "' AND F.RDB$COMPUTED_SOURCE IS NULL\n"
              "ORDER BY RF.RDB$FIELD_POSITION")) {
        const std::string name = RightTrim(column[0].AsString());
        columns_.push_back(name);
        TColumnKind& kind = columnKinds_[name];
        kind.required = !column[4].IsNull() && column[4].AsInt64() != 0;
        // Only scale 0 is an integer: a NUMERIC(9,2) is also stored as type 8 but has scale -2,
        // and limiting it to whole numbers would refuse valid input. Other types keep integerBits
        // 0.
        if (!column[2].IsNull() && !column[3].IsNull() && column[3].AsInt64() == 0) {
            switch (column[2].AsInt64()) {
                case 7:
                    kind.integerBits = 16;
                    break;  // SMALLINT
                case 8:
                    kind.integerBits = 32;
                    break;  // INTEGER
                case 16:
                    kind.integerBits = 64;
                    break;  // BIGINT
                default:
                    break;
            }
        }
    }
    // Names and parameters are added in the same order, so each value meets its column: columns A
    // and B give the list A,B and the values :A,:B, in quoted form where the dialect needs it.
    std::string columnList, paramList;
    for (const std::string& c : columns_) {
        if (!columnList.empty()) {
            columnList += ",";
            paramList += ",";
        }
        columnList += QN(c);
        paramList += ":" + QN(c);
    }
    InsertSQL = "INSERT INTO " + QN(table) + "(\n" + columnList + "\n) VALUES (\n" + paramList + "\n)";

    std::string keyCondition, rowCondition;
    KeyFields.clear();
    LastKeyField.clear();
    for (const TVariant& keyName :
         Column("SELECT DISTINCT ISG.RDB$FIELD_NAME, ISG.RDB$FIELD_POSITION\n"
                "FROM RDB$RELATION_CONSTRAINTS RLC,RDB$INDICES ID,RDB$INDEX_SEGMENTS ISG\n"
                "WHERE RLC.RDB$CONSTRAINT_TYPE='PRIMARY KEY'\n"
                "AND RLC.RDB$INDEX_NAME=ID.RDB$INDEX_NAME AND ID.RDB$INDEX_NAME=ISG.RDB$INDEX_NAME AND "
                "ID.RDB$RELATION_NAME='" +
                normalized +
                "'\n"
                "ORDER BY ISG.RDB$FIELD_POSITION")) {
        const std::string k = RightTrim(keyName.AsString());
        // Two conditions are built side by side. This one has parameters that BindRowParams fills
        // from the row's current key, for use after a renumbering; rowCondition holds the numbers
        // of the grid's current row and finds the row as it is stored now.
        keyCondition += (keyCondition.empty() ? " WHERE " : " AND ") + QN(k) + "=:" + QN("NEW_" + k);
        if (!Inserting)
            rowCondition += (rowCondition.empty() ? " WHERE " : " AND ") +
                            Format("{}={}", QN(k), ToInt32(GridDataSet->FieldValue(k)));
        // The query is sorted by key position, so after the loop this is the last column of the
        // primary key, the one that is numbered and shifted. The columns before it name the
        // parent.
        LastKeyField = k;
        KeyFields += k + ";";
    }
    keyCondition_ = keyCondition;  // the update's, built from the changed columns (RunUpdate)
    // For a new row the select text stays without a condition; OpenRow doesn't run it in that
    // case.
    SelectSQL = "SELECT * FROM\n" + QN(table) + "\n";
    RefreshSQL = SelectSQL + " " + keyCondition;
    if (!Inserting) SelectSQL += rowCondition;
}

// Fills the leading key columns from the master row and proposes the next free number below that
// parent. For key SCHEMAID;GROUPID;RELATIONID; with master 2/1, it takes the largest RELATIONID
// where SCHEMAID=2 and GROUPID=1 and adds 1. Without a master the largest number of the whole
// table counts.
void TSchemaTemplateDialog::TableNewRecord() {
    const std::string table = QuotedTable();
    std::string where;
    for (const std::string& name : KeyList(KeyFields)) {
        if (name == LastKeyField || MasterDataSet == nullptr) continue;
        const TVariant value = MasterDataSet->FieldValue(name);
        values_[name] = value;
        where += (where.empty() ? "WHERE " : " AND ") + Format("{}={}", QN(name), ToInt32(value));
    }
    if (LastKeyField.empty() || NoAutoNumber) return;
    const TVariant max = Run(Format("SELECT MAX({}) FROM {}\n", QN(LastKeyField), table) + where);
    // MAX over no rows is null, so the first row below a parent gets number 1.
    const int32_t number = (max.IsNull() ? 0 : ToInt32(max)) + 1;
    values_[LastKeyField] = TVariant::FromInt(number);
    // Recorded as the old number too, so that leaving the proposal unchanged doesn't start a
    // renumbering.
    OldKeyValue = number;
}

// Does nothing for a table without dependent rows. Renumber calls it after each move with the old
// and the new number, so that a subclass can let other rows follow; kDeletedKey as the new number
// stands for rows that were removed.
void TSchemaTemplateDialog::RenumberKey(int32_t, int32_t) {}

void TSchemaTemplateDialog::TableBeforePost() {
    if (LastKeyField.empty()) return;
    const int32_t n = static_cast<int32_t>(FieldInt(LastKeyField));
    if (n != OldKeyValue) Renumber(n);
}

// Moves the row from number o to n and closes the gap by shifting the rows between. Editing 2 to 5
// first parks row 2 on kMovingKey, then moves 3 to 2, 4 to 3 and 5 to 4, and finally puts the
// parked row on 5. PostRow's savepoint undoes the steps if one of them fails.
void TSchemaTemplateDialog::Renumber(int32_t n) {
    const int32_t o = OldKeyValue;
    const std::string table = QuotedTable();
    const std::string k = QN(LastKeyField);
    std::string p;
    // Limits every statement to rows with the same parent, so the numbers of other groups or
    // schemas aren't touched.
    for (const std::string& name : KeyList(KeyFields))
        if (name != LastKeyField) p += Format(" AND {}={}", QN(name), ToInt32(values_[name]));
    const TVariant count = Run(Format("SELECT COUNT(*) FROM {} WHERE {}={}", table, k, n) + p);
    const std::string update = "UPDATE " + table + " SET ";
    // The edited row leaves its number first: when it is gone (another user
    // deleted it), nothing is moved and the save fails. A new row has no
    // row under its proposed number.
    auto moveEditedRow = [&](int32_t to) {
        TIBSQL q(&Database(), transaction_);
        q.SetParamCheck(false);
        q.SetSQL(update + Format("{}={} WHERE {}={}", k, to, k, o) + p);
        q.ExecQuery();
        if (!Inserting && q.RowsAffected() == 0) throw Exception(kRowGone);
        RenumberKey(o, to);
    };
    // A free number needs no shifting: the row moves there directly and may leave a gap behind.
    if (count.IsNull() || count.AsInt64() < 1) {
        moveEditedRow(n);
        return;
    }
    if (NoShift) throw EMirrovanError("Target index (ID) already exists", 2);
    // Clears the parking number before it is used; a row left on it would collide with the edited
    // row.
    Run(Format("DELETE FROM {} WHERE {}={}", table, k, kMovingKey) + p);
    RenumberKey(kMovingKey, kDeletedKey);
    moveEditedRow(kMovingKey);
    if (o < n) {
        // Runs upwards so that each row moves into the number just freed; the other direction
        // would hit a number still in use. The counter has 64 bits so that it can pass n even if n
        // is the largest 32 bit number.
        for (int64_t v = static_cast<int64_t>(o) + 1; v <= n; ++v) {
            Run(update + Format("{}={}-1 WHERE {}={}", k, k, k, v) + p);
            RenumberKey(static_cast<int32_t>(v), static_cast<int32_t>(v - 1));
        }
    } else {
        // The mirror case, run downwards. A new row proposed as 4 and changed to 2 moves 3 to 4
        // and 2 to 3, which leaves 2 free for the insert; the steps on the edited row find nothing
        // then.
        for (int64_t v = static_cast<int64_t>(o) - 1; v >= n; --v) {
            Run(update + Format("{}={}+1 WHERE {}={}", k, k, k, v) + p);
            RenumberKey(static_cast<int32_t>(v), static_cast<int32_t>(v + 1));
        }
    }
    Run(update + Format("{}={} WHERE {}={}", k, n, k, kMovingKey) + p);
    RenumberKey(kMovingKey, n);
    Run(Format("DELETE FROM {} WHERE {}={}", table, k, kMovingKey) + p);
    RenumberKey(kMovingKey, kDeletedKey);
}

// ---------------------------------------------------------------- bound controls

void TSchemaTemplateDialog::UserSets(const std::string& field, const TVariant& value) {
    // The way from a control into the row. When the check or a reaction to the new value throws,
    // the message is shown and all controls are loaded from values_ again, so the screen agrees
    // with what would be saved.
    try {
        ValidateField(field, value);
        SetFieldValue(field, value);
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
        LoadControls();
    }
}

TVariant TSchemaTemplateDialog::TypedText(const std::string& field, const QString& text,
                                          const TVariant& clearedValue) const {
    // Decides what an emptied field is stored as. If the row held null or an empty text, that same
    // value comes back, so typing a letter and deleting it again leaves the row unmodified. If it
    // held a text, the caller's cleared value is used.
    if (!text.isEmpty()) return TVariant::FromString(text.toStdString());
    auto read = original_.find(field);
    if (read == original_.end()) return clearedValue;
    if (read->second.IsNull() || read->second.AsString().empty()) return read->second;
    return clearedValue;
}

QString TSchemaTemplateDialog::TrimmedText(const std::string& field) const {
    return QString::fromUtf8(FieldText(field).c_str()).trimmed();
}

// Rows bound from here on go into the box until EndGroup. Only one outer layout is remembered, so
// a group has to be ended before the next one begins.
QGroupBox* TSchemaTemplateDialog::BeginGroup(const QString& title) {
    auto* box = new QGroupBox(title, Panel2);
    form_->addRow(box);
    outerForm_ = form_;
    form_ = new QFormLayout(box);
    return box;
}

void TSchemaTemplateDialog::EndGroup() {
    if (outerForm_ != nullptr) form_ = outerForm_;
    outerForm_ = nullptr;
}

void TSchemaTemplateDialog::LoadControls() {
    // Setting a combo, check box or memo by code fires the same signals as the user does; the flag
    // keeps those from being written back into the row.
    loading_ = true;
    for (const TBinding& b : bindings_)
        if (values_.count(b.field) != 0) b.load();
    loading_ = false;
}

QLineEdit* TSchemaTemplateDialog::BindEdit(const QString& label, const std::string& field, bool upperCase) {
    auto* edit = new QLineEdit(Panel2);
    edit->setObjectName(QString::fromStdString(field));
    form_->addRow(label, edit);
    NameField(field, label, edit);
    bindings_.push_back({field, edit, [this, edit, field] {
                             const TVariant v = values_[field];
                             edit->setText(v.IsNull() ? QString() : QString::fromUtf8(v.AsString().c_str()).trimmed());
                         }});
    if (upperCase) upperCase_.insert(field);
    // Qt emits textEdited only for typing, not for setText, so neither loading nor the setText
    // below comes back into this handler, and loading_ needs no test.
    connect(edit, &QLineEdit::textEdited, this, [this, edit, field, upperCase](const QString& typed) {
        QString text = typed;
        if (upperCase) {
            // Shown as it will be stored. When the upper case cannot be
            // had (the column's character set cannot hold the text), the
            // text stays as typed and OK reports it.
            std::string upper = text.toStdString();
            try {
                upper = UpperAsStored(field, upper);
            } catch (const std::exception&) {
            }
            if (upper != text.toStdString()) {
                // Replacing the text would put the cursor at its end, which disturbs typing in the
                // middle. It is restored, but not beyond the new text, whose length may differ.
                const int at = edit->cursorPosition();
                text = QString::fromUtf8(upper.c_str());
                edit->setText(text);
                edit->setCursorPosition(std::min(at, static_cast<int>(text.size())));
            }
        }
        UserSets(field, TypedText(field, text, TVariant::Null()));
    });
    return edit;
}

QCheckBox* TSchemaTemplateDialog::BindCheck(const QString& label, const std::string& field) {
    auto* check = new QCheckBox(label, Panel2);
    check->setObjectName(QString::fromStdString(field));
    form_->addRow(QString(), check);
    NameField(field, label, check);
    // Only "Y" shows as checked; null, blank and other values show as unchecked and stay in the
    // row until the user clicks, when "Y" or "N" is stored.
    bindings_.push_back({field, check, [this, check, field] { check->setChecked(TrimmedText(field) == "Y"); }});
    connect(check, &QCheckBox::toggled, this, [this, field](bool on) {
        if (!loading_) UserSets(field, TVariant::FromString(on ? "Y" : "N"));
    });
    return check;
}

void TSchemaTemplateDialog::SetComboItems(QComboBox& combo, const std::vector<QString>& texts,
                                          const std::vector<TVariant>& values) {
    // The former state is restored instead of simply cleared, so the items can also be replaced in
    // the middle of a load without ending it. Both lists must have the same length, as values is
    // read by the index of texts.
    const bool wasLoading = loading_;
    loading_ = true;
    combo.clear();
    for (size_t i = 0; i < texts.size(); ++i)
        combo.addItem(texts[i], QString::fromUtf8(values[i].IsNull() ? "" : values[i].AsString().c_str()));
    loading_ = wasLoading;
}

QComboBox* TSchemaTemplateDialog::BindCombo(const QString& label, const std::string& field,
                                            const std::vector<QString>& texts, const std::vector<TVariant>& values) {
    auto* combo = new QComboBox(Panel2);
    combo->setObjectName(QString::fromStdString(field));
    form_->addRow(label, combo);
    NameField(field, label, combo);
    SetComboItems(*combo, texts, values);
    // Items are found by their stored value, not their text. Null shows the item with empty data
    // if there is one, otherwise no selection; a value that no item offers also shows none and
    // remains in the row.
    bindings_.push_back({field, combo, [this, combo, field] {
                             const QString value = TrimmedText(field);
                             combo->setCurrentIndex(FieldValue(field).IsNull() && combo->findData(QString()) < 0
                                                        ? -1
                                                        : combo->findData(value));
                         }});
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, field](int index) {
        if (loading_ || index < 0) return;
        const std::string value = combo->itemData(index).toString().toStdString();
        // An item with empty data stands for null, matching how SetComboItems stores a null value.
        UserSets(field, value.empty() ? TVariant::Null() : TVariant::FromString(value));
    });
    return combo;
}

QComboBox* TSchemaTemplateDialog::BindEditableCombo(const QString& label, const std::string& field,
                                                    const QStringList& items, TEditableCombo conversion) {
    // Without conversions of its own, the combo shows the trimmed value and stores the typed text.
    // A caller whose shown text differs from the stored value should supply both directions, so
    // that a value survives being shown and read back.
    if (!conversion.ToText)
        conversion.ToText = [](const TVariant& v) {
            return v.IsNull() ? QString() : QString::fromUtf8(v.AsString().c_str()).trimmed();
        };
    if (!conversion.FromText)
        conversion.FromText = [this, field](const QString& text) { return TypedText(field, text, TVariant::Null()); };
    auto* combo = new QComboBox(Panel2);
    combo->setObjectName(QString::fromStdString(field));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    form_->addRow(label, combo);
    NameField(field, label, combo);
    loading_ = true;
    combo->addItems(items);
    loading_ = false;
    bindings_.push_back({field, combo, [this, combo, field, toText = conversion.ToText] {
                             // The row's value is shown as it is, also when no item offers it.
                             const QString text = toText(values_[field]);
                             // The order matters: choosing an index replaces the edit text, so the
                             // row's own text is set last. For a text not in the list the index
                             // becomes -1.
                             combo->setCurrentIndex(combo->findText(text));
                             combo->setEditText(text);
                         }});
    connect(combo, &QComboBox::editTextChanged, this,
            [this, field, fromText = conversion.FromText](const QString& text) {
                if (!loading_) UserSets(field, fromText(text));
            });
    return combo;
}

QPlainTextEdit* TSchemaTemplateDialog::BindMemo(const QString& label, const std::string& field) {
    auto* memo = new QPlainTextEdit(Panel2);
    memo->setObjectName(QString::fromStdString(field));
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setMaximumHeight(80);
    // Lets Tab leave the memo, so the keyboard can reach the fields behind it.
    TabMovesFocus(*memo);
    form_->addRow(label, memo);
    NameField(field, label, memo);
    bindings_.push_back(
        {field, memo, [this, memo, field] { memo->setPlainText(QString::fromUtf8(FieldText(field).c_str())); }});
    connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, field] {
        if (loading_) return;
        // A text that existed and was cleared is saved as an empty text.
        UserSets(field, TypedText(field, memo->toPlainText(), TVariant::FromString("")));
    });
    return memo;
}

// Puts the edit and its star button into one form row; the binding and the label belong to the
// edit, and the button is handed out through the optional pointer.
QLineEdit* TSchemaTemplateDialog::BindPassword(const QString& label, const std::string& field, QPushButton** button) {
    auto* row = new QWidget(Panel2);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(row);
    edit->setObjectName(QString::fromStdString(field));
    edit->setEchoMode(QLineEdit::Password);
    auto* star = new QPushButton("*", row);
    star->setObjectName(QString::fromStdString(field) + "Btn");
    star->setMaximumWidth(30);
    layout->addWidget(edit);
    layout->addWidget(star);
    form_->addRow(label, row);
    NameField(field, label, edit);
    bindings_.push_back(
        {field, edit, [this, edit, field] { edit->setText(QString::fromUtf8(FieldText(field).c_str())); }});
    // Only the button stores scrambled values: a typed value beginning with
    // "~" is stored as the empty text.
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
        // Only typing gets here, so a stored value beginning with "~" survives being loaded into
        // the edit.
        if (text.startsWith('~'))
            UserSets(field, TVariant::FromString(""));
        else
            UserSets(field, TypedText(field, text, TVariant::Null()));
    });
    connect(star, &QPushButton::clicked, this, [this, field] {
        // The value is set directly and not through the edit, whose handler would empty a text
        // beginning with "~". LoadControls then shows the new value.
        SetFieldValue(field, TVariant::FromString(TMirrovan::ScramblePassword(FieldText(field), true)));
        LoadControls();
        DataChange();
    });
    if (button != nullptr) *button = star;
    return edit;
}

}  // namespace mirro::man
