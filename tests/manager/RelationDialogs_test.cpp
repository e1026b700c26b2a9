// The relation and field dialogs and their option dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "manager/DataGrid.h"
#include "manager/OptionsDialogs.h"
#include "manager/RelationDialogs.h"
#include "manager/SchemaEditor.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using namespace mirro::man;

// Enters a grid as a user would. The enter handler is also called by hand, because Qt delivers no
// focus event while the window is not active, and the actions and tool buttons depend on which
// grid was entered.
void Focus(TSchemaEditor& e, const char* grid) {
    e.show();
    e.Grid(grid).setFocus();
    e.Databases_DBGridEnter(&e.Grid(grid));
}

// Selecting first makes the typed keys replace the old text. Key clicks are used because setText
// would not emit textEdited, which fires for user input only. With an empty text no key is sent
// and the edit keeps what it held.
void Type(QLineEdit& edit, const QString& text) {
    edit.selectAll();
    QTest::keyClicks(&edit, text);
}

// Returns the dialog's own result and not a fixed Accepted: if accept() refuses to close, the
// result is still Rejected and the caller sees a cancel.
int Ok(QDialog& d) {
    d.accept();
    return d.result();
}

TEST(RelationDialogs, NewRelationFollowsItsSourceName) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    Focus(e, "Relations_DBGrid3");
    e.ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TSchemaRelationsDialog&>(dialog);
        // The sample rows hold relations 1 and 2, so 3 is the next free number.
        EXPECT_EQ(d.FieldInt("RELATIONID"), 3);
        EXPECT_EQ(d.FieldText("TARGETTYPE"), "T");
        EXPECT_EQ(d.FieldText("S_KEEP"), "N");
        QLineEdit& source = *d.findChild<QLineEdit*>("RELATIONNAME");
        Type(source, "ITEMS");
        EXPECT_EQ(d.TargetName->text(), "ITEMS");
        // From here the target name differs from the source name, which ends the following: the
        // later "ITEMS2" must not overwrite "T_ITEMS".
        Type(*d.TargetName, "T_ITEMS");
        Type(source, "ITEMS2");
        EXPECT_EQ(d.FieldText("TARGETNAME"), "T_ITEMS");
        return Ok(d);
    };
    e.Action("RelationsInsertAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    // Committed before the query, so that the row is visible whichever transaction reads it.
    e.Action("CommitAction").trigger();
    EXPECT_EQ(s.Query("SELECT TARGETNAME FROM " + s.Table("RELATIONS") + " WHERE RELATIONID=3"), "T_ITEMS");
}

TEST(RelationDialogs, RenumberedRelationsTakeTheirFieldsAlong) {
    ManagerSetup s;
    std::vector<std::string> rows{
        "INSERT INTO " + s.Table("SCHEMATA") + " (SCHEMAID, NAME, SCHEMATYPE) VALUES (1, 'S', 0)",
        "INSERT INTO " + s.Table("DATABASES") + " (DBID, NAME, DBTYPE, CHARSET) VALUES (1, 'D', 0, 'NONE')",
        "INSERT INTO " + s.Table("SCHEMADB") + " (SCHEMAID, GROUPID, DBID, DBMASK) VALUES (1, 1, 1, 1)"};
    // Relation and field share a digit (R2 owns F2) and each field has FIELDID 1, so RELATIONID
    // alone tells the field rows apart. A field left behind by the renumbering shows up as a digit
    // that does not match.
    for (int r = 1; r <= 5; ++r) {
        rows.push_back("INSERT INTO " + s.Table("RELATIONS") +
                       " (SCHEMAID, GROUPID, RELATIONID, RELATIONNAME) VALUES (1, 1, " + std::to_string(r) + ", 'R" +
                       std::to_string(r) + "')");
        rows.push_back("INSERT INTO " + s.Table("FIELDS") +
                       " (SCHEMAID, GROUPID, RELATIONID, FIELDID, FIELDNAME, FIELDTYPE) VALUES (1, 1, " +
                       std::to_string(r) + ", 1, 'F" + std::to_string(r) + "', 1)");
    }
    s.Exec(rows);
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    e.DataSet("RelationsQuery").LocateInt("RELATIONID", 2);
    Focus(e, "Relations_DBGrid3");
    e.ExecDialog = [&](QDialog& dialog) {
        // 4 is already taken by R4, so the rows between have to make room for R2.
        Type(*dialog.findChild<QLineEdit*>("RELATIONID"), "4");
        return Ok(dialog);
    };
    e.Action("RelationsEditAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    e.Action("CommitAction").trigger();
    for (int r = 1; r <= 5; ++r) {
        const std::string relation =
            s.Query("SELECT RELATIONNAME FROM " + s.Table("RELATIONS") + " WHERE RELATIONID=" + std::to_string(r));
        const std::string field =
            s.Query("SELECT FIELDNAME FROM " + s.Table("FIELDS") + " WHERE RELATIONID=" + std::to_string(r));
        // Checks the pairing, not the order: whichever relation now holds number r, its field must
        // carry the same digit. At 4 the relation is "R2", substr(1) gives "2", and the field must
        // be "F2".
        EXPECT_EQ("F" + relation.substr(1), field) << r;
    }
    EXPECT_EQ(s.Query("SELECT RELATIONNAME FROM " + s.Table("RELATIONS") + " WHERE RELATIONID=4"), "R2");
    // The loop looks at one field per number; the count also rules out fields lost or doubled on
    // the way.
    EXPECT_EQ(s.Query("SELECT COUNT(*) FROM " + s.Table("FIELDS")), "5");
}

TEST(RelationDialogs, FieldConflictOptions) {
    TSchemaFieldsConflictOptionsDialog d;
    d.FieldType = 1;
    d.SetOptions(0);
    for (int bit : {0, 1, 8}) EXPECT_TRUE(d.Option(bit)->isEnabled()) << bit;
    for (int bit : {2, 3, 4, 5}) EXPECT_FALSE(d.Option(bit)->isEnabled()) << bit;
    // After a change of type the options are set again before any box is read, which also clears
    // the boxes for the clicks that follow.
    d.FieldType = 3;
    d.SetOptions(0);
    d.Option(1)->click();
    for (int bit : {2, 3, 4, 5}) EXPECT_FALSE(d.Option(bit)->isEnabled()) << bit;
    // The second click unchecks box 1 again. Left checked, it would keep box 2 disabled and hide
    // that box 5 shuts out 3 and 4 but not 2.
    d.Option(1)->click();
    d.Option(5)->click();
    EXPECT_FALSE(d.Option(3)->isEnabled());
    EXPECT_FALSE(d.Option(4)->isEnabled());
    EXPECT_TRUE(d.Option(2)->isEnabled());
    // Bits without a box (9 here) are kept.
    d.SetOptions(515);
    EXPECT_EQ(d.GetOptions(), 515);
    // 515 is 512 + 2 + 1, so unchecking box 0 takes away 1 and leaves 514, with bit 9 still set.
    d.Option(0)->click();
    EXPECT_EQ(d.GetOptions(), 514);
    TSchemaRelationsOptionsDialog r;
    r.TargetType = 'P';
    r.SetOptions(2 | 4 | 0x8000);
    // A disabled box does not lose its bit: box 1 stands for the value 2, which is still in the
    // options read back.
    EXPECT_FALSE(r.Option(1)->isEnabled());
    EXPECT_EQ(r.GetOptions(), 2 | 4 | 0x8000);
}

TEST(RelationDialogs, FieldOptionsThroughTheFieldDialog) {
    ManagerSetup s;
    s.AddSampleRows();
    s.Exec({"UPDATE " + s.Table("FIELDS") + " SET OPTIONS=515 WHERE FIELDID=2"});
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    e.DataSet("FieldsQuery").LocateInt("FIELDID", 2);
    Focus(e, "Fields_DBGrid4");
    e.ExecDialog = [&](QDialog& dialog) {
        // The handler runs twice, the second time from inside the first, when the button opens the
        // options dialog. The pointer cast yields null for the outer dialog, where a reference
        // cast would throw.
        if (auto* options = dynamic_cast<TSchemaFieldsConflictOptionsDialog*>(&dialog)) {
            EXPECT_TRUE(options->Option(0)->isChecked());
            return static_cast<int>(QDialog::Accepted);
        }
        auto& d = dynamic_cast<TSchemaFieldsDialog&>(dialog);
        EXPECT_EQ(d.Options->text(), "515");
        d.OptionsBtn->click();
        EXPECT_EQ(d.Options->text(), "515");  // bit 9 has no box and stays
        return Ok(d);
    };
    e.Action("FieldsEditAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    e.Action("CommitAction").trigger();
    EXPECT_EQ(s.Query("SELECT OPTIONS FROM " + s.Table("FIELDS") + " WHERE RELATIONID=1 AND FIELDID=2"), "515");
}

TEST(RelationDialogs, RecordHistoryLeavesOnlyTheSourceSide) {
    ManagerSetup s;
    s.AddSampleRows();
    // A record-history schema lists only its source group 0, so the sample relations and fields
    // are moved there; otherwise the grid would have no row to edit.
    s.Exec({"UPDATE " + s.Table("SCHEMATA") + " SET SCHEMATYPE=1", "UPDATE " + s.Table("RELATIONS") + " SET GROUPID=0",
            "UPDATE " + s.Table("FIELDS") + " SET GROUPID=0"});
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    Focus(e, "Relations_DBGrid3");
    e.ExecDialog = [&](QDialog& dialog) {
        auto& d = dynamic_cast<TSchemaRelationsDialog&>(dialog);
        EXPECT_FALSE(d.TargetName->isEnabled());
        EXPECT_FALSE(d.OptionsBtn->isEnabled());
        EXPECT_TRUE(d.findChild<QLineEdit*>("RELATIONNAME")->isEnabled());
        EXPECT_TRUE(d.findChild<QCheckBox*>("DISABLED")->isEnabled());
        EXPECT_FALSE(d.findChild<QCheckBox*>("S_KEEP")->isEnabled());
        return static_cast<int>(QDialog::Rejected);
    };
    e.Action("RelationsEditAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    EXPECT_FALSE(e.Modified);
}

// On a UTF8 configuration database the CHAR(1) flags come padded from the
// server; the check boxes still show what the row holds.
TEST(RelationDialogs, CheckBoxesReadTheFlagsOfAUtf8Configuration) {
    ManagerSetup s("", true, "UTF8");
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    s.AddSampleRows();
    // The two rows hold opposite flags, so a box stuck either way fails on one of them. In UTF8 a
    // CHAR(1) can take four bytes, so 'Y' may arrive followed by three blanks and a plain
    // comparison with "Y" would miss it.
    s.Exec({"UPDATE " + s.Table("RELATIONS") + " SET DISABLED='Y', S_KEEP='Y' WHERE RELATIONID=1",
            "UPDATE " + s.Table("RELATIONS") + " SET DISABLED='N', S_KEEP='N' WHERE RELATIONID=2"});
    TSchemaEditor& e = *s.editor;
    e.PageControl1().setCurrentIndex(1);
    for (const int relation : {1, 2}) {
        SCOPED_TRACE(relation);
        e.DataSet("RelationsQuery").LocateInt("RELATIONID", relation);
        Focus(e, "Relations_DBGrid3");
        // The checks sit inside the handler and would be skipped silently if no dialog opened;
        // this flag makes that a failure.
        bool shown = false;
        e.ExecDialog = [&](QDialog& dialog) {
            auto& d = dynamic_cast<TSchemaRelationsDialog&>(dialog);
            shown = true;
            EXPECT_EQ(d.findChild<QCheckBox*>("DISABLED")->isChecked(), relation == 1);
            EXPECT_EQ(d.findChild<QCheckBox*>("S_KEEP")->isChecked(), relation == 1);
            return static_cast<int>(QDialog::Rejected);
        };
        e.Action("RelationsEditAction").trigger();
        ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
        EXPECT_TRUE(shown);
    }
}

}  // namespace
}  // namespace mirro::test
