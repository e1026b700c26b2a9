// Synchronizing one relation into a database target: the walked table (the
// source, or the target with action flag 4) is read row by row; for each row
// the other side's row of the same key is looked up, and missing rows are
// inserted, surplus rows deleted and differing rows updated as the action's
// flags ask (flag 8: the statements are logged on ReplLog instead).
#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBField.h"
#include "db/IBTransaction.h"
#include "engine/sync/FieldText.h"
#include "engine/IBDataSet2.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/records/ReplFieldDefs.h"
#include "engine/targets/ReplTargetIB.h"
#include "engine/ServerGuards.h"
#include "engine/sync/SyncScript.h"

namespace mirro {

namespace {

// The walked row's key: "{c}={literal}" items of the target names with the
// values of the walked row's key fields.
struct TRowKey {
    std::string Condition;  // joined with " AND "
    std::string Label;      // "{t}:" + the items joined with ","
};

// Column names are the target's in both directions, while the values come from the walked row, so
// a field is looked up by its target name only when the target is the walked side. For a table T
// with key fields A = 1 and B = 2, Condition becomes A=1 AND B=2 and Label becomes T:A=1,B=2.
TRowKey BuildRowKey(const TReplFieldDefs& defs, const TIBDataSet& walked, bool walkTarget, int targetDialect,
                    const std::string& table) {
    TRowKey key;
    std::string items;
    for (const TReplFieldItem& item : defs.ItemsOf(1)) {
        const TField& field = walked.FieldByName(walkTarget ? item.TargetFName : item.FieldName);
        const std::string text = TMirrovan::QuoteName(targetDialect, item.TargetFName) + "=" + FieldToSQLLiteral(field);
        // Both texts grow in step, so a non-empty Condition also tells that the label needs its
        // comma.
        if (!key.Condition.empty()) {
            key.Condition += " AND ";
            items += ",";
        }
        key.Condition += text;
        items += text;
    }
    key.Label = table + ":" + items;
    return key;
}

// A transaction that is already running is joined, not restarted, so work done in it earlier
// shares its commit or rollback.
void StartIdle(TMirrovan& replicator, TIBTransaction& transaction) {
    if (!transaction.InTransaction()) replicator.StartTransaction(transaction);
}

}  // namespace

// Data flows from source to target whichever side is walked. The walked dataset is opened once,
// and the other is reopened with new key parameters for each row. Writes go through the target
// dataset in its default transaction, which is committed once after the walk; the source
// transaction is neither committed nor rolled back here.
void TReplTargetDatabase_IB::SynchronizeRelation(const TSyncRecord& sync, TIBDatabase& sourceDB,
                                                 TSyncCounters& counters) {
    const int32_t flags = sync.Action.Action;
    // Flags 4 and 8 only change how the work is done, so an action of 12 (4 + 8) asks for nothing
    // and ends here, before a transaction is started.
    if ((flags & (kSyncUpdate | kSyncInsertDelete)) == 0) return;
    std::string prefix;
    if (!Replicator->CacheRelationDefs(sync.SchemaId, sync.GroupId, sync.RelationId, prefix)) return;

    const int sourceDialect = sourceDB.SQLDialect();
    const int targetDialect = GetSQLDialect();
    TReplFieldDefs defs;
    defs.Load(prefix, Replicator->Cache, targetDialect);
    if (defs.TargetType == 'P')
        RaiseMirrovanError(Format("Cannot synchronize to stored procedure \"{}\"", defs.RelationName), 2);
    // The prefix has to agree with the names bound in the row loop: target key parameters are OLD_
    // plus the target name, source key parameters the plain field name.
    defs.KeyParamConditions(sourceDialect, targetDialect, "OLD_");
    if (defs.SourceKeyCondition.empty())
        RaiseMirrovanError(Format("No primary key for \"{}\"", sync.RelationName), 2);

    const bool walkTarget = (flags & kSyncWalkTarget) != 0;
    const bool logOnly = (flags & kSyncLogOnly) != 0;
    const std::string table = TMirrovan::QuoteName(targetDialect, defs.TargetTName);
    const std::string& whereSrc = sync.Action.WhereSrc;
    const std::string& whereTgt = sync.Action.WhereTgt;

    TIBTransaction& sourceTransaction = sourceDB.DefaultTransaction();
    TIBTransaction& targetTransaction = Database->DefaultTransaction();
    StartIdle(*Replicator, sourceTransaction);
    StartIdle(*Replicator, targetTransaction);

    TIBDataSet2 source(&sourceDB, &sourceTransaction);
    TIBDataSet2 target(Database.get(), &targetTransaction);
    std::string sourceSelect = "SELECT * FROM " + TMirrovan::QuoteName(sourceDialect, defs.RelationName) + " T";
    std::string targetSelect = "SELECT * FROM " + table + " T";
    // This uses targetSelect while it is still a bare SELECT; below, the text gets a WHERE of its
    // own, and a second one would break the refresh.
    target.SetRefreshSQL(targetSelect + "\r\nWHERE " + defs.TargetKeyCondition);
    if (!defs.InsertFields.empty())
        target.SetInsertSQL("INSERT INTO " + table + "(\r\n" + defs.InsertFields + "\r\n) VALUES (\r\n" +
                            defs.InsertParams + "\r\n)");
    if (!defs.UpdateSets.empty())
        target.SetModifySQL("UPDATE " + table + " SET\r\n" + defs.UpdateSets + "\r\nWHERE " +
                            defs.TargetKeyCondition);
    target.SetDeleteSQL(Format("DELETE FROM {} WHERE {}", table, defs.TargetKeyCondition));
    // The walked side is limited by its own filter alone, the other side by the key and then its
    // filter. The parentheses keep a filter such as A=1 OR B=2 from escaping the key condition. A
    // row of the other side that exists but fails its filter is not found, and so counts as
    // missing.
    if (walkTarget) {
        if (!whereTgt.empty()) targetSelect += "\r\nWHERE " + whereTgt;
        sourceSelect += "\r\nWHERE " + defs.SourceKeyCondition;
        if (!whereSrc.empty()) sourceSelect += "\r\nAND (" + whereSrc + ")";
    } else {
        if (!whereSrc.empty()) sourceSelect += "\r\nWHERE " + whereSrc;
        targetSelect += "\r\nWHERE " + defs.TargetKeyCondition;
        if (!whereTgt.empty()) targetSelect += "\r\nAND (" + whereTgt + ")";
    }
    source.SetSelectSQL(sourceSelect);
    target.SetSelectSQL(targetSelect);

    TIBDataSet2& walked = walkTarget ? target : source;
    TIBDataSet2& other = walkTarget ? source : target;
    try {
        other.Prepare();  // its key parameters are set before each open
        Replicator->DataSetOpen(walked);
        // A stop request ends the loop normally, so the commit after it keeps the rows done so
        // far.
        while (!walked.Eof() && !Replicator->StopRequested()) {
            defs.MaskState(0);
            for (const TReplFieldItem& item : defs.ItemsOf(1)) {
                if (walkTarget)
                    other.ParamByName(item.FieldName).SetAsVariant(walked.FieldByName(item.TargetFName).AsVariant());
                else
                    other.ParamByName("OLD_" + item.TargetFName)
                        .SetAsVariant(walked.FieldByName(item.FieldName).AsVariant());
            }
            // Built before any write, because a delete moves the walked dataset on and the log
            // line must still name the deleted row.
            const TRowKey key = BuildRowKey(defs, walked, walkTarget, targetDialect, table);
            bool moved = false;  // a deleted row moves the walk on by itself
            try {
                Replicator->DataSetOpen(other);
                if (other.IsEmpty()) {
                    // The same flag means delete when the target is walked and insert when the
                    // source is, so one pass never does both.
                    if ((flags & kSyncInsertDelete) != 0 && walkTarget) {
                        if (logOnly) {
                            Replicator->LogRepl(0, Format("DELETE FROM {} WHERE {};", table, key.Condition));
                        } else {
                            // The target is the walked dataset here. moved is set only after the
                            // delete succeeds; if it raises, the loop still steps past the row and
                            // doesn't try it again.
                            target.Delete();
                            moved = true;
                            ++counters.Deleted;
                            Replicator->LogRepl(0, "D:" + key.Label);
                        }
                    } else if ((flags & kSyncInsertDelete) != 0) {
                        if (logOnly) {
                            Replicator->LogRepl(0, SyncInsertScript(defs, source, targetDialect));
                        } else {
                            target.Insert();
                            CopyChangedFields(defs, source, target, true);
                            target.Post();
                            ++counters.Inserted;
                            Replicator->LogRepl(0, "I:" + key.Label);
                        }
                    }
                } else if ((flags & kSyncUpdate) != 0 && CopyChangedFields(defs, source, target, false)) {
                    // The copy is part of the test and runs only when updates are asked for; rows
                    // for which it answers false are neither posted nor counted.
                    if (logOnly) {
                        // Log-only mode drops the values just copied into the target row, so only
                        // the script text remains.
                        target.Cancel();
                        Replicator->LogRepl(0, SyncUpdateScript(defs, source, targetDialect, key.Condition));
                    } else {
                        target.Post();
                        ++counters.Updated;
                        Replicator->LogRepl(0, "U:" + key.Label);
                    }
                }
            } catch (const EIBError& e) {
                // A database error costs only this row: the pending edit is cancelled, the error
                // counted and logged, and the walk goes on.
                target.Cancel();
                ++counters.DbErrors;
                Replicator->LogDB(3, Format("Database error \"{}\", {}", e.what(), key.Label));
                // A lost connection on either side ends the walk. This throw goes to the outer
                // handler, not to the catch below, so the error isn't counted in Errors as well.
                if (IsConnectionLost(e, Database.get()) || IsConnectionLost(e, &sourceDB)) throw;
            } catch (...) {
                target.Cancel();
                ++counters.Errors;
                throw;
            }
            // Closed for each row, so that the next key's parameters take effect with a fresh
            // open.
            Replicator->DataSetClose(other, false);
            if (!moved) Replicator->DataSetNext(walked);
            ++counters.Walked;
            Replicator->ProcessPendingSync();
        }
        Replicator->DataSetClose(walked, false);
        Replicator->Commit(targetTransaction, true);
    } catch (...) {
        // Any error that leaves the walk undoes its uncommitted target changes, including rows
        // already counted. The check skips the rollback when no transaction is active any more,
        // and the original exception is passed on.
        if (targetTransaction.InTransaction()) Replicator->Rollback(targetTransaction, true, true);
        throw;
    }
}

}  // namespace mirro
