// The keyboard reaches every field: Tab walks each dialog's fields in order
// and then its OK button, also out of the multi-line boxes, without typing
// anything; Ctrl+Tab moves on too. A record dialog walked through and
// confirmed from the keyboard leaves its row as it was.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>

#include "manager/CopyFromDlg.h"
#include "manager/DataGrid.h"
#include "manager/EnvironmentDialog.h"
#include "manager/ManagerModule.h"
#include "manager/OptionsDialogs.h"
#include "manager/SchemaEditor.h"
#include "manager/SettingsDialog.h"
#include "manager/SortDlg.h"
#include "manager/SyncActionsDialog.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using namespace mirro::man;
using Names = std::vector<std::string>;

// The name a user knows a control by: its own object name, else that of the
// control it belongs to (an editable combo box's line edit), else a button's
// caption.
std::string ControlName(QWidget* w) {
    for (; w != nullptr; w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) return w->objectName().toStdString();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().remove('&').toStdString();
    }
    return "<none>";
}

// The focused control and those that Tab reaches from it, up to the OK button.
Names WalkToOk() {
    Names names{ControlName(QApplication::focusWidget())};
    for (int step = 0; step < 40 && names.back() != "OK" && names.back() != "OKBtn"; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        names.push_back(ControlName(QApplication::focusWidget()));
    }
    return names;
}

bool ShowActive(QDialog& d) {
    d.show();
    d.activateWindow();
    return QTest::qWaitForWindowActive(&d);
}

// Record dialogs on rows with nulls, empty and non-ASCII texts: walked from
// their first field to OK (read-only and disabled controls are not on the
// way), and, where the row exists, confirmed with the space bar on OK.
TEST(Keyboard, TabWalksEveryFieldOfTheRecordDialogsToOk) {
    struct Case {
        const char* action;
        const char* grid;
        Names walk;
        bool confirm;  // OK from the keyboard; else Escape
    };
    const std::vector<Case> cases{
        {"DatabasesEditAction",
         "Databases_DBGrid",
         {"DBID", "DBTYPE", "NAME", "FILENAME", "SQLDIALECT", "ADMINUSER", "ADMINPSW", "ADMINPSWBtn", "ADMINROLE",
          "CHARSET", "OBJPREFIX", "CUSTOMFIELDS", "COMMENT", "OKBtn"},
         true},
        {"SchemaEditAction", "Schema_DBGrid2", {"SCHEMAID", "SCHEMATYPE", "NAME", "S_KEEP", "COMMENT", "OKBtn"}, true},
        {"SchemaSourceAction",
         "Schema_DBGrid2",
         {"DBID", "REPLUSER", "REPLPSW", "REPLPSWBtn", "REPLROLE", "SEPARATOR", "DISABLED", "COMMENT", "OKBtn"},
         true},
        // A database target: its alternate database is disabled.
        {"GroupEditAction",
         "SchemaDB2_DBGrid1",
         {"DBID", "DBMASK", "REPLUSER", "REPLPSW", "REPLPSWBtn", "REPLROLE", "DISABLED", "SEPARATOR", "COMMENT",
          "OFFTRANSFER", "OFFENCODER", "OFFPARAMS", "OFFPARAMSBtn", "OKBtn"},
         true},
        // A new group: its number is editable; no database is chosen yet.
        {"Group1InsertAction",
         "SchemaDB1_DBGrid1",
         {"GroupId", "DBID", "DBMASK", "REPLUSER", "REPLPSW", "REPLPSWBtn", "REPLROLE", "DISABLED", "COMMENT",
          "OFFDBID", "OFFTRANSFER", "OFFENCODER", "OFFPARAMS", "OFFPARAMSBtn", "OKBtn"},
         false},
        {"RelationsEditAction",
         "Relations_DBGrid3",
         {"RELATIONID", "RELATIONNAME", "TARGETNAME", "TARGETTYPE", "SYNCORDER", "OPTIONS", "DISABLED", "S_KEEP",
          "SYNCACTIONS", "CONDITION", "COMMENT", "OKBtn"},
         true},
        {"FieldsEditAction",
         "Fields_DBGrid4",
         {"FIELDID", "FIELDNAME", "TARGETNAME", "FIELDTYPE", "OPTIONS", "OKBtn"},
         true},
    };
    ManagerSetup s("", true, "UTF8");
    s.AddSampleRows();
    s.Exec({"UPDATE " + s.Table("DATABASES") + " SET NAME='Städte', ADMINUSER=NULL, COMMENT='' WHERE DBID=1",
            "UPDATE " + s.Table("SCHEMADB") + " SET REPLUSER='jürgen', OFFTRANSFER='' WHERE GROUPID=0",
            "UPDATE " + s.Table("RELATIONS") + " SET TARGETNAME='Größe' WHERE RELATIONID=1"});
    TSchemaEditor& e = *s.editor;
    s.ShowEditorPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        s.FocusGrid(c.grid);
        const std::vector<std::string> before = s.ConfigRows();
        bool shown = false;
        e.ExecDialog = [&](QDialog& d) {
            shown = ShowActive(d);
            EXPECT_EQ(WalkToOk(), c.walk);
            QTest::keyClick(QApplication::focusWidget(), c.confirm ? Qt::Key_Space : Qt::Key_Escape);
            EXPECT_TRUE(d.isHidden());
            return d.result();
        };
        e.Action(c.action).trigger();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
        e.Action("CommitAction").trigger();
        EXPECT_EQ(s.ConfigRows(), before);
    }
}

// The other dialogs, from their first control.
TEST(Keyboard, TabWalksEveryFieldOfTheOtherDialogsToOk) {
    ManagerSetup s("", false);
    struct Case {
        const char* dialog;
        std::function<QDialog*()> make;
        Names walk;
    };
    const std::vector<Case> cases{
        {"relation options", [] { return new TSchemaRelationsOptionsDialog; }, {"Options_0", "Options_1", "OK"}},
        {"field conflict options",
         [] { return new TSchemaFieldsConflictOptionsDialog; },
         {"Options_0", "Options_1", "Options_2", "Options_3", "Options_4", "Options_5", "Options_8", "OK"}},
        {"sync actions designer",
         [] {
             auto* d = new TSchemaRelationsSyncActionsDialog;
             d->LoadActions("3");
             d->List->setCurrentRow(0);
             return d;
         },
         {"Interbase", "List", "AddBtn", "DeleteBtn", "Loop", "Where1_Src", "Where1_Tgt", "Update", "Insert",
          "ComboBox1", "Condition", "OK"}},
        {"environment", [] { return new TEnvironmentDialog("INI"); }, {"Keys", "OK"}},
        {"copy from", [] { return new TCopyFromDlg; }, {"SchemaId", "GroupId", "RelationId", "OK"}},
        {"order by",
         [] {
             auto* d = new TSortDlg;
             d->SetColumns("A,B", "*0");
             return d;
         },
         {"Fields", "Up", "Down", "OK"}},
        // The first page; the pages themselves change with Ctrl+Tab.
        {"settings",
         [&] { return new TManSettingsDialog(s.editor->Module().Mirrovan()); },
         {"Pages", "Database", "UserName", "Password", "PasswordBtn", "ObjPrefix", "CharSet", "SQLDialect", "IniFile",
          "OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        std::unique_ptr<QDialog> d(c.make());
        ASSERT_TRUE(ShowActive(*d));
        QWidget* first = d->findChild<QWidget*>(QString::fromStdString(c.walk.front()));
        ASSERT_NE(first, nullptr);
        first->setFocus();
        EXPECT_EQ(WalkToOk(), c.walk);
    }
}

// Ctrl+Tab moves on as Tab does, from multi-line boxes (which type no tab:
// none of them is meant for tab characters) and one-line fields alike;
// Ctrl+Shift+Tab moves back. A page control keeps Ctrl+Tab for its pages.
TEST(Keyboard, CtrlTabMovesOnFromEveryField) {
    struct Case {
        const char* from;
        Qt::KeyboardModifiers modifiers;
        const char* to;
    };
    const std::vector<Case> cases{
        {"OFFPARAMS", Qt::ControlModifier, "OFFPARAMSBtn"},
        {"OFFPARAMS", Qt::ControlModifier | Qt::ShiftModifier, "OFFENCODER"},
        {"OFFPARAMS", Qt::NoModifier, "OFFPARAMSBtn"},
        {"COMMENT", Qt::ControlModifier, "OFFTRANSFER"},
        {"REPLUSER", Qt::ControlModifier, "REPLPSW"},
        {"REPLPSW", Qt::ControlModifier | Qt::ShiftModifier, "REPLUSER"},
        {"DBMASK", Qt::ControlModifier, "REPLUSER"},
    };
    ManagerSetup s("", true, "UTF8");
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    s.ShowEditorPage();
    s.FocusGrid("SchemaDB2_DBGrid1");
    e.ExecDialog = [&](QDialog& d) {
        EXPECT_TRUE(ShowActive(d));
        auto* params = d.findChild<QPlainTextEdit*>("OFFPARAMS");
        params->setFocus();
        QTest::keyClicks(params, "a=1");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.modifiers.toInt()));
            QWidget* from = d.findChild<QWidget*>(c.from);
            if (from == nullptr) {
                ADD_FAILURE() << "no control " << c.from;
                continue;
            }
            from->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, c.modifiers);
            EXPECT_EQ(ControlName(QApplication::focusWidget()), c.to);
        }
        EXPECT_EQ(params->toPlainText().toStdString(), "a=1");
        d.accept();
        return d.result();
    };
    e.Action("GroupEditAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    e.Action("CommitAction").trigger();
    EXPECT_EQ(s.Query("SELECT OFFPARAMS FROM " + s.Table("SCHEMADB") + " WHERE GROUPID=1"), "a=1");

    // The environment box and the settings dialog's pages.
    TEnvironmentDialog environment("INI");
    ASSERT_TRUE(ShowActive(environment));
    environment.Keys->setFocus();
    QTest::keyClick(environment.Keys, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(ControlName(QApplication::focusWidget()), "OK");
    EXPECT_EQ(environment.Keys->toPlainText(), "");
    TManSettingsDialog settings(e.Module().Mirrovan());
    ASSERT_TRUE(ShowActive(settings));
    auto* pages = settings.findChild<QTabWidget*>("Pages");
    ASSERT_NE(pages, nullptr);
    settings.findChild<QWidget*>("Database")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pages->currentIndex(), 1);
}

}  // namespace
}  // namespace mirro::test
