/*
 * Fills the fields of one command from the switches and the INI file, then checks and logs the ids
 * for the commands that call LogAction.
 */
#include "programs/admin/AdminModule.h"

#include "base/Exception.h"
#include "base/Format.h"
#include "engine/Mirrovan.h"
#include "engine/logging/Logger.h"
#include "host/ConfigIni.h"
#include "host/Switches.h"

namespace mirro::inst {

TMirroDataModule2::TMirroDataModule2() {
    // Has to come first, as KeyLength is read from the INI file below.
    LoadConfiguration(false, false);
    SchemaId = GetSwitchInt("S", 0);
    GroupId = GetSwitchInt("G", 0);
    DBId = GetSwitchInt("B", 0);
    RelationId = GetSwitchInt("R", 0);
    KeyLength = ConfigIni().ReadInteger(ProgramSection(), "KeyLength", 255);
    // The INI value serves as the default: with 100 there, /K:64 gives 64 and no /K: leaves 100.
    KeyLength = GetSwitchInt("K", KeyLength);
    std::string command;
    GetSwitchValue("", sfUpperCase, command);
    Command = command;
    BackupFile = GetSwitchStr("BF", "");
}

void TMirroDataModule2::LogAction(const std::string& title) {
    // A group or relation id alone is not enough.
    if (SchemaId == 0 && DBId == 0) throw Exception("No schemaid/dbid");
    if (SchemaId != 0)
        TLogger::LogTo(Mirrovan().ReplLog, "", 0,
                       title + Format(" (SchemaId:{}, GroupId:{}, RelationId:{})", SchemaId, GroupId, RelationId));
    else
        TLogger::LogTo(Mirrovan().ReplLog, "", 0, title + Format(" (DBId:{})", DBId));
}

}  // namespace mirro::inst
