// The sync actions designer: list lines, control mapping, add and delete,
// conditions, and the text written back through the relation dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "engine/sync/SyncActions.h"
#include "manager/DataGrid.h"
#include "manager/RelationDialogs.h"
#include "manager/SchemaEditor.h"
#include "manager/SyncActionsDialog.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using namespace mirro::man;

// Exercises the designer from its list text up to the stored relation. The first test formats
// single actions, the second drives the controls and watches the bits of the selected action, and
// the third opens the designer from inside the relation dialog and reads the result back from the
// database. Controls act on the current list row, so a row has to be selected before they are
// touched.
TEST(SyncActionsDesigner, ListLines) {
    struct Case {
        int bits;
        const char* src;
        int view;
        const char* line;
    };
    // The value is a bit set: 1 is UPDATE, 4 is loop target and 8 is Differ.log, while 2 means
    // INSERT for loop source and DELETE for loop target. So 14 = 8+4+2 reads as a target loop with
    // DELETE to Differ.log, and its source condition adds WHERE. View 1 words the same bits as
    // database log actions.
    for (const Case& c :
         {Case{3, "", 0, "$3: Loop source  UPDATE INSERT       Direct"},
          Case{0, "", 0, "$0: Loop source  ?                   Direct"},
          Case{14, "A", 0, "$E: Loop target  WHERE DELETE        Differ.log"},
          Case{9, "A", 1, "$9: to DB log           WHERE  "}, Case{1, "", 1, "$1: to database log            "}}) {
        TSyncAction a;
        a.Action = c.bits;
        a.WhereSrc = c.src;
        EXPECT_EQ(TSchemaRelationsSyncActionsDialog::ActionLine(a, c.view).toStdString(), c.line) << c.bits;
    }
}

TEST(SyncActionsDesigner, ControlsEditTheSelectedAction) {
    TSchemaRelationsSyncActionsDialog d;
    d.LoadActions("");
    EXPECT_EQ(d.List->count(), 0);
    EXPECT_FALSE(d.Panel1->isEnabled());
    EXPECT_FALSE(d.DeleteBtn->isEnabled());
    d.AddAction();  // no selection: an empty action is appended, nothing selected
    ASSERT_EQ(d.EditedActions.Actions.size(), 1u);
    // Selecting the row is what enables the panel; adding alone left nothing selected.
    d.List->setCurrentRow(0);
    EXPECT_TRUE(d.Panel1->isEnabled());
    d.Update->setChecked(true);
    d.Insert->setChecked(true);
    EXPECT_EQ(d.EditedActions.Actions[0].Action, 3);
    // Loop target: DELETE decides bit 2.
    d.Loop->setCurrentIndex(1);
    EXPECT_FALSE(d.Insert->isEnabled());
    EXPECT_TRUE(d.Delete->isEnabled());
    // Changing the loop keeps the value 2 bit that INSERT had set, which now counts as DELETE: 3
    // becomes 7, and clearing Delete below leaves 5.
    EXPECT_EQ(d.EditedActions.Actions[0].Action, 4 + 1 + 2);
    d.Delete->setChecked(false);
    EXPECT_EQ(d.EditedActions.Actions[0].Action, 5);
    // Add with the first selected copies it behind and selects the copy.
    d.AddAction();
    ASSERT_EQ(d.EditedActions.Actions.size(), 2u);
    EXPECT_EQ(d.List->currentRow(), 1);
    EXPECT_EQ(d.EditedActions.Actions[1].Action, 5);
    // SQL log view: "log to DB Log" sets 9 whatever the bits were.
    d.SetView(1);
    d.ComboBox2->setCurrentIndex(1);
    EXPECT_EQ(d.EditedActions.Actions[1].Action, 9);
    d.DeleteAction();
    EXPECT_EQ(d.EditedActions.Actions.size(), 1u);
    // Deleting the last row moves the selection to the row before it.
    EXPECT_EQ(d.List->currentRow(), 0);
}

TEST(SyncActionsDesigner, RelationDialogStoresTheDesignedText) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    e.show();
    e.Grid("Relations_DBGrid3").setFocus();
    e.Databases_DBGridEnter(&e.Grid("Relations_DBGrid3"));
    std::string expected;
    // One callback serves both dialogs and is re-entered: clicking the action editor button in the
    // relation dialog brings the designer here while the outer call is still running.
    e.ExecDialog = [&](QDialog& dialog) {
        if (auto* designer = dynamic_cast<TSchemaRelationsSyncActionsDialog*>(&dialog)) {
            designer->Condition->setPlainText("OPEN=STATUS='O'");
            // The conditions text holds name=condition lines; ConditionsEdited turns them into the
            // choices of the WHERE boxes, hence the single entry expected next.
            designer->ConditionsEdited();
            EXPECT_EQ(designer->Where1_Src->count(), 1);
            designer->AddAction();
            designer->List->setCurrentRow(0);
            designer->Update->setChecked(true);
            designer->Where1_Src->setEditText("OPEN");
            expected = designer->SaveActions();
            return static_cast<int>(QDialog::Accepted);
        }
        auto& d = dynamic_cast<TSchemaRelationsDialog&>(dialog);
        d.ActionEditorBtn->click();
        d.accept();
        return d.result();
    };
    e.Action("RelationsEditAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    e.Action("CommitAction").trigger();
    TSyncActions parsed;
    // The name OPEN typed in the designer comes back from parsing as the condition it stands for,
    // STATUS='O'.
    ParseSyncActions(s.Query("SELECT SYNCACTIONS FROM " + s.Table("RELATIONS") + " WHERE RELATIONID=1"), true, parsed);
    ASSERT_EQ(parsed.Actions.size(), 1u);
    EXPECT_EQ(parsed.Actions[0].Action, 1);
    EXPECT_EQ(parsed.Actions[0].WhereSrc, "STATUS='O'");
    // Filled only in the designer branch, so this also proves that the nested dialog was really
    // opened.
    EXPECT_FALSE(expected.empty());
}

}  // namespace
}  // namespace mirro::test
