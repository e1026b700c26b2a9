// MirroMan: the graphical replication manager. Sets the application up,
// opens the INI file and shows the main window until it is closed.
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

#include <exception>

#include "base/MainThread.h"
#include "host/ConfigIni.h"
#include "host/Switches.h"
#include "manager/ManagerApplication.h"
#include "manager/SchemaEditor.h"

int main(int argc, char** argv) {
    mirro::man::TManagerApplication app(argc, argv);
    QApplication::setApplicationName("Mirrovan Manager");
    QApplication::setApplicationDisplayName("Mirrovan Manager");
    mirro::TakeProgramArguments(argc, argv);
    mirro::SetProgramSuffix(".Manager");
    // Work that other threads queue for the main thread runs in the event loop.
    mirro::SetWakeMainThread([] {
        QMetaObject::invokeMethod(
            qApp, [] { mirro::CheckSynchronize(0); }, Qt::QueuedConnection);
    });
    int exitCode = 0;
    try {
        mirro::OpenIniFile(mirro::DefaultIniFileName, true);
        mirro::man::TSchemaEditor window;
        // An error that an event handler lets through is shown by the window.
        app.OnError = [&window](std::exception_ptr error) { window.ReportLater(error); };
        window.show();
        exitCode = QApplication::exec();
        app.OnError = nullptr;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Mirrovan Manager", QString::fromUtf8(e.what()));
        exitCode = 1;
    }
    mirro::SetWakeMainThread(nullptr);
    mirro::CloseConfigIni();
    return exitCode;
}
