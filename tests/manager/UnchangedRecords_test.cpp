// The dialogs change only what the user changed, on a UTF8 configuration
// database whose rows hold nulls, empty texts, names beyond ASCII, options
// bits no check box shows and a sync actions text in a form of its own:
// confirming a dialog without a change leaves every row as it was (not even
// written again), the option dialogs keep the bits they do not show, and the
// names the dialogs upper-case are upper-cased as the server does.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "manager/DataGrid.h"
#include "manager/EnvironmentDialog.h"
#include "manager/OptionsDialogs.h"
#include "manager/SchemaDialogs.h"
#include "manager/SchemaEditor.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using namespace mirro::man;

// "STÄDTE", "KÖLN", "JÜRGEN" as UTF-8 bytes.
const std::string kStaedte =
    "ST\xC3\x84"
    "DTE";
const std::string kKoeln = "K\xC3\x96LN";
const std::string kJuergen = "J\xC3\x9CRGEN";

// Types a text key by key, letters beyond ASCII included.
void Type(QWidget& w, const QString& text) {
    for (QChar ch : text) QTest::sendKeyEvent(QTest::Click, &w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// A UTF8 configuration with rows off the beaten track, the window on its
// Schema editor page.
class Utf8Rows {
public:
    Utf8Rows() {
        s.AddSampleRows();
        s.Exec({"UPDATE " + s.Table("DATABASES") +
                    " SET NAME='Städte Quelle', SQLDIALECT=NULL, CHARSET='', ADMINUSER=NULL, COMMENT='' WHERE DBID=1",
                "UPDATE " + s.Table("SCHEMATA") + " SET NAME='Größe', S_KEEP='Y', S_INSERT=3 WHERE SCHEMAID=1",
                "UPDATE " + s.Table("SCHEMADB") + " SET REPLUSER='jürgen', DISABLED='Y' WHERE GROUPID=0",
                "UPDATE " + s.Table("SCHEMADB") +
                    " SET OFFTRANSFER='', OFFENCODER='gzip', OFFPARAMS='a=1' || ASCII_CHAR(9) || 'b', COMMENT=NULL "
                    "WHERE GROUPID=1",
                "UPDATE " + s.Table("RELATIONS") + " SET TARGETNAME='Größe', OPTIONS=4 WHERE RELATIONID=1",
                "UPDATE " + s.Table("RELATIONS") +
                    " SET SYNCACTIONS='$5:\"\":\"\"', CONDITION='', OPTIONS=257 WHERE RELATIONID=2",
                "UPDATE " + s.Table("FIELDS") + " SET OPTIONS=515 WHERE FIELDID=2",
                "INSERT INTO " + s.Table("ENVIRONMENT") + " (NAME, VAL) VALUES ('Städte', NULL)",
                "INSERT INTO " + s.Table("ENVIRONMENT") + " (NAME, VAL) VALUES ('PLAIN', 'x')"});
        s.ShowEditorPage();
    }

    ManagerSetup s{"", true, "UTF8"};
    TSchemaEditor& e = *s.editor;
};

TEST(UnchangedRecords, OkWithoutAChangeLeavesEveryRowAsItWas) {
    struct Case {
        const char* action;
        const char* grid;  // nullptr: no grid
        const char* keyField;
        int key;
        std::vector<const char*> buttons;  // clicked before OK; their dialogs are confirmed unchanged
    };
    const std::vector<Case> cases{
        {"DatabasesEditAction", "Databases_DBGrid", "DBID", 1, {}},
        {"DatabasesEditAction", "Databases_DBGrid", "DBID", 3, {}},  // a text file: controls disabled
        {"SchemaEditAction", "Schema_DBGrid2", "SCHEMAID", 1, {}},
        {"SchemaSourceAction", "Schema_DBGrid2", "SCHEMAID", 1, {}},
        {"GroupEditAction", "SchemaDB2_DBGrid1", "DBID", 2, {}},
        {"RelationsEditAction", "Relations_DBGrid3", "RELATIONID", 1, {"OPTIONSBtn", "ActionEditorBtn"}},
        {"RelationsEditAction", "Relations_DBGrid3", "RELATIONID", 2, {"OPTIONSBtn", "ActionEditorBtn"}},
        {"FieldsEditAction", "Fields_DBGrid4", "FIELDID", 2, {"OPTIONSBtn"}},
        {"ConfigEnvironmentAction", nullptr, nullptr, 0, {}},
    };
    Utf8Rows f;
    ManagerSetup& s = f.s;
    TSchemaEditor& e = f.e;
    // The comparison sees a row written again with the values it had.
    const std::vector<std::string> rows = s.ConfigRows();
    s.Exec({"UPDATE " + s.Table("DATABASES") + " SET NAME=NAME WHERE DBID=2"});
    ASSERT_NE(s.ConfigRows(), rows);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.key));
        if (c.grid != nullptr) {
            if (std::string(c.grid) == "Fields_DBGrid4") {
                ASSERT_TRUE(e.DataSet("RelationsQuery").LocateInt("RELATIONID", 1));
            }
            const std::string dataSet = e.Grid(c.grid).DataSet().Name();
            ASSERT_TRUE(e.DataSet(dataSet).LocateInt(c.keyField, c.key));
            s.FocusGrid(c.grid);
        }
        const std::vector<std::string> before = s.ConfigRows();
        int depth = 0;
        int shown = 0;
        e.ExecDialog = [&](QDialog& d) {
            ++shown;
            if (depth++ == 0) {
                d.show();
                for (const char* button : c.buttons) d.findChild<QPushButton*>(button)->click();
            }
            d.accept();
            --depth;
            return d.result();
        };
        e.Action(c.action).trigger();
        EXPECT_EQ(shown, 1 + static_cast<int>(c.buttons.size()));
        ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
        e.Action("CommitAction").trigger();
        EXPECT_EQ(s.ConfigRows(), before);
    }
}

// "..." with one box changed: the bits without a box stay; the row is written.
TEST(UnchangedRecords, OptionDialogsKeepTheBitsTheyDoNotShow) {
    struct Case {
        const char* action;
        const char* grid;
        const char* keyField;
        int key;
        int box;  // clicked in the option dialog
        std::string table;
        std::string row;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"RelationsEditAction", "Relations_DBGrid3", "RELATIONID", 1, 0, "RELATIONS", "RELATIONID=1", "5"},
        {"RelationsEditAction", "Relations_DBGrid3", "RELATIONID", 2, 1, "RELATIONS", "RELATIONID=2", "259"},
        {"FieldsEditAction", "Fields_DBGrid4", "FIELDID", 2, 8, "FIELDS", "FIELDID=2", "771"},
        {"FieldsEditAction", "Fields_DBGrid4", "FIELDID", 2, 0, "FIELDS", "FIELDID=2", "770"},
    };
    Utf8Rows f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.row);
        ASSERT_TRUE(f.e.DataSet("RelationsQuery").LocateInt("RELATIONID", c.table == "FIELDS" ? 1 : c.key));
        ASSERT_TRUE(f.e.DataSet(f.e.Grid(c.grid).DataSet().Name()).LocateInt(c.keyField, c.key));
        f.s.FocusGrid(c.grid);
        f.e.ExecDialog = [&](QDialog& d) {
            if (auto* options = dynamic_cast<TOptionsDialog*>(&d)) {
                options->Option(c.box)->click();
            } else {
                d.findChild<QPushButton*>("OPTIONSBtn")->click();
                EXPECT_EQ(d.findChild<QLineEdit*>("OPTIONS")->text().toStdString(), c.expected);
            }
            d.accept();
            return d.result();
        };
        f.e.Action(c.action).trigger();
        ASSERT_TRUE(f.s.Errors.empty()) << f.s.Errors.front();
        f.e.Action("CommitAction").trigger();
        EXPECT_EQ(f.s.Query("SELECT OPTIONS FROM " + f.s.Table(c.table) + " WHERE " + c.row), c.expected);
    }
}

// A replication user typed with letters beyond ASCII is shown and stored as
// the server upper-cases it; an environment name likewise, and a line naming
// a row in another case changes that row's value only.
TEST(UnchangedRecords, NamesAreUpperCasedAsTheServerDoes) {
    Utf8Rows f;
    ManagerSetup& s = f.s;
    TSchemaEditor& e = f.e;
    s.FocusGrid("Schema_DBGrid2");
    e.ExecDialog = [&](QDialog& d) {
        auto* user = d.findChild<QLineEdit*>("REPLUSER");
        user->selectAll();
        Type(*user, QString::fromUtf8("jürgen"));
        EXPECT_EQ(user->text().toStdString(), kJuergen);
        d.accept();
        return d.result();
    };
    e.Action("SchemaSourceAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    e.Action("CommitAction").trigger();
    const std::string source = " FROM " + s.Table("SCHEMADB") + " WHERE GROUPID=0";
    EXPECT_EQ(s.Query("SELECT REPLUSER" + source), kJuergen);
    EXPECT_EQ(s.Query("SELECT COUNT(*)" + source + " AND REPLUSER=UPPER(REPLUSER)"), "1");

    // The rows a line does not change keep their record versions.
    const std::string plain =
        "SELECT NAME, VAL, RDB$RECORD_VERSION FROM " + s.Table("ENVIRONMENT") + " WHERE NAME='PLAIN'";
    const std::vector<std::string> plainRow = QueryRows(s.Name(), plain);
    struct Round {
        QString shown;
        QString typed;
        std::vector<std::string> rows;
    };
    const Round rounds[] = {
        // A new name, upper-cased; the other rows untouched.
        {QString::fromUtf8("PLAIN=x\nStädte=\n"),
         QString::fromUtf8("PLAIN=x\nStädte=\nköln=1\n"),
         {kKoeln + "|1", "PLAIN|x", "Städte|<null>"}},
        // A name in another case sets the value of its row, whose name stays.
        {QString::fromStdString(kKoeln + "=1\nPLAIN=x\nStädte=\n"),
         QString::fromStdString("PLAIN=x\n" + kStaedte + "=3\n" + kKoeln + "=1\n"),
         {kKoeln + "|1", "PLAIN|x", "Städte|3"}},
    };
    for (const Round& round : rounds) {
        e.ExecDialog = [&](QDialog& dialog) {
            auto& d = dynamic_cast<TEnvironmentDialog&>(dialog);
            EXPECT_EQ(d.Keys->toPlainText(), round.shown);
            d.Keys->setPlainText(round.typed);
            d.accept();
            return d.result();
        };
        e.Action("ConfigEnvironmentAction").trigger();
        ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
        e.Action("CommitAction").trigger();
        EXPECT_EQ(QueryRows(s.Name(), "SELECT NAME, VAL FROM " + s.Table("ENVIRONMENT") +
                                          " WHERE NAME NOT STARTING '_' ORDER BY NAME"),
                  round.rows);
        EXPECT_EQ(QueryRows(s.Name(), plain), plainRow);
    }
}

}  // namespace
}  // namespace mirro::test
