/*
 * Extends the console module's replicator set-up with two switches and a filter on its loggers.
 * The base method runs first in both overrides, so the switches win over its settings and the
 * loggers exist before they get the filter. The filter asks TQuietAttempt, whose depth counter is
 * kept per thread.
 */
#include "programs/service/ServiceModule.h"

#include "engine/Mirrovan.h"
#include "engine/logging/Logger.h"
#include "host/MirrovanTask.h"
#include "host/SwitchValues.h"
#include "host/Switches.h"

namespace mirro {

namespace {

// A counter, not a flag, so nested attempts stay quiet until the outermost one ends.
thread_local int quietDepth = 0;

void DropQuietLines(TLogger* logger) {
    if (logger == nullptr) return;
    logger->AcceptChannel = [](TLogger&, const std::string&, uint8_t, bool& accept) {
        if (TQuietAttempt::Active()) accept = false;
    };
}

}  // namespace

TQuietAttempt::TQuietAttempt() { ++quietDepth; }
TQuietAttempt::~TQuietAttempt() { --quietDepth; }
bool TQuietAttempt::Active() { return quietDepth > 0; }

void TMirroServiceModule::ConfigureReplicator(TMirrovan& replicator, const std::string& section) {
    TMirroDataModuleC::ConfigureReplicator(replicator, section);
    // The default -1 means no switch and keeps the configured value; 0 sets false, 1 sets true.
    const int utc = GetSwitchInt("UTC", -1);
    if (utc >= 0) replicator.NowAsUTC = utc > 0;
    if (auto prefix = ProgramSwitchValue("F:", sfAsWritten | sfUpperCase)) replicator.ConfigDatabasePrefix = *prefix;
}

void TMirroServiceModule::CreateLoggers(TMirrovan& replicator) {
    TMirroDataModuleC::CreateLoggers(replicator);
    DropQuietLines(replicator.DBLog);
    if (replicator.ReplLog != replicator.DBLog) DropQuietLines(replicator.ReplLog);
}

void TMirroServiceModule::Log(uint8_t channel, const std::string& text) {
    TLogger::LogTo(Mirrovan().DBLog, "", channel, text);
}

TMirrovanTask* TMirroServiceModule::FindTask(const std::string& name) const {
    for (const auto& task : Tasks())
        if (task->TaskName == name) return task.get();
    return nullptr;
}

}  // namespace mirro
