// The commands of mirroinst, each one engine operation on the module's
// replicator.
#include <functional>
#include <map>

#include "base/Format.h"
#include "db/IBBackupService.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "engine/logging/Logger.h"
#include "programs/admin/AdminModule.h"

namespace mirro::inst {

namespace {

using TCommand = std::function<void(TMirroDataModule2&, TMirrovan&)>;

// Restores SkipVersionCheck however the command ends.
class TSkipVersionCheck {
public:
    // A counter instead of a flag lets guards nest: the check is back in force only when the last
    // one has gone. Copying is forbidden because a copy would decrement without having
    // incremented.
    explicit TSkipVersionCheck(TMirroDataModule2& module) : module_(module) { ++module_.SkipVersionCheck; }
    ~TSkipVersionCheck() { --module_.SkipVersionCheck; }
    TSkipVersionCheck(const TSkipVersionCheck&) = delete;
    TSkipVersionCheck& operator=(const TSkipVersionCheck&) = delete;

private:
    // Only a reference is held, so the module must outlive the guard.
    TMirroDataModule2& module_;
};

// The configuration connection with its settings filled (INI values and the
// command-line overrides), not connected.
TIBDatabase& PreparedConfigDatabase(TMirroDataModule2& m) {
    // BeforeConnect is called by hand because the configuration backup and restore are handed the
    // database object without this code opening it. On a connected database the settings are left
    // alone.
    TIBDatabase& database = m.IBCfgDB();
    if (!database.Connected() && database.BeforeConnect) database.BeforeConnect(database);
    return database;
}

// Built on the first call and kept for the rest of the run. The keys must be upper-case, since
// lookup is exact and the module upper-cases the command it reads.
const std::map<std::string, TCommand>& Commands() {
    static const std::map<std::string, TCommand> commands = {
        {"CREATESYSTEMOBJ",
         [](TMirroDataModule2& m, TMirrovan& r) {
             // LogAction is also the check of the ids: it throws when both the schema and the
             // database id are 0, so the engine call below is not reached without a target. The
             // other commands that call it rely on the same effect.
             m.LogAction("Creating system objects");
             // A schema id takes precedence. /B:5 alone works on database 5; /S:2 /B:5 goes to the
             // schema call, which gets the group and database ids too, 0 when not given.
             if (m.SchemaId == 0)
                 r.CreateSystemObjectsForDatabase(m.DBId, m.KeyLength);
             else
                 r.CreateSystemObjects(m.SchemaId, m.KeyLength, m.GroupId, m.DBId);
         }},
        {"DROPSYSTEMOBJ",
         [](TMirroDataModule2& m, TMirrovan& r) {
             m.LogAction("Dropping system objects");
             // The final false is what sets this engine call apart from DROPTRIGGERS, which passes
             // true to the same methods.
             if (m.SchemaId == 0)
                 r.DropSystemObjectsForDatabase(m.DBId, false);
             else
                 r.DropSystemObjects(m.SchemaId, m.GroupId, m.DBId, false);
         }},
        {"DROPTRIGGERS",
         [](TMirroDataModule2& m, TMirrovan& r) {
             // Same two methods as DROPSYSTEMOBJ with the last argument true.
             m.LogAction("Dropping replication triggers");
             if (m.SchemaId == 0)
                 r.DropSystemObjectsForDatabase(m.DBId, true);
             else
                 r.DropSystemObjects(m.SchemaId, m.GroupId, m.DBId, true);
         }},
        {"CREATESERVEROBJ",
         [](TMirroDataModule2& m, TMirrovan& r) {
             // Chooses between schema and database like the system object commands, but takes no
             // key length.
             m.LogAction("Creating server objects");
             if (m.SchemaId == 0)
                 r.CreateServerObjectsForDatabase(m.DBId);
             else
                 r.CreateServerObjects(m.SchemaId, m.GroupId, m.DBId);
         }},
        {"DROPSERVEROBJ",
         [](TMirroDataModule2& m, TMirrovan& r) {
             m.LogAction("Dropping server objects");
             if (m.SchemaId == 0)
                 r.DropServerObjectsForDatabase(m.DBId);
             else
                 r.DropServerObjects(m.SchemaId, m.GroupId, m.DBId);
         }},
        {"CLEANSYSTEMDATA",
         [](TMirroDataModule2& m, TMirrovan& r) { r.CleanSystemData(m.SchemaId, m.GroupId, m.DBId); }},
        {"CLONE", [](TMirroDataModule2& m, TMirrovan& r) { r.CloneDatabase(m.SchemaId, m.GroupId, m.DBId, false); }},
        {"CLONEEMPTY",
         [](TMirroDataModule2& m, TMirrovan& r) { r.CloneDatabase(m.SchemaId, m.GroupId, m.DBId, true); }},
        {"UPGRADECFGDB",
         [](TMirroDataModule2& m, TMirrovan& r) {
             // Logged directly and not through LogAction, which would throw here because this
             // command needs no ids.
             TLogger::LogTo(r.ReplLog, "", 0, "Upgrading configuration database");
             // Must be a named local: it holds the counter up until the upgrade has returned or
             // thrown. An unnamed temporary would be destroyed before the upgrade starts.
             TSkipVersionCheck skip(m);
             r.UpgradeConfigDatabase();
         }},
        {"UPGRADEDB",
         [](TMirroDataModule2& m, TMirrovan& r) {
             // No check of DBId takes place here; a missing /B: passes 0 on to the engine.
             TLogger::LogTo(r.ReplLog, "", 0, Format("Upgrading database (DBId: {})", m.DBId));
             r.UpgradeDatabase(m.DBId);
         }},
        {"BACKUPDB", [](TMirroDataModule2& m,
                        TMirrovan& r) { r.BackupDatabaseById(m.DBId, m.BackupFile, TBackupOption::ConvertExtTables); }},
        {"RESTOREDB", [](TMirroDataModule2& m,
                         TMirrovan& r) { r.RestoreDatabaseById(m.DBId, m.BackupFile, TRestoreOption::Replace, 4096); }},
        {"BACKUPCFGDB",
         [](TMirroDataModule2& m, TMirrovan& r) {
             // Works on the database object itself, not on an id, so the command can run before
             // any configuration connection exists.
             r.BackupDatabase(PreparedConfigDatabase(m), "Config database", m.BackupFile,
                              TBackupOption::ConvertExtTables);
         }},
        {"RESTORECFGDB",
         [](TMirroDataModule2& m, TMirrovan& r) {
             r.RestoreDatabase(PreparedConfigDatabase(m), "Config database", m.BackupFile, TRestoreOption::Replace,
                               4096);
         }},
        {"CLEARSTAT",
         [](TMirroDataModule2& m, TMirrovan& r) {
             TLogger::LogTo(r.ReplLog, "", 0,
                            Format("Clear statistics (SchemaId:{}, GroupId:{}, RelationId:{})", m.SchemaId, m.GroupId,
                                   m.RelationId));
             // The whole schema is cleared only when neither a group nor a relation is given. /S:3
             // clears schema 3, while /S:3 /R:7 calls ClearRelationStatistics with 3, 0 and 7.
             if (m.GroupId == 0 && m.RelationId == 0)
                 r.ClearSchemaStatistics(m.SchemaId);
             else
                 r.ClearRelationStatistics(m.SchemaId, m.GroupId, m.RelationId);
         }},
    };
    return commands;
}

}  // namespace

// main asks this before it opens the configuration database. The names have to match the keys of
// the command table exactly, and a new command that must run unconnected has to be added here as
// well.
bool CommandNeedsNoConfigConnection(const std::string& command) {
    return command == "UPGRADECFGDB" || command == "RESTORECFGDB" || command == "BACKUPCFGDB";
}

bool RunAdminCommand(TMirroDataModule2& module) {
    TMirrovan& replicator = module.Mirrovan();
    // The replicator is fetched before the lookup because an unknown command is reported on its
    // DBLog.
    const auto it = Commands().find(module.Command);
    if (it == Commands().end()) {
        TLogger::LogTo(replicator.DBLog, "", 0, Format("Unknown type parameter \"{}\"", module.Command));
        return false;
    }
    // True means only that the operation returned without an exception; the operations give no
    // result of their own here.
    it->second(module, replicator);
    return true;
}

}  // namespace mirro::inst
