#pragma once
// TServerSettingsDialog ("Settings"): edits the INI settings of the
// configuration connection, the replicator, its logs and the scheduler, the
// program's appearance keys and the environment section. LoadSettings fills
// every control from its key (with its default); on OK SaveSettings writes
// the keys whose controls the user changed, a key only from a control whose
// own visibility flag is set ("Log.Verbose" whatever its visibility), updates
// the environment section in place when its lines were edited, and writes the
// INI file when something changed. Every other line of the file (sections,
// keys, comments) stays as it is. Booleans are read as integers and written
// "1" / "0".
//
// TManSettingsDialog, the manager's variant, hides what only a replication
// service needs (tray, instance, multi-threading, the replication log, the
// offline directory, the "Scheduler" tab) and adds "KeyLength" (255 when
// missing; written when changed).
//
// "BatchSize" (common section, the tasks' default count of changes per target
// transaction) is a spin box on the "Replication" page: a stored value that
// is not a positive integer shows the replicator's default.
//
// The keys that a replication task may override in its own section are
// shown in TaskDefaultColor, as the note under the pages explains.
//
// A configuration database name without a server part is offered the
// "localhost:" prefix (on leaving the edit and on OK, after a change); a
// typed password beginning with "~" is emptied, the "*" button scrambles it.
#include <QColor>
#include <QDialog>
#include <QMessageBox>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace mirro {
class TMirrovan;
}

namespace mirro::man {

class TServerSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TServerSettingsDialog(TMirrovan& mirrovan, QWidget* parent = nullptr);

    std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        Ask;
    std::function<int(QDialog&)> ExecDialog;
    std::function<void(const QString&)> ShowError;

    virtual void LoadSettings();
    virtual void SaveSettings();
    // The local-server check of the configuration database name.
    void CheckDatabaseName();
    void EditEnvironment();

    // Controls by key (for the enabling and for tests).
    QWidget* Control(const std::string& name) const;
    QLineEdit* Edit(const std::string& name) const;
    QCheckBox* Check(const std::string& name) const;
    QTabWidget* Pages = nullptr;
    QPushButton* PasswordBtn = nullptr;
    std::vector<std::string> EnvironmentLines;
    bool Shown = false;
    bool DatabaseChanged = false;
    static QColor TaskDefaultColor() { return QColor(0, 0, 200); }

protected:
    void done(int result) override;
    void showEvent(QShowEvent* e) override;

private:
    struct TKey {
        std::string section;  // "" common, "C" configuration database, "M" manager
        std::string key;
        std::string control;
        bool boolean;
        std::string defaultValue;
    };
    std::string Section(const std::string& code) const;
    // A control's value as SaveSettings writes it.
    static std::string ControlText(const QWidget& control);
    QWidget* AddControl(QWidget* page, const std::string& name, const QString& label, bool boolean);
    // Shows a control's caption (its label, or a check box's own text) in TaskDefaultColor.
    static void MarkTaskDefault(QWidget* control);
    std::vector<TKey> keys_;
    std::map<std::string, QWidget*> controls_;
    std::map<std::string, std::string> loaded_;  // ControlText by control name, as loaded
    std::vector<std::string> loadedEnvironment_;
    TMirrovan& mirrovan_;
};

class TManSettingsDialog : public TServerSettingsDialog {
    Q_OBJECT
public:
    explicit TManSettingsDialog(TMirrovan& mirrovan, QWidget* parent = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;
    QLineEdit* KeyLength = nullptr;

private:
    QString loadedKeyLength_;
};

}  // namespace mirro::man
