#pragma once
// TMirroDataModuleC: the data module of the command-line programs.
//   - Timers are console timers (fire on the main thread when it pumps the
//     main-thread queue).
//   - Every logger the module creates (both logs of its replicator and of
//     every task) is a TFileLogger2 sharing SharedLogLock, so their lines never
//     interleave. /V: chooses the echo: bit 0 ReplLog, bit 1 DBLog (default 255,
//     both).
//   - Configuration connections take the INI values and then the overrides
//     /D: (database), /U: (user), /P: (password, plain or scrambled), /Q:
//     (dialect), /F: (configuration table prefix of the module's replicator).
//   - The module's own replicator: /LO: as a file name sets the file of both
//     its logs; as an integer it also sets LogErrSQLCmds (bit 0) and
//     LogErrSQLParams (bit 1).
// Switches are read from a private copy of the program's parameters, so the
// handlers are safe on a run's own thread.
#include <memory>
#include <string>

#include "engine/logging/Logger.h"
#include "host/DataModule.h"

namespace mirro {

// Holds the shared logger lock; a base class so that the lock is created
// before and freed after everything of the data module.
struct TSharedLogLockHolder {
    TLogLock sharedLogLock_;
};

class TMirroDataModuleC : private TSharedLogLockHolder, public TMirroDataModule {
public:
    TMirroDataModuleC();
    ~TMirroDataModuleC() override;

    TLogLock& SharedLogLock() { return sharedLogLock_; }

    // The value of /<name>: as written; defaultValue when absent.
    static std::string GetSwitchStr(const std::string& name, const std::string& defaultValue);
    // The value of /<name>: as an integer; defaultValue when absent or not an integer.
    static int GetSwitchInt(const std::string& name, int defaultValue);

    void ConfigureReplicator(TMirrovan& replicator, const std::string& section) override;
    void CreateLoggers(TMirrovan& replicator) override;
    void ConfigBeforeConnect(TIBDatabase& database, TMirrovan& expander) override;

    // INI values, then the command-line overrides.
    void CfgDBBeforeConnect(TIBDatabase& database, TMirrovan& expander);
};

}  // namespace mirro
