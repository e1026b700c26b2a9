// Synchronizing one relation into a script target: an action that walks the
// source and inserts missing rows (flag 2 without flag 4) writes the source
// rows as INSERT statements, each followed by the blob comments of its blob
// and memo contents, into the script (flag 8: the statements onto ReplLog instead);
// every other action writes nothing.
#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/IBDataSet2.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/records/ReplFieldDefs.h"
#include "engine/sync/SyncScript.h"
#include "engine/targets/ReplTargetLogger.h"

namespace mirro {

void TReplTargetDatabase_Logger::SynchronizeRelation(const TSyncRecord& sync, TIBDatabase& sourceDB,
                                                     TSyncCounters& counters) {
    const int32_t flags = sync.Action.Action;
    if ((flags & (kSyncUpdate | kSyncInsertDelete)) == 0) return;
    std::string prefix;
    if (!Replicator->CacheRelationDefs(sync.SchemaId, sync.GroupId, sync.RelationId, prefix)) return;
    TReplFieldDefs defs;
    defs.Load(prefix, Replicator->Cache, SQLDialect);
    if (defs.TargetType == 'P')
        RaiseMirrovanError(Format("Cannot synchronize to stored procedure \"{}\"", defs.RelationName), 2);
    if ((flags & kSyncWalkTarget) != 0 || (flags & kSyncInsertDelete) == 0) return;

    const int sourceDialect = sourceDB.SQLDialect();
    std::string order;
    for (const TReplFieldItem& item : defs.ItemsOf(1)) {
        if (!order.empty()) order += ",";
        order += TMirrovan::QuoteName(sourceDialect, item.FieldName);
    }
    // Without key fields the dump has no order and the rows no identity.
    if (order.empty()) RaiseMirrovanError(Format("No primary key for \"{}\"", sync.RelationName), 2);
    order = "ORDER BY " + order;
    if (!sync.Action.WhereSrc.empty()) order = "WHERE " + sync.Action.WhereSrc + " " + order;

    TIBTransaction& transaction = sourceDB.DefaultTransaction();
    if (!transaction.InTransaction()) Replicator->StartTransaction(transaction);
    TIBDataSet2 source(&sourceDB, &transaction);
    source.SetSelectSQL(
        Format("SELECT * FROM {} T {};", TMirrovan::QuoteName(sourceDialect, defs.RelationName), order));
    Replicator->DataSetOpen(source);
    while (!source.Eof() && !Replicator->StopRequested()) {
        if ((flags & kSyncLogOnly) != 0) {
            Replicator->LogRepl(0, SyncInsertScript(defs, source, SQLDialect));
        } else {
            Write(SyncInsertDump(defs, source, SQLDialect));
            ++counters.Inserted;
        }
        Replicator->DataSetNext(source);
        ++counters.Walked;
        Replicator->ProcessPendingSync();
    }
    Replicator->DataSetClose(source, false);
}

}  // namespace mirro
