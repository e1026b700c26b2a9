/*
 * Lays command-line switches over the configuration of connections, loggers and the module's
 * replicator. The connection and replicator handlers run the INI or inherited step first and apply
 * switches afterwards, so a given switch wins and an absent one leaves the earlier value standing.
 * Text and integer lookups share one switch reader and differ in how they fall back to a default.
 */
#include "console/ConsoleDataModule.h"

#include "base/IniFile.h"
#include "console/ConsoleTimer.h"
#include "console/FileLogger2.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "host/EngineCalls.h"
#include "host/SwitchValues.h"
#include "host/Switches.h"

namespace mirro {

TMirroDataModuleC::TMirroDataModuleC() : TMirroDataModule(CreateConsoleTimer) {}

// ShutDown has to run here: once this destructor ends, virtual calls no longer reach the overrides
// of this class.
TMirroDataModuleC::~TMirroDataModuleC() { ShutDown(); }

std::string TMirroDataModuleC::GetSwitchStr(const std::string& name, const std::string& defaultValue) {
    return ProgramSwitchValue(name + ":", sfAsWritten | sfUpperCase).value_or(defaultValue);
}

int TMirroDataModuleC::GetSwitchInt(const std::string& name, int defaultValue) {
    auto value = ProgramSwitchValue(name + ":", sfUpperCase);
    int result = defaultValue;
    if (value && TryParseIniInteger(*value, result)) return result;
    return defaultValue;
}

void TMirroDataModuleC::ConfigBeforeConnect(TIBDatabase& database, TMirrovan& expander) {
    CfgDBBeforeConnect(database, expander);
}

void TMirroDataModuleC::CfgDBBeforeConnect(TIBDatabase& database, TMirrovan& expander) {
    IBCfgDBBeforeConnect(database, expander);
    if (auto name = ProgramSwitchValue("D:", sfAsWritten | sfUpperCase))
        database.SetDatabaseName(HostExpandVariables(expander, *name));
    if (auto user = ProgramSwitchValue("U:", sfAsWritten | sfUpperCase))
        database.Params().SetValue("user_name", HostExpandVariables(expander, *user));
    if (auto password = ProgramSwitchValue("P:", sfAsWritten | sfUpperCase))
        database.Params().SetValue("password", HostExpandPassword(expander, *password));
    // Without a valid /Q: the current dialect is passed back in, so the configured one stays.
    database.SetSQLDialect(GetSwitchInt("Q", database.SQLDialect()));
    // The prefix goes to the module's own replicator, whichever expander was passed.
    if (auto prefix = ProgramSwitchValue("F:", sfAsWritten | sfUpperCase)) Mirrovan().ConfigDatabasePrefix = *prefix;
}

void TMirroDataModuleC::CreateLoggers(TMirrovan& replicator) {
    // /V:2 echoes DBLog alone and /V:0 neither log; the default 255 has both bits set.
    const int verbose = GetSwitchInt("V", 255);
    auto dbLog = std::make_unique<TFileLogger2>();
    dbLog->EchoToConsole = (verbose & 2) != 0;
    dbLog->SetSharedLock(&SharedLogLock());
    auto replLog = std::make_unique<TFileLogger2>();
    replLog->EchoToConsole = (verbose & 1) != 0;
    replLog->SetSharedLock(&SharedLogLock());
    replicator.DBLog = replicator.AdoptLogger(std::move(dbLog));
    replicator.ReplLog = replicator.AdoptLogger(std::move(replLog));
}

void TMirroDataModuleC::ConfigureReplicator(TMirrovan& replicator, const std::string& section) {
    TMirroDataModule::ConfigureReplicator(replicator, section);
    // Replicators other than the module's own stop here, so /LO: leaves them as the base class
    // configured them.
    if (&replicator != &Mirrovan()) return;
    const std::string logFile = GetSwitchStr("LO", "");
    if (!logFile.empty()) {
        const std::string expanded = HostExpandVariables(replicator, logFile);
        if (auto* log = dynamic_cast<TFileLogger*>(replicator.DBLog)) log->SetLogFile(expanded);
        if (auto* log = dynamic_cast<TFileLogger*>(replicator.ReplLog)) log->SetLogFile(expanded);
    }
    // The same switch is read again as a number. /LO:2 gives LogErrSQLCmds false and
    // LogErrSQLParams true; a value that is no integer yields -1 and leaves both as configured.
    const int flags = GetSwitchInt("LO", -1);
    if (flags >= 0) {
        replicator.LogErrSQLCmds = (flags & 1) != 0;
        replicator.LogErrSQLParams = (flags & 2) != 0;
    }
}

}  // namespace mirro
