/*
 * Builds a tabbed settings dialog over the program's ini file, and a variant of it with some
 * fields hidden and one added. A table, keys_, ties each ini key to a named control; loading walks
 * it to fill the controls and notes their text in loaded_, and saving walks it again and writes
 * just the entries whose text differs. Loading happens at the first show, saving when the dialog
 * is accepted. Environment lines travel the same way beside the table, edited in a dialog of their
 * own and held in memory until the save.
 */
#include "manager/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <limits>
#include <utility>

#include "db/IBService.h"
#include "engine/Mirrovan.h"
#include "host/ConfigIni.h"
#include "host/TaskKeys.h"
#include "manager/EnvironmentDialog.h"
#include "manager/TextBoxKeys.h"

namespace mirro::man {

namespace {

// Decodes UTF-8 and, because it goes through c_str(), stops at the first NUL byte.
QString Q(const std::string& text) { return QString::fromUtf8(text.c_str()); }

}  // namespace

// Creates and wires the widgets but reads no settings; the values arrive in showEvent. Each
// control name in keys_ must be entered in controls_ here, by AddControl or by hand, or the lookup
// in LoadSettings throws.
TServerSettingsDialog::TServerSettingsDialog(TMirrovan& mirrovan, QWidget* parent)
    : QDialog(parent), mirrovan_(mirrovan) {
    setObjectName("ServerSettingsDialog");
    setWindowTitle("Settings");
    // Ctrl+Tab turns the pages; outside them it moves on as Tab does.
    CtrlTabMovesFocus(*this);
    // Questions, sub-dialogs and error messages go through these three function members, so they
    // can be replaced without touching the code that calls them. The defaults open modal boxes.
    Ask = [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, windowTitle(), text, buttons, this);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    ExecDialog = [](QDialog& d) { return d.exec(); };
    ShowError = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };
    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");
    // Every page gets a QFormLayout at once, because AddControl and the rows added by hand cast
    // the page's layout to that type unchecked.
    auto page = [this](const QString& title) {
        auto* w = new QWidget;
        new QFormLayout(w);
        Pages->addTab(w, title);
        return w;
    };
    QWidget* config = page("Config.database");
    QWidget* look = page("Appearence");
    QWidget* log = page("Log");
    QWidget* repl = page("Replication");
    QWidget* scheduler = page("Scheduler");
    // Each row holds a section code for Section(), the ini key, the control name, a flag that is
    // true for check boxes, and the default for a missing key. Loading and saving go by the
    // widget's actual type, not by the flag. Defaults of check boxes and of the batch size pass
    // through std::stoi, so they must be numbers.
    keys_ = {
        {"C", "DatabaseName", "Database", false, ""},
        {"C", "User", "UserName", false, ""},
        {"C", "Password", "Password", false, ""},
        {"C", "ObjPrefix", "ObjPrefix", false, ""},
        {"C", "CharSet", "CharSet", false, "NONE"},
        {"C", "SQLDialect", "SQLDialect", false, "3"},
        {"M", "MaxLogLines", "MaxLines", false, ""},
        {"M", "ShowOnSysTray", "ShowOnSysTray", true, "0"},
        {"M", "RunMinimized", "RunMinimized", true, "0"},
        {"M", "OnlyOneInstance", "OnlyOneInstance", true, "0"},
        {"M", "InstanceId", "InstanceId", false, "20"},
        {"", "MultiThreading", "MultiThreading", true, "0"},
        {"", "DBLog.FileName", "DBLog", false, "/dev/null"},
        {"", "DBLog.MaxSize", "DBLogMaxSize", false, ""},
        {"", "DBLog.RotateCount", "DBLogRotate", false, ""},
        {"", "DBLog.ErrSQLCmds", "LogErrSQLCmds", true, "0"},
        {"", "DBLog.ErrSQLParams", "LogErrSQLParams", true, "0"},
        {"", "ReplLog.FileName", "ReplLog", false, "/dev/null"},
        {"", "ReplLog.MaxSize", "ReplLogMaxSize", false, ""},
        {"", "ReplLog.RotateCount", "ReplLogRotate", false, ""},
        {"", "Log.Verbose", "LogVerbose", true, "0"},
        {"", "NowAsUTC", "NowAsUTC", true, "0"},
        {"", "OfflineDir", "OfflineDir", false, ""},
        {"", kBatchSizeKey, "BatchSize", false, std::to_string(TMirrovan::kDefaultBatchSize)},
        {"", "DisableAll", "DisableAll", true, "0"},
        {"", "Scheduler.Cron", "Cron", false, ""},
        {"", "Scheduler.Interval", "TimerInterval", false, ""},
        {"", "Scheduler.ReplOnEvent", "OnEvent", true, "0"},
        {"", "Scheduler.Event", "Event", false, "REPL$REPLICATENOW"},
        {"", "Scheduler.MaxRunTime", "MaxReplRunTime", false, ""},
        {"", "Scheduler.FileLock", "FileLock", false, ""},
    };
    AddControl(config, "Database", "Database file name", false);
    AddControl(config, "UserName", "User name", false);
    AddControl(config, "Password", "Password", false);
    PasswordBtn = new QPushButton("*", config);
    PasswordBtn->setObjectName("PasswordBtn");
    PasswordBtn->setMaximumWidth(30);
    PasswordBtn->setToolTip("Scramble the password");
    static_cast<QFormLayout*>(config->layout())->addRow(QString(), PasswordBtn);
    AddControl(config, "ObjPrefix", "Obj.prefix", false);
    // Editable, so a character set outside the list can be typed, and so that setEditText() in
    // LoadSettings can show whatever the file holds.
    auto* charSet = new QComboBox(config);
    charSet->setEditable(true);
    for (const char* name :
         {"NONE",   "ASCII",     "BIG_5",       "CYRL",      "DOS437",  "DOS850",    "DOS852",    "DOS857",   "DOS860",
          "DOS861", "DOS863",    "DOS865",      "EUCJ_0208", "GB_2312", "ISO8859_1", "ISO8859_2", "KSC_5601", "NEXT",
          "OCTETS", "SJIS_0208", "UNICODE_FSS", "WIN1250",   "WIN1251", "WIN1252",   "WIN1253",   "WIN1254"})
        charSet->addItem(name);
    charSet->setObjectName("CharSet");
    // Controls not made by AddControl have to be registered by hand, under the name that keys_
    // uses.
    controls_["CharSet"] = charSet;
    static_cast<QFormLayout*>(config->layout())->addRow("Def.char set", charSet);
    auto* dialect = new QComboBox(config);
    dialect->setEditable(true);
    dialect->addItems({"1", "3"});
    dialect->setObjectName("SQLDialect");
    controls_["SQLDialect"] = dialect;
    static_cast<QFormLayout*>(config->layout())->addRow("SQL dialect", dialect);
    AddControl(look, "MaxLines", "Max lines in terminal", false);
    AddControl(look, "ShowOnSysTray", "Show on systray", true);
    AddControl(look, "RunMinimized", "Run minimized", true);
    AddControl(look, "OnlyOneInstance", "Only one instance", true);
    AddControl(look, "InstanceId", "Instance id", false);
    AddControl(look, "MultiThreading", "Multi-threading replication", true);
    AddControl(log, "DBLog", "File name (\"/dev/null\" = disable)", false);
    AddControl(log, "DBLogMaxSize", "Max log size [Bytes]", false);
    AddControl(log, "DBLogRotate", "Rotate log count", false);
    AddControl(log, "LogErrSQLCmds", "Log error SQL commands", true);
    AddControl(log, "LogErrSQLParams", "Log error SQL params", true);
    AddControl(log, "ReplLog", "Repl log file name", false);
    AddControl(log, "ReplLogMaxSize", "Max file size [Bytes]", false);
    AddControl(log, "ReplLogRotate", "Rotate log count", false);
    // Hidden here, yet still loaded with the rest; TManSettingsDialog shows it again under another
    // caption.
    AddControl(log, "LogVerbose", "Verbose log (backup/restore)", true)->hide();
    AddControl(repl, "NowAsUTC", "Now as UTC", true);
    AddControl(repl, "OfflineDir", "Offline package directory", false);
    auto* batchSize = new QSpinBox(repl);
    batchSize->setObjectName("BatchSize");
    // The lower bound of 1 matches the positive count that LoadSettings reads, so zero or a
    // negative number cannot be entered.
    batchSize->setRange(1, std::numeric_limits<int>::max());
    batchSize->setToolTip("Changes applied to a target in one transaction; 1 commits every change on its own");
    controls_["BatchSize"] = batchSize;
    static_cast<QFormLayout*>(repl->layout())->addRow("Batch size", batchSize);
    AddControl(scheduler, "DisableAll", "Disable timers && events for all tasks", true);
    AddControl(scheduler, "Cron", "Replicate when time matches cron pattern", false);
    AddControl(scheduler, "TimerInterval", "Interval", false);
    AddControl(scheduler, "OnEvent", "Replicate on event", true);
    AddControl(scheduler, "Event", "Event", false);
    AddControl(scheduler, "MaxReplRunTime", "Max.repl.runtime", false);
    AddControl(scheduler, "FileLock", "Do not replicate if file exists", false);

    const QString databaseHint =
        "For local server use preffered \"localhost:path/database.gdb\" syntax.\r\nDo not use local Interbase server "
        "database, it causes hanging of OS in multi-threading environment !";
    Edit("Database")->setToolTip(databaseHint);
    Edit("Database")->setStatusTip(databaseHint);
    auto* multiThreadingNote = new QLabel(
        "Multi-threading replication causes machine crash when is used a local server database - database name "
        "without server prefix. For local server use \"localhost:path/database.gdb\" syntax. ",
        look);
    multiThreadingNote->setObjectName("MultiThreadingNote");
    multiThreadingNote->setWordWrap(true);
    static_cast<QFormLayout*>(look->layout())->addRow(multiThreadingNote);
    // The keys that a replication task may set in its own section show in
    // blue: what they hold here is the tasks' default.
    for (const char* name : {"ObjPrefix", "DBLog", "DBLogMaxSize", "DBLogRotate", "LogErrSQLCmds", "LogErrSQLParams",
                             "ReplLog", "ReplLogMaxSize", "ReplLogRotate", "LogVerbose", "NowAsUTC", "OfflineDir",
                             "BatchSize", "Cron", "TimerInterval", "OnEvent", "Event", "MaxReplRunTime", "FileLock"})
        MarkTaskDefault(Control(name));

    Edit("Password")->setEchoMode(QLineEdit::Password);
    // Text that starts with '~' counts as already scrambled. Changing part of it would leave
    // neither a plain nor a scrambled password, so the first keystroke empties the field: adding x
    // to "~ab" gives "~abx", which is cleared, and the button is enabled again. textEdited reports
    // user edits only, so neither clear() nor the button's setText() comes back here.
    connect(Edit("Password"), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.startsWith('~')) Edit("Password")->clear();
        PasswordBtn->setEnabled(!Edit("Password")->text().startsWith('~'));
    });
    connect(PasswordBtn, &QPushButton::clicked, this, [this] {
        Edit("Password")->setText(Q(TMirrovan::ScramblePassword(Edit("Password")->text().toStdString(), true)));
        // Disabled until the field is edited again, so that a scrambled password is not scrambled
        // a second time.
        PasswordBtn->setEnabled(false);
    });
    // Just notes that the user changed the name; the check waits until editing is finished, since
    // a half-typed name could look like a local one.
    connect(Edit("Database"), &QLineEdit::textEdited, this, [this] {
        if (Shown) DatabaseChanged = true;
    });
    // editingFinished also comes when the field is left unchanged; the flag keeps the question
    // from being asked then.
    connect(Edit("Database"), &QLineEdit::editingFinished, this, [this] {
        if (DatabaseChanged) CheckDatabaseName();
    });
    // toggled, unlike clicked, also follows setChecked(), so the field keeps step when
    // LoadSettings changes the box.
    connect(Check("OnlyOneInstance"), &QCheckBox::toggled, this,
            [this](bool on) { Control("InstanceId")->setEnabled(on); });
    // clicked comes from the user alone: ticking the box from the file, or unticking it in
    // CheckDatabaseName or below, asks nothing. Any answer but Ok takes the tick back.
    connect(Check("MultiThreading"), &QCheckBox::clicked, this, [this](bool on) {
        if (!Shown || !on) return;
        if (Ask(QMessageBox::Warning,
                "Interbase Express (IBX) causes machine crash when ANY local server database - database name without "
                "server prefix - is used in ANY non-VCL thread. This may cause data lost and a serious problem.\r\n"
                "Double check that none of used databases (configuration database, all source/target databases) are "
                "defined as local database.",
                QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
            Check("MultiThreading")->setChecked(false);
    });

    auto* iniFile = new QLineEdit(this);
    iniFile->setObjectName("IniFile");
    iniFile->setReadOnly(true);
    iniFile->setFrame(false);
    // Registered so that LoadSettings can find it by name, but it has no row in keys_ and is
    // therefore not written to the file.
    controls_["IniFile"] = iniFile;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // ActionRole triggers neither accepted nor rejected, so the settings dialog stays open behind
    // the environment dialog.
    QPushButton* environment = buttons->addButton("&Environment...", QDialogButtonBox::ActionRole);
    connect(environment, &QPushButton::clicked, this, [this] { EditEnvironment(); });
    // accept() ends in done(), where the settings are checked and saved before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* defaultsNote = new QLabel(
        "Parameters indicated by blue color are default ones for replication server tasks and may be overriden in "
        "\"Task settings\" dialog of the replication server.",
        this);
    defaultsNote->setObjectName("DefaultsNote");
    defaultsNote->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages);
    layout->addWidget(iniFile);
    layout->addWidget(defaultsNote);
    layout->addWidget(buttons);
}

// Colours the text that names the control rather than its content. A check box carries its own
// caption; for other controls the form's label is looked up, so for "Cron" the label changes and
// the edit does not. Without a label the control itself is coloured. Both palette roles are set
// because labels draw with WindowText and buttons may draw with ButtonText.
void TServerSettingsDialog::MarkTaskDefault(QWidget* control) {
    QWidget* text = control;
    if (qobject_cast<QCheckBox*>(control) == nullptr)
        if (auto* form = qobject_cast<QFormLayout*>(control->parentWidget()->layout()))
            if (QWidget* label = form->labelForField(control)) text = label;
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, TaskDefaultColor());
    palette.setColor(QPalette::ButtonText, TaskDefaultColor());
    text->setPalette(palette);
}

// Adds a row to the page's form and registers the control under its name. A check box shows the
// label as its own caption and leaves the label column empty; a line edit gets a separate label,
// which MarkTaskDefault can then find.
QWidget* TServerSettingsDialog::AddControl(QWidget* page, const std::string& name, const QString& label, bool boolean) {
    QWidget* control = boolean ? static_cast<QWidget*>(new QCheckBox(label, page)) : new QLineEdit(page);
    control->setObjectName(Q(name));
    controls_[name] = control;
    auto* form = static_cast<QFormLayout*>(page->layout());
    if (boolean)
        form->addRow(QString(), control);
    else
        form->addRow(label, control);
    return control;
}

// Throws std::out_of_range for a name that was not registered.
QWidget* TServerSettingsDialog::Control(const std::string& name) const { return controls_.at(name); }
// Gives null when the named control is of another kind, such as the combo box "CharSet"; callers
// use the result without a test, so the name must be that of a line edit. Check() works alike for
// check boxes.
QLineEdit* TServerSettingsDialog::Edit(const std::string& name) const {
    return qobject_cast<QLineEdit*>(Control(name));
}
QCheckBox* TServerSettingsDialog::Check(const std::string& name) const {
    return qobject_cast<QCheckBox*>(Control(name));
}

// Turns the section code of a keys_ row into the ini section; any code but C and M, in the table
// the empty one, gives SectionPrefix.
std::string TServerSettingsDialog::Section(const std::string& code) const {
    if (code == "C") return ConfigDatabaseSection();
    if (code == "M") return ProgramSection();
    return SectionPrefix;
}

// Fills the controls from the ini file and takes the snapshots that SaveSettings compares against.
void TServerSettingsDialog::LoadSettings() {
    TMemIniFile& ini = ConfigIni();
    Edit("IniFile")->setText(Q(ini.FileName()));
    for (const TKey& k : keys_) {
        QWidget* w = Control(k.control);
        const std::string section = Section(k.section);
        if (auto* check = qobject_cast<QCheckBox*>(w)) {
            // With no MultiThreading key in the file the box keeps the state it already has, while
            // other check boxes fall back to their table default.
            const int fallback = k.key == "MultiThreading" ? (check->isChecked() ? 1 : 0) : std::stoi(k.defaultValue);
            // Any number but 0 counts as ticked.
            check->setChecked(ini.ReadInteger(section, k.key, fallback) != 0);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setText(Q(ini.ReadString(section, k.key, k.defaultValue)));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->setEditText(Q(ini.ReadString(section, k.key, k.defaultValue)));
        } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            // The count as the tasks read it: not a positive integer = the default.
            spin->setValue(ReadTaskPositive(ini, section, k.key, std::stoi(k.defaultValue)));
        }
        // Remembers what the control shows, not what the file held. A batch size of 0 in the file
        // appears as the default, and since that is also what is noted here, saving without an
        // edit leaves the 0 in place.
        loaded_[k.control] = ControlText(*w);
    }
    EnvironmentLines = ini.ReadSectionValues(EnvironmentSection());
    loadedEnvironment_ = EnvironmentLines;
}

// The single text form in which controls are both compared and written: check boxes as 1 or 0, the
// batch size in decimal. Loading and saving must both use it, or unchanged controls would look
// changed.
std::string TServerSettingsDialog::ControlText(const QWidget& control) {
    if (auto* check = qobject_cast<const QCheckBox*>(&control)) return check->isChecked() ? "1" : "0";
    if (auto* edit = qobject_cast<const QLineEdit*>(&control)) return edit->text().toStdString();
    if (auto* combo = qobject_cast<const QComboBox*>(&control)) return combo->currentText().toStdString();
    if (auto* spin = qobject_cast<const QSpinBox*>(&control)) return std::to_string(spin->value());
    return {};
}

// Writes the differences to the in-memory ini, then puts them in the file in one go at the end.
void TServerSettingsDialog::SaveSettings() {
    TMemIniFile& ini = ConfigIni();
    for (const TKey& k : keys_) {
        QWidget* w = Control(k.control);
        // isHidden() tells whether the control itself was hidden, not whether it can be seen now,
        // so fields on tabs that are not in front are still saved. Log.Verbose is exempt; where it
        // stays hidden the comparison below normally finds it unchanged.
        if (w->isHidden() && k.key != "Log.Verbose") continue;
        const std::string text = ControlText(*w);
        if (text == loaded_[k.control]) continue;  // not changed: the file keeps what it holds
        ini.WriteString(Section(k.section), k.key, text);
    }
    // The section is handed over as a whole, and only if the list differs from the loaded one.
    if (EnvironmentLines != loadedEnvironment_) {
        std::vector<std::pair<std::string, std::string>> values;
        for (const std::string& line : EnvironmentLines) {
            // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c". Lines
            // without '=' or with nothing before it, such as "=x", are dropped.
            const size_t eq = line.find('=');
            if (eq == std::string::npos || eq == 0) continue;
            values.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        ini.WriteSectionValues(EnvironmentSection(), values);
    }
    // An ini without a file name keeps the new values in memory only.
    if (!ini.FileName().empty()) ini.UpdateFile();
}

// Warns when the configuration database is a local one and offers to put "localhost:" before it.
// Variables are expanded first, because only the expanded name tells whether a server is given.
void TServerSettingsDialog::CheckDatabaseName() {
    const std::string typed = Edit("Database")->text().toStdString();
    std::string server, file;
    const std::string expanded = mirrovan_.ExpandVariables(typed, nullptr, "");
    if (TMirrovan::SplitDatabaseName(expanded, server, file) == TServiceProtocol::Local && !file.empty()) {
        // Splits again, this time the text as typed, so that the suggested name keeps its
        // variables instead of their present values.
        TMirrovan::SplitDatabaseName(typed, server, file);
        QString text = QString(
                           "You have probably entered configuration database as Local server database. This is not "
                           "compatible to multi-threading. Use \"localhost:%1\" prefix to enable it. ")
                           .arg(Q(file));
        QCheckBox* multi = Check("MultiThreading");
        // A subclass may have hidden the box; then it is neither changed nor mentioned.
        if (!multi->isHidden() && multi->isChecked()) {
            text += "Multi-threading checkbox has been unchecked.";
            multi->setChecked(false);
        }
        // For the file part "/data/a.gdb", Yes fills in "localhost:/data/a.gdb". setText() does
        // not emit textEdited, so the new name is not marked as another user edit.
        if (Ask(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            Edit("Database")->setText(Q("localhost:" + file));
    }
    DatabaseChanged = false;
}

// Works on EnvironmentLines alone. The ini changes later, in SaveSettings, so cancelling the
// settings dialog also drops what was accepted here.
void TServerSettingsDialog::EditEnvironment() {
    TEnvironmentDialog dialog("INI", this);
    QString text;
    for (const std::string& line : EnvironmentLines) text += Q(line) + "\n";
    dialog.Keys->setPlainText(text);
    if (ExecDialog(dialog) != QDialog::Accepted) return;
    EnvironmentLines.clear();
    // Skipping empty lines also removes the one that the final newline added above would otherwise
    // leave on every round.
    for (const QString& line : dialog.Keys->toPlainText().split('\n'))
        if (!line.isEmpty()) EnvironmentLines.push_back(line.toStdString());
}

void TServerSettingsDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A dialog shown again keeps its contents; a second load would overwrite edits not yet saved.
    if (Shown) return;
    LoadSettings();
    // Set after the load, so that handlers testing Shown treat only later changes as the user's.
    Shown = true;
    Pages->setCurrentIndex(0);
    // Needed besides the toggled handler, which stays silent when loading leaves the box in the
    // state it had.
    Control("InstanceId")->setEnabled(Check("OnlyOneInstance")->isChecked());
    PasswordBtn->setEnabled(!Edit("Password")->text().startsWith('~'));
}

// Every way of closing that ends in a result passes here. If checking or saving throws, the error
// is shown and QDialog::done() is not reached, so the dialog stays open with the input intact. Any
// result but Accepted skips both steps.
void TServerSettingsDialog::done(int result) {
    if (result == QDialog::Accepted) {
        try {
            // Must come before SaveSettings, because it may change the database name and untick
            // multi-threading, and those are the values to be saved.
            if (DatabaseChanged) CheckDatabaseName();
            SaveSettings();
        } catch (const std::exception& e) {
            ShowError(Q(e.what()));
            return;
        }
    }
    QDialog::done(result);
}

// Adapts the finished base dialog: hides the controls that do not apply, together with their
// labels, and adds a key length field.
TManSettingsDialog::TManSettingsDialog(TMirrovan& mirrovan, QWidget* parent) : TServerSettingsDialog(mirrovan, parent) {
    setObjectName("ManSettingsDialog");
    findChild<QLabel*>("MultiThreadingNote")->hide();
    for (const char* name : {"ShowOnSysTray", "RunMinimized", "OnlyOneInstance", "InstanceId", "MultiThreading",
                             "ReplLog", "ReplLogMaxSize", "ReplLogRotate", "OfflineDir"}) {
        QWidget* control = Control(name);
        // Hiding the control itself also makes SaveSettings pass over its key, so the file keeps
        // the value it has.
        control->hide();
        if (auto* form = qobject_cast<QFormLayout*>(control->parentWidget()->layout()))
            if (QWidget* label = form->labelForField(control)) label->hide();
    }
    Check("LogVerbose")->setText("Verbose log");
    Check("LogVerbose")->show();
    // Tabs count from 0 in the order they were added, so 4 is Scheduler and, below, 3 is
    // Replication; inserting a page before them shifts both. The scheduler's controls are not
    // hidden themselves, but without user edits they compare as unchanged and are not written.
    Pages->setTabVisible(4, false);
    // Kept out of controls_ and keys_, so the two methods below have to load, compare and save it
    // themselves.
    KeyLength = new QLineEdit(Pages->widget(3));
    KeyLength->setObjectName("KeyLength");
    static_cast<QFormLayout*>(Pages->widget(3)->layout())->addRow("Max.key length", KeyLength);
}

void TManSettingsDialog::LoadSettings() {
    TServerSettingsDialog::LoadSettings();
    // A missing key shows as 255, which is not written to the file unless the field is changed.
    KeyLength->setText(QString::number(ConfigIni().ReadInteger(ProgramSection(), "KeyLength", 255)));
    loadedKeyLength_ = KeyLength->text();
}

void TManSettingsDialog::SaveSettings() {
    // Goes before the base call, which ends by updating the file; written afterwards, the key
    // length would remain in memory only.
    if (KeyLength->text() != loadedKeyLength_)
        ConfigIni().WriteString(ProgramSection(), "KeyLength", KeyLength->text().toStdString());
    TServerSettingsDialog::SaveSettings();
}

}  // namespace mirro::man
