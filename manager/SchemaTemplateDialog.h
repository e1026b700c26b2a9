#pragma once
// TSchemaTemplateDialog: the modal dialog from which the record dialogs of
// the configuration tables derive. It edits one row of one table (TableWord,
// without the configuration prefix) in the transaction of the main window's
// data set, so that commit and rollback stay with the main window.
//
// The statements are built from the system tables: the table's stored
// columns (computed columns left out) in field-position order and its
// primary key in segment order. The last key column (LastKeyField) is the
// number the dialog manages: a new row is proposed MAX + 1 within the parent
// key values (unless NoAutoNumber); a number the user changes is moved to a
// free number, or (unless NoShift, which refuses a taken number with "Target
// index (ID) already exists") the rows in between make room; every statement
// that renumbers rows is reported to RenumberKey.
//
// Controls are bound to the row's columns with the Bind... helpers; every
// change of the row runs DataChange. A control shows the row's value and
// writes only what the user changes: a value the control cannot show (a name
// outside a list, a blank-padded CHAR flag) stays in the row as it was read,
// and a text box the user empties gives back a null or empty value it read.
// Tab and Ctrl+Tab move on from every field, multi-line boxes too
// (TextBoxKeys.h); Tab walks the fields in form order, then OK, Cancel and the
// other buttons.
// When shown, the first bound control that takes the focus gets it.
//
// Before anything is saved, every named field (a bound control's column) is
// checked: a required column left empty fails with 'Field "<label>" must
// have a value', a text in an integer column that is no integer of the
// column's range with 'Field "<label>": '<text>' is not a valid integer
// value'; the control of the field gets the focus and the dialog stays open.
//
// OK saves only what differs from the row as it was read: a new row is
// inserted; an edited row is updated in the columns that changed (the managed
// number through the renumbering), and a row without a change is not written
// at all. Columns bound upper-case are stored as the server upper-cases them
// (TNameCase). An update that finds no row (it was deleted meanwhile) fails,
// and so does a change of the managed number alone. An error of the checks, the renumbering or
// the post keeps the dialog open and goes to Saving (TDialogSaving). Edit and
// Insert return true when the user confirmed with OK; the grid's data set is
// then reopened and positioned on the row.
#include <QDialog>
#include <QMessageBox>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/Variant.h"
#include "manager/DialogSaving.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace mirro {
class TIBDatabase;
class TIBTransaction;
class TMirrovan;
}  // namespace mirro

namespace mirro::man {

class TGridDataSet;
class TNameCase;

class TSchemaTemplateDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int32_t kMovingKey = 2147483647;
    static constexpr int32_t kDeletedKey = -2147483647;

    TSchemaTemplateDialog(TMirrovan& mirrovan, const std::string& tableWord, QWidget* parent = nullptr);
    ~TSchemaTemplateDialog() override;

    // Modal execution (the main window's ExecDialog) and the error display.
    std::function<int(QDialog&)> ExecDialog;
    std::function<void(const QString&)> ShowError;
    std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        Ask;
    // Errors of OK's save (default: ShowError of their text; no Reconnect);
    // the main window's also handle a lost connection.
    TDialogSaving Saving;
    // Called when OK wrote the row (not when it had nothing to save).
    std::function<void()> RowSaved;

    bool Edit(TGridDataSet& dataSet, std::string keyField);
    bool Insert(TGridDataSet& dataSet, TGridDataSet* masterDataSet, std::string keyField);

    // ---- the row
    TVariant FieldValue(const std::string& field) const;
    int64_t FieldInt(const std::string& field) const;  // 0 for null
    std::string FieldText(const std::string& field) const;
    void SetFieldValue(const std::string& field, const TVariant& value);
    bool HasField(const std::string& field) const { return values_.count(field) != 0; }
    // Whether OK has something to save: a new row, or a column that differs
    // from the row as it was read.
    bool RowModified() const;
    // The columns whose values differ from the row as it was read.
    std::vector<std::string> ChangedFields() const;

    // ---- state
    TGridDataSet* MasterDataSet = nullptr;
    TGridDataSet* GridDataSet = nullptr;
    bool Inserting = false;
    std::set<std::string> FilledBlobs;
    std::string KeyFields;
    std::string LastKeyField;
    int32_t OldKeyValue = 0;
    bool NoAutoNumber = false;
    bool NoShift = false;
    std::string InsertSQL, SelectSQL, RefreshSQL;

    QWidget* Panel2 = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* HelpBtn = nullptr;
    // The button panel (OK, Cancel, Help); subclasses add their buttons under them.
    QVBoxLayout* ButtonPanel = nullptr;
    int HelpContext = 0;

    // Saves the row as OK does (checks, renumbering, post); errors propagate.
    void PostRow();

    // Makes an edit read-only (or editable again), out of the tab order while
    // read-only, and painted in the window's colour so that it looks so.
    static void ShowReadOnly(QLineEdit& edit, bool readOnly);

protected:
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

    // ---- hooks
    virtual void TableBeforeOpen();
    virtual void TableNewRecord();
    virtual void TableBeforePost();
    virtual void RenumberKey(int32_t oldId, int32_t newId);
    virtual void DataChange() {}
    // A field of the row was set (not while the row is being loaded).
    virtual void FieldSet(const std::string& field) { (void)field; }
    // A value the user chose for a field; an exception refuses it (the error
    // is shown and the control shows the previous value again).
    virtual void ValidateField(const std::string& field, const TVariant& value) {
        (void)field;
        (void)value;
    }
    // After the row is open: the subclass fills its lists.
    virtual void AfterOpen() {}

    // ---- helpers for subclasses
    TMirrovan& Mirrovan() const { return mirrovan_; }
    TIBDatabase& Database() const;
    TIBTransaction& Transaction() const { return *transaction_; }
    int Dialect() const;
    std::string QN(const std::string& name) const;
    // QuoteName of the configuration prefix + word.
    std::string ConfigTable(const std::string& word) const;
    // The dialog's own table, quoted and prefixed.
    std::string QuotedTable() const;
    // Runs a statement in the dialog's transaction; returns the first column
    // of the first row (Null without a row) or, for other statements, Null.
    TVariant Run(const std::string& sql);
    std::vector<TVariant> Column(const std::string& sql);
    std::vector<std::vector<TVariant>> Rows(const std::string& sql);
    QFormLayout& Form() const { return *form_; }
    const std::vector<std::string>& Columns() const { return columns_; }
    // A value typed or chosen by the user: validated, stored, or refused.
    void UserSets(const std::string& field, const TVariant& value);
    // Names a field by the label of its control for the checks before
    // saving (the Bind... helpers do it for their controls).
    void NameField(const std::string& field, const QString& label, QWidget* control);
    // The integer a text gives the field; an empty or invalid text fails
    // with the message of the checks before saving.
    int64_t IntegerOf(const std::string& field, const QString& text) const;
    // The value of a typed text: the text; an emptied text gives back the
    // null or empty value that was read, or (for a text that was read)
    // clearedValue.
    TVariant TypedText(const std::string& field, const QString& text, const TVariant& clearedValue) const;
    // The upper case in which the column stores the text (TNameCase).
    std::string UpperAsStored(const std::string& field, const std::string& text);

    // Binding of controls to columns; the control is added to the form with
    // its label caption.
    QLineEdit* BindEdit(const QString& label, const std::string& field, bool upperCase = false);
    QCheckBox* BindCheck(const QString& label, const std::string& field);
    // A list that shows texts and stores values (an empty value stores null).
    QComboBox* BindCombo(const QString& label, const std::string& field, const std::vector<QString>& texts,
                         const std::vector<TVariant>& values);
    // An editable combo box: offers the items, shows any value of the row
    // (ToText, default: its trimmed text) and stores what the user types or
    // picks (FromText, default: the text, null when empty).
    struct TEditableCombo {
        std::function<QString(const TVariant&)> ToText;
        std::function<TVariant(const QString&)> FromText;
    };
    QComboBox* BindEditableCombo(const QString& label, const std::string& field, const QStringList& items,
                                 TEditableCombo conversion = {});
    QPlainTextEdit* BindMemo(const QString& label, const std::string& field);
    void SetComboItems(QComboBox& combo, const std::vector<QString>& texts, const std::vector<TVariant>& values);
    // A password edit with its "*" button that scrambles the stored value.
    QLineEdit* BindPassword(const QString& label, const std::string& field, QPushButton** button);
    // Reloads every bound control from the row.
    void LoadControls();
    // The controls bound from here to EndGroup go into a group box (added to
    // the form as one row).
    QGroupBox* BeginGroup(const QString& title);
    void EndGroup();
    // The row's value as trimmed text: CHAR values may come back blank-padded.
    QString TrimmedText(const std::string& field) const;

private:
    bool RunRecordDialog(TGridDataSet& dataSet, TGridDataSet* masterDataSet, bool inserting, std::string keyField);
    void OpenRow();
    void Renumber(int32_t newValue);
    struct TBinding {
        std::string field;
        QWidget* control;
        std::function<void()> load;
    };
    struct TNamedField {
        std::string field;
        std::string label;
        QWidget* control;
    };
    // What the table's definition says of a column.
    struct TColumnKind {
        bool required = false;  // NOT NULL
        int integerBits = 0;    // 16, 32 or 64 for an integer column, else 0
    };
    const TNamedField* NamedField(const std::string& field) const;
    // The checks before saving (see above).
    void CheckFieldValues();
    void FocusFirstField();
    // Tab order: the fields, then the button panel's buttons.
    void OrderTabs();
    void RunUpdate();
    TMirrovan& mirrovan_;
    std::string tableWord_;
    TIBTransaction* transaction_ = nullptr;
    std::vector<std::string> columns_;
    std::map<std::string, TColumnKind> columnKinds_;
    std::vector<TNamedField> namedFields_;  // in form order
    std::map<std::string, TVariant> values_;
    std::map<std::string, TVariant> original_;                     // the row as it was read (or proposed)
    std::set<std::string> upperCase_;                              // columns stored in upper case
    std::map<std::string, std::unique_ptr<TNameCase>> nameCases_;  // by column, made when first needed
    std::string keyCondition_;
    bool loading_ = false;
    bool tabsOrdered_ = false;
    std::vector<TBinding> bindings_;
    QFormLayout* form_ = nullptr;
    QFormLayout* outerForm_ = nullptr;
};

}  // namespace mirro::man
