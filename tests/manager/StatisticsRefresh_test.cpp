// The Statistics page follows the runs: a real online run over a live
// replication set-up, made beside the window, shows on the page without the
// refresh button; counters changed while the window was elsewhere show when
// it is activated again and when the page is shown again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTabWidget>
#include <QTimer>

#include "host/ConfigIni.h"
#include "manager/DataGrid.h"
#include "manager/SchemaEditor.h"
#include "tests/engine/ReplRunFixture.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using man::TDataGrid;
using man::TSchemaEditor;

constexpr int kInsertColumn = 4;  // "INSERT #" of the relation grid

TEST(StatisticsRefresh, NewCountersShowWithoutTheRefreshButton) {
    ReplRunFixture fx;
    fx.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))", {{"ID", 1}, {"A", 2}});
    fx.Install();
    ManagerSetup s("", false);
    ConfigIni().WriteString(ConfigDatabaseSection(), "DatabaseName", fx.ConfigName());
    TSchemaEditor& e = *s.editor;
    e.show();
    e.PageControl1().setCurrentIndex(2);
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    TDataGrid& relations = e.Grid("Statistics_Relation");
    ASSERT_EQ(relations.Model().rowCount(), 1);
    ASSERT_EQ(relations.Model().CellText(0, kInsertColumn), "0");
    EXPECT_TRUE(e.StatRefreshTimer().isActive());

    Exec(*fx.User(), "INSERT INTO T VALUES (1, 'a')");
    fx.Run(0);
    const std::string counted =
        Query(fx.Config(), "SELECT S_INSERT FROM RELATIONS WHERE SCHEMAID=1 AND GROUPID=1 AND RELATIONID=1");
    ASSERT_NE(counted, "0");
    EXPECT_TRUE(PumpUntil([&] { return relations.Model().CellText(0, kInsertColumn).toStdString() == counted; }));
    EXPECT_TRUE(s.Errors.empty());

    // Changed while the window was elsewhere: shown when it is activated.
    Exec(fx.Config(), "UPDATE RELATIONS SET S_INSERT=41 WHERE RELATIONID=1");
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&e, &activate);
    EXPECT_EQ(relations.Model().CellText(0, kInsertColumn), "41");
    // ... and when the page is shown again.
    e.PageControl1().setCurrentIndex(1);
    EXPECT_FALSE(e.StatRefreshTimer().isActive());
    Exec(fx.Config(), "UPDATE RELATIONS SET S_INSERT=42 WHERE RELATIONID=1");
    e.PageControl1().setCurrentIndex(2);
    EXPECT_EQ(relations.Model().CellText(0, kInsertColumn), "42");
    EXPECT_TRUE(s.Errors.empty());
}

}  // namespace
}  // namespace mirro::test
