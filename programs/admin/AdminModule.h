#pragma once
// The data module of mirroinst: the console module plus the ids and options
// of one administration command, read from the command line when the module
// is created (after LoadConfiguration; the configuration database is not
// connected here):
//   SchemaId /S:, GroupId /G:, DBId /B:, RelationId /R:  (0 when absent or
//   not an integer)
//   KeyLength  "KeyLength" of the section "Mirrovan.Manager" (default 255),
//              replaced by /K: when given
//   Command    the first plain parameter, upper-cased
//   BackupFile /BF: as written ("" when absent)
#include <cstdint>
#include <string>

#include "console/ConsoleDataModule.h"

namespace mirro::inst {

class TMirroDataModule2 : public TMirroDataModuleC {
public:
    TMirroDataModule2();

    int32_t SchemaId = 0;
    int32_t GroupId = 0;
    int32_t DBId = 0;
    int32_t RelationId = 0;
    int32_t KeyLength = 255;
    std::string Command;
    std::string BackupFile;

    // Writes Title with the command's ids on ReplLog (channel 0): with a
    // schema id " (SchemaId:s, GroupId:g, RelationId:r)", else " (DBId:d)".
    // Without both ids raises "No schemaid/dbid".
    void LogAction(const std::string& title);
};

// Runs the module's Command on its replicator; see AdminCommands.cpp for the
// table. An unknown command (also none) logs "Unknown type parameter "<cmd>""
// on DBLog and returns false; errors of the operations propagate.
bool RunAdminCommand(TMirroDataModule2& module);

// Commands that run without a connected configuration database.
bool CommandNeedsNoConfigConnection(const std::string& command);

}  // namespace mirro::inst
