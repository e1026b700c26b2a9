// Cloning a schema's source database over another database by backup and
// restore, optionally as an empty copy that keeps the structure and the
// replication configuration rows.
#include <string>
#include <vector>

#include "admin/AdminWork.h"
#include "admin/ClientBackup.h"
#include "admin/ConfigTables.h"
#include "admin/TempBackupFile.h"
#include "base/Format.h"
#include "db/IBBackupService.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Identifiers.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"

namespace mirro {

namespace {

// Copies every row of the replication CONFIG table of the source into the
// same table of the target; the target's copy is one transaction.
void CopyConfigRows(TMirrovan& replicator, int32_t srcId, int32_t dbId) {
    TIBDatabase source;
    TIBDatabase target;
    std::string prefix;
    replicator.ConnectAdminDatabase(source, srcId, prefix);
    replicator.ConnectAdminDatabase(target, dbId, prefix);
    if (!source.Connected()) RaiseMirrovanError(Format("Database {} not defined", srcId), 1);
    if (!target.Connected()) RaiseMirrovanError(Format("Database {} not defined", dbId), 1);
    replicator.VerboseLog(Format("Copying datata to \"{}\"", prefix + "CONFIG"));

    TIBTransaction sourceTransaction(&source);
    TIBTransaction targetTransaction(&target);
    replicator.StartTransaction(sourceTransaction);
    TIBSQL select(&source, &sourceTransaction);
    select.SetParamCheck(false);
    select.SetSQL("SELECT * FROM " + QuoteName(source.SQLDialect(), prefix + "CONFIG"));
    replicator.StartTransaction(targetTransaction);
    try {
        replicator.SQLExecQuery(select);
        std::vector<std::string> columns;
        std::string columnList, paramList;
        for (size_t i = 0; i < select.FieldCount(); ++i) {
            const std::string name = select.Fields(i).Name();
            const std::string quoted = QuoteName(target.SQLDialect(), name);
            columns.push_back(name);
            columnList += (i ? "," : "") + quoted;
            paramList += (i ? ",:" : ":") + quoted;
        }
        TIBSQL insert(&target, &targetTransaction);
        insert.SetSQL("INSERT INTO " + QuoteName(target.SQLDialect(), prefix + "CONFIG") + "(" + columnList +
                      ") VALUES (" + paramList + ")");
        insert.Prepare();
        while (!select.Eof()) {
            for (size_t i = 0; i < columns.size(); ++i) insert.Params(i).SetAsVariant(select.Fields(i).AsVariant());
            replicator.SQLExecQuery(insert);
            replicator.SQLNext(select);
        }
        replicator.Commit(targetTransaction, false);
    } catch (...) {
        replicator.Rollback(targetTransaction, false, true);
        replicator.Rollback(sourceTransaction, false, true);
        throw;
    }
    replicator.Commit(sourceTransaction, false);
}

}  // namespace

void TMirrovan::CloneDatabase(int32_t schemaId, int32_t groupId, int32_t dbId, bool empty) {
    const int32_t srcId = GetSourceDBId(schemaId);
    LogDB(0, Format("Cloning database DBId:{} for SchemaId:{},GroupId:{},DBId:{}", srcId, schemaId, groupId, dbId));
    if (GetDatabaseType(dbId) != kDbTypeDatabase) RaiseMirrovanError("\"Interbase\" type of the database required", 0);
    uint32_t options = TBackupOption::ConvertExtTables;
    if (empty) {
        const std::string databases = ConfigTableName("DATABASES");
        const TVariant count = QueryValue(
            *ConfigDatabase(),
            Format("SELECT COUNT(*) FROM {} D1 INNER JOIN {} D2 ON D1.OBJPREFIX=D2.OBJPREFIX WHERE D1.DBID={} AND "
                   "D2.DBID={}",
                   databases, databases, dbId, srcId));
        if (count.AsInt64() == 0)
            RaiseMirrovanError(
                "Cannot clone to empty database because OBJPREFIXis source and target databases are different", 0);
        options |= TBackupOption::MetadataOnly;
    }
    {
        // The backup comes through the services connection into a private
        // file of this process and goes back the same way: the whole backup
        // is taken before the target is touched, and neither server needs a
        // folder shared with the client.
        TTempBackupFile temp;
        BackupDatabaseToClientFile(*this, srcId, temp.Path(), options);
        RestoreDatabaseFromClientFile(*this, dbId, temp.Path(), TRestoreOption::Replace, 4096);
    }
    if (empty) CopyConfigRows(*this, srcId, dbId);
    DropSystemObjectsForDatabase(dbId, false);
}

}  // namespace mirro
