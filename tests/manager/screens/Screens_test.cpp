// Pictures of the manager under a real X server (a virtual one in the test
// run): the main window at its default size on the Schema editor page (and
// on the Statistics page) and the target dialog on a filled row, written as PNG files into the build
// folder so that a reader can look at them. The window's tool bar must show
// every action without its overflow menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include "manager/DataGrid.h"
#include "manager/SchemaDialogs.h"
#include "manager/SchemaEditor.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using man::TSchemaEditor;

QString Picture(const char* name) { return QDir(MIRRO_SCREENSHOT_DIR).filePath(name); }

TEST(ManagerScreens, MainWindowAndTargetDialog) {
    ASSERT_EQ(QApplication::platformName(), "xcb");
    ManagerSetup s("", true, "UTF8");
    s.AddSampleRows();
    s.Exec({"UPDATE " + s.Table("SCHEMADB") +
            " SET OFFTRANSFER='netdir2', OFFENCODER='gzip', OFFDBID=3, OFFPARAMS='netdir.Path=/srv/out' "
            "WHERE SCHEMAID=1 AND GROUPID=1"});
    TSchemaEditor& e = *s.editor;
    e.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
    e.PageControl1().setCurrentIndex(1);
    e.Grid("SchemaDB2_DBGrid1").setFocus();
    e.Databases_DBGridEnter(&e.Grid("SchemaDB2_DBGrid1"));
    QApplication::processEvents();

    auto* toolBar = e.findChild<QToolBar*>("ToolBar1");
    ASSERT_NE(toolBar, nullptr);
    auto* overflow = toolBar->findChild<QWidget*>("qt_toolbar_ext_button");
    EXPECT_TRUE(overflow == nullptr || !overflow->isVisible()) << "tool bar actions in the overflow menu";
    for (QAction* action : toolBar->actions()) {
        QWidget* w = toolBar->widgetForAction(action);
        if (w == nullptr || action->isSeparator()) continue;
        EXPECT_TRUE(w->isVisible() && toolBar->rect().contains(w->geometry())) << w->objectName().toStdString();
    }
    ASSERT_TRUE(e.grab().save(Picture("manager-main-window.png")));
    e.PageControl1().setCurrentIndex(2);
    QApplication::processEvents();
    ASSERT_TRUE(e.grab().save(Picture("manager-statistics.png")));
    e.PageControl1().setCurrentIndex(1);
    e.Grid("SchemaDB2_DBGrid1").setFocus();
    e.Databases_DBGridEnter(&e.Grid("SchemaDB2_DBGrid1"));

    bool shown = false;
    e.ExecDialog = [&](QDialog& d) {
        d.show();
        shown = QTest::qWaitForWindowExposed(&d);
        QApplication::processEvents();
        EXPECT_TRUE(d.grab().save(Picture("manager-target-dialog.png")));
        return static_cast<int>(QDialog::Rejected);
    };
    e.Action("GroupEditAction").trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(s.Errors.empty());
}

}  // namespace
}  // namespace mirro::test
