// The manager's settings dialog: which keys it writes and keeps, the
// environment section, and the settings action of the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <functional>

#include "host/ConfigIni.h"
#include "host/TaskKeys.h"
#include "manager/EnvironmentDialog.h"
#include "manager/ManagerModule.h"
#include "manager/SchemaEditor.h"
#include "manager/SettingsDialog.h"
#include "manager/Terminal.h"
#include "tests/host/TempDir.h"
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
    // Keys the user left as shown are not written.
    EXPECT_FALSE(ini.ValueExists(ProgramSection(), "KeyLength"));
    EXPECT_FALSE(ini.ValueExists(SectionPrefix, "Log.Verbose"));
    EXPECT_EQ(ini.ReadSectionValues(EnvironmentSection()), (std::vector<std::string>{"B=2", "C=x=y"}));
    EXPECT_EQ(e.DBLog().MaxLines, 3);
}

// The tasks' default batch size: shown as the tasks read it (a stored value
// that is no positive integer shows the default), saved as typed in the common
// section, where a task without its own key finds it; left as shown, the key
// keeps what it holds.
TEST(SettingsDialog, BatchSizeIsEditedAsTheTasksDefault) {
    struct Row {
        const char* stored;  // nullptr: no key
        int shown;
        int typed;            // 0: left as shown
        const char* written;  // the key's text afterwards ("" no key)
        int read;             // what a task reads
    } rows[] = {{nullptr, 500, 0, "", 500}, {"40", 40, 0, "40", 40},   {"40", 40, 1, "1", 1},
                {"0", 500, 0, "0", 500},    {"-3", 500, 25, "25", 25}, {"lots", 500, 0, "lots", 500},
                {"0x20", 32, 0, "0x20", 32}};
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
        EXPECT_EQ(ReadTaskPositive(ini, "Mirrovan.Task.t", kBatchSizeKey, 500), row.read);
    }
    // The spin box takes no value below 1.
    TManSettingsDialog d(s.editor->Module().Mirrovan());
    auto* spin = qobject_cast<QSpinBox*>(d.Control("BatchSize"));
    spin->setValue(0);
    EXPECT_EQ(spin->value(), 1);
}

// The settings dialog over the shipped example, whose keys are all commented
// out: confirmed without a change the file stays as it is; the keys the user
// changed (one of every section the dialog edits, the environment included)
// land each under its commented example, and every other line stays.
TEST(SettingsDialog, SavingOverTheCommentedExampleKeepsEveryOtherLine) {
    ManagerSetup s("", false);
    TempDir dir;
    const std::string file = dir.File("mirro.conf");
    const std::string example = ReadFile(MIRRO_TEST_SOURCE_DIR "/packaging/mirro.conf");
    ASSERT_NE(example.find("[Mirrovan.Environment]"), std::string::npos);
    WriteFile(file, example);
    OpenIniFile(file, true);
    struct CloseAtEnd {
        ~CloseAtEnd() { CloseConfigIni(); }
    } closeAtEnd;
    auto confirm = [&](const std::function<void(TManSettingsDialog&)>& edit) {
        TManSettingsDialog d(s.editor->Module().Mirrovan());
        d.ExecDialog = [](QDialog& environment) {
            dynamic_cast<TEnvironmentDialog&>(environment).Keys->setPlainText("OFFDIR=/srv/off\n");
            return static_cast<int>(QDialog::Accepted);
        };
        d.show();
        edit(d);
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    };
    confirm([](TManSettingsDialog&) {});
    EXPECT_EQ(ReadFile(file), example);

    confirm([](TManSettingsDialog& d) {
        d.Edit("Database")->setText("localhost:/srv/cfg.fdb");
        d.Edit("MaxLines")->setText("500");
        d.KeyLength->setText("300");
        d.Check("NowAsUTC")->setChecked(true);
        d.EditEnvironment();
    });
    std::string expected = example;
    // Inserts a line after the first line that starts with the commented key.
    auto under = [&expected](const std::string& commented, const std::string& line) {
        const size_t at = expected.find("\n" + commented);
        ASSERT_NE(at, std::string::npos) << commented;
        expected.insert(expected.find('\n', at + 1) + 1, line + "\n");
    };
    under(";DatabaseName=", "DatabaseName=localhost:/srv/cfg.fdb");
    under(";OFFDIR=", "OFFDIR=/srv/off");
    under(";NowAsUTC=", "NowAsUTC=1");
    under(";KeyLength=", "KeyLength=300");
    under(";MaxLogLines=", "MaxLogLines=500");
    EXPECT_EQ(ReadFile(file), expected);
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
