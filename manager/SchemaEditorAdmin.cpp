// The main window's administration actions of the configuration database and
// the log.
#include <QAction>
#include <QApplication>

#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "manager/ManagerModule.h"
#include "manager/SchemaEditor.h"
#include "manager/Terminal.h"

namespace mirro::man {

namespace {

// Raises the module's SkipVersionCheck for its lifetime.
class TSkipVersionCheck {
public:
    explicit TSkipVersionCheck(TMirroDataModule2& module) : module_(module) { ++module_.SkipVersionCheck; }
    ~TSkipVersionCheck() { --module_.SkipVersionCheck; }
    TSkipVersionCheck(const TSkipVersionCheck&) = delete;
    TSkipVersionCheck& operator=(const TSkipVersionCheck&) = delete;

private:
    TMirroDataModule2& module_;
};

}  // namespace

void TSchemaEditor::CreateAdminActions() {
    AddAction("CreateDatabaseAction", "Create database", "", 0, {}, "Create configuration database", [this] {
        {
            TSkipVersionCheck skip(*module_);
            module_->Mirrovan().CreateConfigDatabase(true);
        }
        OpenDatabaseActionExecute();
    });
    AddAction("UpgradeDatabaseAction", "Upgrade database", "", 0, {}, "Upgrade configuration database", [this] {
        {
            TSkipVersionCheck skip(*module_);
            module_->Mirrovan().UpgradeConfigDatabase();
        }
        OpenDatabaseActionExecute();
    });
    AddAction("ClearLogAction", "Clear log", "", 0, {}, "Clear replication log window", [this] { dbLog_->ClearLines(); });
    AddAction("AboutAction", "About...", "", 0, {}, "Show about dialog", [this] {
        Ask(QMessageBox::Information,
            QString("Mirrovan Manager, the replication manager for Linux (Qt %1)\nVersion %2(Build %3)")
                .arg(qVersion(), "2.0", "10.1"),
            QMessageBox::Ok);
    });
}

}  // namespace mirro::man
