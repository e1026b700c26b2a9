// TMirrovan::CreateTargetDatabase: the target object of one SCHEMADB row.
#include <algorithm>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "engine/ConfigVersion.h"
#include "engine/Mirrovan.h"
#include "engine/targets/ReplTargetIB.h"
#include "engine/targets/ReplTargetLogger.h"

namespace mirro {

std::unique_ptr<TReplTargetDatabase> TMirrovanReplication::CreateTargetDatabase(int32_t schemaId, int32_t groupId,
                                                                                const std::string& keyColumn,
                                                                                int32_t keyValue, std::string& name,
                                                                                std::string& objPrefix) {
    // The columns are read by position below, so a change of the select list must keep the indexes
    // in step; DBMASK is the eighth column, index 7.
    TVariant row = QueryValue(
        CfgDatabase(),
        Format("SELECT D.FILENAME,D.DBID,D.NAME,D.OBJPREFIX,D.NAME,D.SQLDIALECT,D.DBTYPE,S.DBMASK FROM {} D "
               "INNER JOIN {} S ON S.DBID=D.DBID WHERE S.SCHEMAID={} AND S.GROUPID={} AND S.{}={}",
               ConfigTableName(kCfgDatabases), ConfigTableName(kCfgSchemaDb), schemaId, groupId, keyColumn, keyValue));
    // Without a matching row the caller gets a null pointer, and name, objPrefix and the context
    // variables stay as they were.
    if (row.IsNull()) return nullptr;
    const std::vector<TVariant>& c = row.Items();
    const std::string fileName = c.at(0).AsString();
    const int32_t dbId = static_cast<int32_t>(c.at(1).AsInt64());
    const std::string dbName = c.at(2).AsString();
    const std::string prefix = c.at(3).AsString();
    // A null dialect counts as 1 and a null DBTYPE as 0, which selects the live database.
    const int64_t dialect = c.at(5).IsNull() ? 1 : c.at(5).AsInt64();
    const int64_t dbType = c.at(6).IsNull() ? 0 : c.at(6).AsInt64();
    const int32_t dbMask = c.at(7).IsNull() ? 0 : static_cast<int32_t>(c.at(7).AsInt64());

    // The variables are set before the script's file name is expanded and before the database is
    // connected.
    SetContextVariables({"SCHEMAID", "GROUPID", "DBID"}, true, {IntToStr(schemaId), IntToStr(groupId), IntToStr(dbId)});

    std::unique_ptr<TReplTargetDatabase> target;
    if (dbType != 0) {
        LogDB(0, Format("Connecting \"{}\"", dbName));
        auto script = std::make_unique<TFileLogger>();
        script->SetLogFile(ExpandVariables(fileName, nullptr, std::string()));
        script->SetAutoOpen(true);
        script->LogFlags = TLogFormatFlags();
        script->MaxLineLength = 0;
        // The dialect is forced into 1..3, so 0 becomes 1 and 5 becomes 3; the target takes over
        // the script object.
        target = std::make_unique<TReplTargetDatabase_Logger>(static_cast<int>(std::clamp<int64_t>(dialect, 1, 3)),
                                                              std::move(script));
    } else {
        auto database = std::make_unique<TReplTargetDatabase_IB>();
        // The order of these steps matters: BuildSnapshotSQL puts ObjPrefix and DBId into its text
        // and asks the database for its dialect, and OpenAppliedRecord dereferences Replicator.
        database->ObjPrefix = prefix;
        database->DBId = dbId;
        ConnectReplDatabase(*database->Database, schemaId, groupId, dbId, false, objPrefix);
        database->BuildSnapshotSQL(schemaId, groupId);
        database->Replicator = &Self();
        database->OpenAppliedRecord(schemaId, groupId, dbName);
        target = std::move(database);
    }
    // Written only once the target is complete, so a failed connection leaves the caller's name
    // unchanged.
    name = dbName;
    // Both kinds get the common fields here. For a live database this repeats three of them, but
    // DBMask is set only now, after the applied record was opened.
    target->Replicator = &Self();
    target->DBId = dbId;
    target->DBMask = dbMask;
    target->ObjPrefix = prefix;
    return target;
}

}  // namespace mirro
