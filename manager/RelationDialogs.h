#pragma once
// The record dialogs of a replicated relation (RELATIONS, "Relation
// properties") and of one of its fields (FIELDS, "Field properties"). New
// rows get the next number within their parent; a changed number that is
// taken shifts the rows in between, and the relation dialog takes the
// relation's fields along with every move. The target name follows the
// source name until the user gives it a value of its own. The "..." buttons
// edit the OPTIONS bits through the option dialogs. In a record-history
// schema (SchemaType not 0) the target-side controls are disabled.
#include "manager/SchemaTemplateDialog.h"

namespace mirro::man {

class TSchemaRelationsDialog : public TSchemaTemplateDialog {
    Q_OBJECT
public:
    explicit TSchemaRelationsDialog(TMirrovan& mirrovan, QWidget* parent = nullptr);
    int32_t SchemaType = 0;
    std::string LastSourceName;
    QLineEdit* TargetName = nullptr;
    QLineEdit* Options = nullptr;
    QPushButton* OptionsBtn = nullptr;
    QPushButton* ActionEditorBtn = nullptr;
    // The "..." button: the relation options dialog over the OPTIONS edit.
    void EditOptions();
    // "Action editor..": the sync actions designer over SYNCACTIONS.
    void EditSyncActions();

protected:
    void TableNewRecord() override;
    void RenumberKey(int32_t oldId, int32_t newId) override;
    void FieldSet(const std::string& field) override;
    void AfterOpen() override;

private:
    std::vector<QWidget*> targetControls_;
};

class TSchemaFieldsDialog : public TSchemaTemplateDialog {
    Q_OBJECT
public:
    explicit TSchemaFieldsDialog(TMirrovan& mirrovan, QWidget* parent = nullptr);
    int32_t SchemaType = 0;
    std::string LastSourceName;
    QLineEdit* TargetName = nullptr;
    QLineEdit* Options = nullptr;
    QPushButton* OptionsBtn = nullptr;
    // The "..." button (also Alt+Down in the OPTIONS edit).
    void EditOptions();

protected:
    void TableNewRecord() override;
    void FieldSet(const std::string& field) override;
    void AfterOpen() override;
    void DataChange() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace mirro::man
