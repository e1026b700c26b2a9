#pragma once
// TSchemaRelationsSyncActionsDialog ("Sync actions designer"): edits the
// synchronization actions of a relation (the SYNCACTIONS text) as a list of
// actions and the named conditions, without typing the text. LoadActions
// parses the text (condition names kept), SaveActions prints it back in the
// engine's format. The view ("Interbase" or "SQL log") only chooses which
// controls show the selected action; every control change is written back
// into the selected action and the list is rebuilt. OK takes the conditions
// memo in as leaving it does.
//
// Action bits: 1 update non-equal records, 2 insert new (loop source) or
// delete missing (loop target) records, 4 loop the target table, 8 log
// differential SQL commands.
#include <QDialog>

#include "engine/sync/SyncActions.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace mirro::man {

class TSchemaRelationsSyncActionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSchemaRelationsSyncActionsDialog(QWidget* parent = nullptr);

    void LoadActions(const std::string& text);
    std::string SaveActions() const;
    // Whether the actions or conditions differ from those loaded (a text the
    // user changed and changed back, or only reformatted, is no change).
    bool Changed() const { return SaveActions() != loaded_; }
    // The list line of an action in a view (0 "Interbase", 1 "SQL log").
    static QString ActionLine(const TSyncAction& action, int view);

    void SetView(int view);
    void AddAction();
    void DeleteAction();
    // The Condition memo was left: its conditions replace the edited ones.
    void ConditionsEdited();

    TSyncActions EditedActions;
    QListWidget* List = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QWidget* Panel1 = nullptr;  // view "Interbase"
    QWidget* Panel2 = nullptr;  // view "SQL log"
    QComboBox* Loop = nullptr;
    QComboBox* Where1_Src = nullptr;
    QComboBox* Where1_Tgt = nullptr;
    QCheckBox* Update = nullptr;
    QCheckBox* Insert = nullptr;
    QCheckBox* Delete = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QComboBox* Where2_Src = nullptr;
    QPlainTextEdit* Condition = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void RebuildList();
    void ShowSelected();
    void ControlsChanged();
    void UpdateEnabling();
    void RebuildConditionNames();
    int view_ = 0;
    int updatingControls_ = 0;
    std::string loaded_;  // SaveActions of the loaded text
};

}  // namespace mirro::man
