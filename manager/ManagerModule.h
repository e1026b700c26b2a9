#pragma once
// The manager's data module: the host's data module with Qt timers and one
// logger for its replicator. CreateLoggers gives the replicator a single
// TFileTermLogger that serves as both DBLog and ReplLog and writes into the
// main window's log view as well as into the file named by "DBLog.FileName".
// An error of that logger (a log file that cannot be opened) is shown as one
// line of its view; the text that was being logged still reaches the view.
//
// The module loads no tasks; the main window creates it during its own
// creation (handing it its log view) and calls LoadConfiguration.
#include <exception>
#include <string>

#include "host/DataModule.h"

namespace mirro {
class TLogger;
}

namespace mirro::man {

class TTerminal;

class TMirroDataModule2 : public TMirroDataModule {
public:
    explicit TMirroDataModule2(TTerminal* logView);

    void CreateLoggers(TMirrovan& replicator) override;
    void LoggerException(TLogger& sender, const std::exception& e, const std::string& text);

private:
    TTerminal* logView_;
};

}  // namespace mirro::man
