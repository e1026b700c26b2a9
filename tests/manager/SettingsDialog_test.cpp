// The manager's settings dialog: which keys it writes and keeps, the
// environment section, and the settings action of the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "host/ConfigIni.h"
#include "host/TaskKeys.h"
#include "manager/EnvironmentDialog.h"
#include "manager/ManagerModule.h"
#include "manager/SchemaEditor.h"
#include "manager/SettingsDialog.h"
#include "manager/Terminal.h"
#include "tests/manager/ManagerFixture.h"

namespace mirro::test {
namespace {

using namespace mirro::man;

TEST(SettingsDialog, ManagerVariantWritesItsKeysAndKeepsTheOthers) {
    ManagerSetup s("", false);
    TSchemaEditor& e = *s.editor;
    TMemIniFile& ini = ConfigIni();
    ini.WriteString(SectionPrefix, "Scheduler.MaxRunTime", "1h");
    ini.WriteString(SectionPrefix, "MultiThreading", "7");
    ini.WriteString(SectionPrefix, "OfflineDir", "/var/off");
    ini.WriteString(ProgramSection(), "MaxLogLines", "3");
    ini.WriteString(EnvironmentSection(), "A", "1");
    bool environmentShown = false;
    e.ExecDialog = [&](QDialog& dialog) {
        if (auto* env = dynamic_cast<TEnvironmentDialog*>(&dialog)) {
            environmentShown = true;
            EXPECT_EQ(env->windowTitle(), "Environment [INI]");
            EXPECT_EQ(env->Keys->toPlainText(), "A=1\n");
            env->Keys->setPlainText("B=2\nnoequals\nB=3\nC=x=y\n");
            return static_cast<int>(QDialog::Accepted);
        }
        auto& d = dynamic_cast<TManSettingsDialog&>(dialog);
        d.show();
        EXPECT_EQ(d.Edit("MaxReplRunTime")->text(), "1h");
        EXPECT_TRUE(d.Check("MultiThreading")->isHidden());
        EXPECT_EQ(d.KeyLength->text(), "255");
        d.EditEnvironment();
        d.accept();
        return d.result();
    };
    e.Action("ConfigAction").trigger();
    ASSERT_TRUE(s.Errors.empty()) << s.Errors.front();
    EXPECT_TRUE(environmentShown);
    EXPECT_TRUE(s.Asked.empty());  // the database is closed: no information box
    EXPECT_EQ(ini.ReadString(SectionPrefix, "Scheduler.MaxRunTime", ""), "1h");
    EXPECT_EQ(ini.ReadString(SectionPrefix, "MultiThreading", ""), "7");
    EXPECT_EQ(ini.ReadString(SectionPrefix, "OfflineDir", ""), "/var/off");
    EXPECT_EQ(ini.ReadString(ProgramSection(), "KeyLength", ""), "255");
    EXPECT_EQ(ini.ReadString(SectionPrefix, "Log.Verbose", ""), "0");
    EXPECT_EQ(ini.ReadSectionValues(EnvironmentSection()), (std::vector<std::string>{"B=2", "C=x=y"}));
    EXPECT_EQ(e.DBLog().MaxLines, 3);
}

// The tasks' default batch size: shown as the tasks read it (a stored value
// that is no positive integer shows the default), saved as typed in the common
// section, where a task without its own key finds it.
TEST(SettingsDialog, BatchSizeIsEditedAsTheTasksDefault) {
    struct Row {
        const char* stored;  // nullptr: no key
        int shown;
        int typed;  // 0: left as shown
        const char* written;
    } rows[] = {{nullptr, 500, 0, "500"}, {"40", 40, 0, "40"}, {"40", 40, 1, "1"},   {"0", 500, 0, "500"},
                {"-3", 500, 25, "25"},    {"lots", 500, 0, "500"}, {"0x20", 32, 0, "32"}};
    ManagerSetup s("", false);
    TMemIniFile& ini = ConfigIni();
    for (const Row& row : rows) {
        ini.EraseSection(SectionPrefix);
        ini.WriteString(SectionPrefix, "OfflineDir", "/var/off");
        if (row.stored) ini.WriteString(SectionPrefix, "BatchSize", row.stored);
        TManSettingsDialog d(s.editor->Module().Mirrovan());
        d.show();
        auto* spin = qobject_cast<QSpinBox*>(d.Control("BatchSize"));
        ASSERT_NE(spin, nullptr);
        EXPECT_FALSE(spin->isHidden());
        EXPECT_EQ(spin->value(), row.shown) << (row.stored ? row.stored : "(none)");
        if (row.typed != 0) spin->setValue(row.typed);
        d.accept();
        EXPECT_EQ(ini.ReadString(SectionPrefix, "BatchSize", ""), row.written);
        EXPECT_EQ(ReadTaskPositive(ini, "Mirrovan.Task.t", kBatchSizeKey, 500), std::stoi(row.written));
    }
    // The spin box takes no value below 1.
    TManSettingsDialog d(s.editor->Module().Mirrovan());
    auto* spin = qobject_cast<QSpinBox*>(d.Control("BatchSize"));
    spin->setValue(0);
    EXPECT_EQ(spin->value(), 1);
}

TEST(SettingsDialog, LocalDatabaseNameIsOfferedTheLocalhostPrefix) {
    ManagerSetup s("", false);
    TServerSettingsDialog d(s.editor->Module().Mirrovan());
    d.Ask = [&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
        s.Asked.push_back(text.toStdString());
        return s.Answers.empty() ? QMessageBox::No : QMessageBox::Yes;
    };
    d.show();
    d.Check("MultiThreading")->setChecked(true);
    d.Edit("Database")->setText("/data/cfg.fdb");
    d.CheckDatabaseName();
    ASSERT_EQ(s.Asked.size(), 1u);
    EXPECT_EQ(s.Asked[0],
              "You have probably entered configuration database as Local server database. This is not compatible to "
              "multi-threading. Use \"localhost:/data/cfg.fdb\" prefix to enable it. Multi-threading checkbox has been "
              "unchecked.");
    EXPECT_EQ(d.Edit("Database")->text(), "/data/cfg.fdb");
    EXPECT_FALSE(d.Check("MultiThreading")->isChecked());
    s.Answers = {QMessageBox::Yes};
    d.CheckDatabaseName();
    EXPECT_EQ(d.Edit("Database")->text(), "localhost:/data/cfg.fdb");
    // Passwords: "~" typed is emptied, "*" scrambles.
    d.Edit("Password")->setText("pw");
    d.PasswordBtn->setEnabled(true);
    d.PasswordBtn->click();
    EXPECT_TRUE(d.Edit("Password")->text().startsWith('~'));
    EXPECT_FALSE(d.PasswordBtn->isEnabled());
}

}  // namespace
}  // namespace mirro::test
