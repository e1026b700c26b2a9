// What the dialogs and the window show: accelerator labels that focus their
// control instead of showing a literal "&", titles that fit, the settings
// dialog's hints, the About box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>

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

// A label whose text holds a single "&" shows it as an underlined key only
// when it has a buddy to focus; without one the "&" is printed.
std::vector<std::string> LabelsShowingAmpersands(QWidget& dialog) {
    std::vector<std::string> found;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        const QString text = label->text();
        const bool accelerator = text.contains('&') && !text.contains("&&") && label->textFormat() != Qt::RichText;
        if (accelerator && label->buddy() == nullptr) found.push_back(text.toStdString());
    }
    return found;
}

TEST(DialogLooks, AcceleratorLabelsFocusTheirControls) {
    ManagerSetup s("", false);
    TMirrovan& mirrovan = s.editor->Module().Mirrovan();
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QDialog>()>>> dialogs{
        {"sync actions designer", [] { return std::make_unique<TSchemaRelationsSyncActionsDialog>(); }},
        {"settings", [&] { return std::make_unique<TManSettingsDialog>(mirrovan); }},
        {"environment", [] { return std::make_unique<TEnvironmentDialog>("INI"); }},
        {"sort", [] { return std::make_unique<TSortDlg>(); }},
        {"copy from", [] { return std::make_unique<TCopyFromDlg>(); }},
        {"relation options", [] { return std::make_unique<TSchemaRelationsOptionsDialog>(); }},
        {"field options", [] { return std::make_unique<TSchemaFieldsConflictOptionsDialog>(); }},
    };
    for (const auto& [name, make] : dialogs) {
        std::unique_ptr<QDialog> dialog = make();
        EXPECT_EQ(LabelsShowingAmpersands(*dialog), std::vector<std::string>{}) << name;
    }
}

TEST(DialogLooks, TitlesFitAndTheAboutBoxIsTitledAbout) {
    ManagerSetup s;
    s.AddSampleRows();
    TSchemaEditor& e = *s.editor;
    e.show();
    // The environment dialog is wide enough for its title.
    TEnvironmentDialog environment("Alpha source database");
    EXPECT_GE(environment.minimumWidth(), environment.fontMetrics().horizontalAdvance(environment.windowTitle()) + 100);
    // The statistics grids show their whole column titles.
    e.PageControl1().setCurrentIndex(2);
    for (const char* name : {"Statistics_Schema", "Statistics_Group", "Statistics_Relation"}) {
        TDataGrid& grid = e.Grid(name);
        for (int column = 0; column < grid.Model().columnCount(); ++column)
            EXPECT_GE(grid.columnWidth(column), grid.horizontalHeader()->sectionSizeHint(column))
                << name << " "
                << grid.Model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
    }
    std::string title, text;
    e.ExecDialog = [&](QDialog& dialog) {
        title = dialog.windowTitle().toStdString();
        if (auto* box = dynamic_cast<QMessageBox*>(&dialog)) text = box->text().toStdString();
        return static_cast<int>(QDialog::Accepted);
    };
    e.Action("AboutAction").trigger();
    EXPECT_EQ(title, "About");
    ASSERT_NE(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find('\n')), "\nVersion 2.0(Build 10.1)");
}

TEST(DialogLooks, SettingsDialogShowsItsHints) {
    ManagerSetup s("", false);
    TManSettingsDialog d(s.editor->Module().Mirrovan());
    EXPECT_EQ(d.Edit("Database")->toolTip().toStdString(),
              "For local server use preffered \"localhost:path/database.gdb\" syntax.\r\nDo not use local Interbase "
              "server database, it causes hanging of OS in multi-threading environment !");
    auto* note = d.findChild<QLabel*>("DefaultsNote");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text().toStdString(),
              "Parameters indicated by blue color are default ones for replication server tasks and may be overriden "
              "in \"Task settings\" dialog of the replication server.");
    // The manager hides the multi-threading switch and its note.
    auto* multiNote = d.findChild<QLabel*>("MultiThreadingNote");
    ASSERT_NE(multiNote, nullptr);
    EXPECT_TRUE(multiNote->isHidden());
    // What a task may override is shown in blue; the connection is not.
    EXPECT_EQ(d.Control("NowAsUTC")->palette().color(QPalette::ButtonText), TServerSettingsDialog::TaskDefaultColor());
    EXPECT_NE(d.Control("UserName")->palette().color(QPalette::WindowText), TServerSettingsDialog::TaskDefaultColor());
}

}  // namespace
}  // namespace mirro::test
