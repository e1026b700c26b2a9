// Pictures of the manager under a real X server (a virtual one in the test
// run, with a screen of 1920x1080), written as PNG files into the build
// folder so that a reader can look at them: the main window at the default
// size it takes from the screen, on the Schema editor page (with every
// column of every grid in view and the tool bar without its overflow menu)
// and on the Statistics page, and at that size the target dialog on a
// filled row, the relation dialog, the environment dialog and the settings
// dialog on its Log page.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include "manager/DataGrid.h"
#include "manager/EnvironmentDialog.h"
#include "manager/ManagerModule.h"
#include "manager/SchemaDialogs.h"
#include "manager/SchemaEditor.h"
#include "manager/SettingsDialog.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using man::TSchemaEditor;

QString Picture(const char* name) { return QDir(MIRRO_SCREENSHOT_DIR).filePath(name); }

// Shows a dialog, waits until it is on the screen and takes its picture.
bool ShowAndSave(QDialog& d, const char* name) {
    d.show();
    const bool exposed = QTest::qWaitForWindowExposed(&d);
    QApplication::processEvents();
    return exposed && d.grab().save(Picture(name));
}

TEST(ManagerScreens, MainWindowAndDialogs) {
    ASSERT_EQ(QApplication::platformName(), "xcb");
    ManagerSetup s("", true, "UTF8");
    s.AddSampleRows();
    s.Exec({"UPDATE " + s.Table("SCHEMADB") +
                " SET OFFTRANSFER='netdir2', OFFENCODER='gzip', OFFDBID=3, OFFPARAMS='netdir.Path=/srv/out' "
                "WHERE SCHEMAID=1 AND GROUPID=1",
            "INSERT INTO " + s.Table("ENVIRONMENT") + " (NAME, VAL) VALUES ('OUTBOX', '/srv/out')",
            "INSERT INTO " + s.Table("ENVIRONMENT") + " (NAME, VAL) VALUES ('GRÖSSE', '10')"});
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
    // Names are readable: every column of the editor's grids is in view,
    // none behind a horizontal scroll bar.
    for (const char* name : {"Databases_DBGrid", "Schema_DBGrid2", "SchemaDB1_DBGrid1", "SchemaDB2_DBGrid1",
                             "Relations_DBGrid3", "Fields_DBGrid4"})
        EXPECT_EQ(e.Grid(name).horizontalScrollBar()->maximum(), 0) << name;
    ASSERT_TRUE(e.grab().save(Picture("manager-main-window.png")));
    e.PageControl1().setCurrentIndex(2);
    QApplication::processEvents();
    ASSERT_TRUE(e.grab().save(Picture("manager-statistics.png")));
    e.PageControl1().setCurrentIndex(1);
    e.Grid("SchemaDB2_DBGrid1").setFocus();
    e.Databases_DBGridEnter(&e.Grid("SchemaDB2_DBGrid1"));

    struct Shot {
        const char* action;
        const char* grid;  // focused first; nullptr: none
        const char* file;
    };
    for (const Shot& p : {Shot{"GroupEditAction", "SchemaDB2_DBGrid1", "manager-target-dialog.png"},
                          Shot{"RelationsEditAction", "Relations_DBGrid3", "manager-relation-dialog.png"},
                          Shot{"ConfigEnvironmentAction", nullptr, "manager-environment-dialog.png"}}) {
        SCOPED_TRACE(p.file);
        if (p.grid != nullptr) {
            e.Grid(p.grid).setFocus();
            e.Databases_DBGridEnter(&e.Grid(p.grid));
        }
        bool shown = false;
        e.ExecDialog = [&](QDialog& d) {
            shown = ShowAndSave(d, p.file);
            return static_cast<int>(QDialog::Rejected);
        };
        e.Action(p.action).trigger();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(s.Errors.empty());
    }
    // The dialog shows its first page when shown; then its Log page.
    man::TManSettingsDialog settings(e.Module().Mirrovan());
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    settings.findChild<QTabWidget*>("Pages")->setCurrentIndex(2);
    QApplication::processEvents();
    EXPECT_TRUE(settings.grab().save(Picture("manager-settings-log.png")));
}

}  // namespace
}  // namespace mirro::test
