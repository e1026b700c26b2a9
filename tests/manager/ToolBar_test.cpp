// The main window's tool bar: buttons that follow the focused grid keep one
// action however often they are rebound, and at the window's default size
// every button is on the bar (none in its overflow menu).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "manager/DataGrid.h"
#include "manager/SchemaEditor.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using man::TSchemaEditor;

// The focus is walked through the grids of two pages again and again, with the enter handler
// rebinding the buttons each time, and only then are the buttons' action lists inspected. An
// action left behind by any rebinding would still be in a list at that point.
TEST(ToolBar, RebindingKeepsOneActionPerButton) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.show();
    const std::vector<std::string> editorGrids{"Databases_DBGrid",  "Schema_DBGrid2",    "SchemaDB1_DBGrid1",
                                               "SchemaDB2_DBGrid1", "Relations_DBGrid3", "Fields_DBGrid4"};
    const std::vector<std::string> statGrids{"Statistics_Schema", "Statistics_Group", "Statistics_Relation"};
    // The handler is called directly because Qt delivers no focus event while the window is not
    // active, and the rebinding must not depend on that.
    auto focus = [&](const std::string& grid) {
        e.Grid(grid).setFocus();
        e.Databases_DBGridEnter(&e.Grid(grid));
    };
    // 25 rounds over 6 + 3 grids make 225 focus changes, so even a rare leftover adds up.
    for (int round = 0; round < 25; ++round) {
        // The page comes first: a grid on a hidden tab page cannot take the focus yet.
        e.PageControl1().setCurrentIndex(1);
        for (const std::string& grid : editorGrids) focus(grid);
        e.PageControl1().setCurrentIndex(2);
        for (const std::string& grid : statGrids) focus(grid);
    }
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    for (QToolButton* button : e.findChildren<QToolButton*>()) {
        // The search is recursive and also finds Qt's own buttons, such as a tab bar's scroll
        // buttons, which have no default action.
        if (button->defaultAction() == nullptr) continue;
        // setDefaultAction adds the new action to the button's list but does not take the former
        // one out, so the size reveals leftovers.
        EXPECT_EQ(button->actions().size(), 1) << button->objectName().toStdString();
        // value(0) gives null for an empty list, which then fails the comparison instead of
        // crashing.
        EXPECT_EQ(button->actions().value(0), button->defaultAction()) << button->objectName().toStdString();
    }
    // The buttons follow the grid focused last.
    EXPECT_EQ(e.ToolButton("StatToolButton").defaultAction(), &e.Action("StatClearRelationAction"));
    EXPECT_EQ(e.ToolButton("Prefix_Sort_ToolButton").defaultAction(), &e.Action("StatSortRelationAction"));
    // Moving back from the statistics page must swap the shared sort button from
    // StatSortRelationAction to RelationsSortAction.
    e.PageControl1().setCurrentIndex(1);
    focus("Relations_DBGrid3");
    for (const auto& [button, action] :
         std::vector<std::pair<std::string, std::string>>{{"Prefix_Insert_ToolButton", "RelationsInsertAction"},
                                                          {"Prefix_Edit_ToolButton", "RelationsEditAction"},
                                                          {"Prefix_Delete_ToolButton", "RelationsDeleteAction"},
                                                          {"Prefix_Sort_ToolButton", "RelationsSortAction"},
                                                          {"Prefix_CopyFrom_ToolButton", "RelationsCopyFromAction"}}) {
        EXPECT_EQ(e.ToolButton(button).defaultAction(), &e.Action(action)) << button;
        EXPECT_EQ(e.ToolButton(button).actions().size(), 1) << button;
    }
}

TEST(ToolBar, EveryButtonIsOnTheBarAtTheDefaultSize) {
    ManagerSetup s("", false);
    TSchemaEditor& e = *s.editor;
    e.show();
    // Positions are final only once the window is exposed and the pending layout events have run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
    QApplication::processEvents();
    auto* toolBar = e.findChild<QToolBar*>("ToolBar1");
    ASSERT_NE(toolBar, nullptr);
    // This is the object name Qt itself gives the extension button; a bar without one passes too.
    auto* overflow = toolBar->findChild<QWidget*>("qt_toolbar_ext_button");
    EXPECT_TRUE(overflow == nullptr || !overflow->isVisible());
    int buttons = 0;
    for (QAction* action : toolBar->actions()) {
        // Separators have widgets as well, so a null check alone would count them as buttons.
        QWidget* w = toolBar->widgetForAction(action);
        if (w == nullptr || action->isSeparator()) continue;
        ++buttons;
        // Both rectangles are in the bar's coordinates, and a button cut off at the edge fails.
        EXPECT_TRUE(w->isVisible() && toolBar->rect().contains(w->geometry())) << w->objectName().toStdString();
        // Every button says what it does.
        if (auto* b = qobject_cast<QToolButton*>(w)) {
            EXPECT_FALSE(b->toolTip().isEmpty()) << w->objectName().toStdString();
            EXPECT_FALSE(b->icon().isNull()) << w->objectName().toStdString();
        }
    }
    // Without this, a bar with no buttons would pass unchecked.
    EXPECT_GT(buttons, 0);
}

}  // namespace
}  // namespace mirro::test
