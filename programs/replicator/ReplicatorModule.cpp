/*
 * Turns the command line of mirroc into one configured task. The constructor loads the settings
 * and opens the configuration database before it adds the task and loads its settings.
 * ConfigureReplicator lets the base class fill in a replicator first and then lays the switches
 * over it, so a valid switch wins over the value already there.
 */
#include "programs/replicator/ReplicatorModule.h"

#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "host/ConfigIni.h"
#include "host/Duration.h"
#include "host/IdList.h"
#include "host/MirrovanTask.h"
#include "host/SwitchValues.h"
#include "host/Switches.h"
#include "host/TaskKeys.h"

namespace mirro {

int ReplTypeFromWord(const std::string& word) {
    static const struct {
        const char* word;
        int type;
    } kWords[] = {{"ONL", rtOnline},
                  {"OFFS", rtOfflineSource},
                  {"OFFT", rtOfflineTarget},
                  {"ONLT", rtOnlineTarget},
                  {"SYNC", rtSynchronization}};
    std::string upper = word;
    // Folds a to z by hand, independent of the locale: "offs" becomes "OFFS" and gives
    // rtOfflineSource.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const auto& w : kWords)
        if (upper == w.word) return w.type;
    return -1;
}

TMirroDataModule2::TMirroDataModule2() {
    LoadConfiguration(false, false);
    OpenConfigDatabase();
    TMirrovanTask& task = AddTask(std::make_unique<TMirrovanTask>(*this), -1);
    task.LoadTaskSettings(GetSwitchStr("T", ""));
    MultiThreading = false;
}

// The task list must not be empty here; the constructor adds the task this returns.
TMirrovanTask& TMirroDataModule2::Task() { return *Tasks().front(); }

void TMirroDataModule2::ConfigureReplicator(TMirrovan& replicator, const std::string& section) {
    TMirroDataModuleC::ConfigureReplicator(replicator, section);
    const int utc = GetSwitchInt("UTC", -1);
    if (utc >= 0) replicator.NowAsUTC = utc > 0;

    // A replicator that is not a task takes no more than /UTC: from here.
    auto* task = dynamic_cast<TMirrovanTask*>(&replicator);
    if (task == nullptr) return;
    task->ReplType = ReplTypeFromWord(ProgramSwitchValue("", sfAsWritten | sfUpperCase).value_or(""));

    struct {
        const char* name;
        TIntegerOpenArray& ids;
    } lists[] = {{"S:", task->SchemaIds}, {"G:", task->GroupIds}, {"C:", task->SrcDBIds}, {"B:", task->TgtDBIds}};
    // A list whose switch is absent keeps the ids it has.
    for (auto& list : lists)
        if (auto value = ProgramSwitchValue(list.name, sfAsWritten | sfUpperCase)) list.ids = ParseIdList(*value);

    const int actions = GetSwitchInt("A", -1);
    // /A:5 is binary 101: receive and resend on, send off. A negative or absent value leaves the
    // three flags alone.
    if (actions >= 0) {
        task->ReceiveData = (actions & 1) != 0;
        task->SendData = (actions & 2) != 0;
        task->ResendData = (actions & 4) != 0;
    }
    task->ReplOptions = static_cast<uint16_t>(GetSwitchInt("RO", task->ReplOptions));
    // /BS: (not to be taken for /B:, the target list): a value that is not a
    // positive integer keeps the INI value, as a bad INI value keeps the default.
    const int batchSize = GetSwitchInt("BS", 0);
    if (batchSize > 0) task->BatchSize = batchSize;
    const std::string maxRunTime = GetSwitchStr("M", "");
    if (!maxRunTime.empty()) task->MaxRunTime = ParseDuration(maxRunTime);
    // Must come after ReplType is set, because the fallback directory is formatted with it.
    if (auto dir = ProgramSwitchValue("K:", sfAsWritten | sfUpperCase))
        task->OfflineDir = *dir;
    else
        task->OfflineDir = FormatOfflineDir(ReadTaskString(section, "OfflineDir", ""), task->ReplType);
    task->ReplOnEvent = false;
    // The run reads the configuration with the task's own prefix: /F: names
    // the tables for it too.
    if (auto prefix = ProgramSwitchValue("F:", sfAsWritten | sfUpperCase)) task->ConfigDatabasePrefix = *prefix;
}

}  // namespace mirro
