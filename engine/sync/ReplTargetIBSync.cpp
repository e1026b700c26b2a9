// Synchronizing one relation into a database target: the walked table (the
// source, or the target with action flag 4) is read row by row; for each row
// the other side's row of the same key is found, and missing rows are
// inserted, surplus rows deleted and differing rows updated as the action's
// flags ask (flag 8: the statements are logged on ReplLog instead).
//
// When every key column of both tables is an integer column, both tables are
// read once in key order and walked side by side (a merge), so that a row's
// counterpart costs no query of its own; only a missing row that is inserted
// is looked up by its key first. Other keys (texts, dates,
// decimals, whose order the server's collation decides) are looked up row by
// row in the walked table's order.
#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBField.h"
#include "db/IBTransaction.h"
#include "engine/IBDataSet2.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"
#include "engine/records/ReplFieldDefs.h"
#include "engine/sync/FieldText.h"
#include "engine/sync/SyncScript.h"
#include "engine/targets/ReplTargetIB.h"

namespace mirro {

namespace {

// The walked row's key: "{c}={literal}" items of the target names with the
// values of the walked row's key fields.
struct TRowKey {
    std::string Condition;  // joined with " AND "
    std::string Label;      // "{t}:" + the items joined with ","
};

TRowKey BuildRowKey(const TReplFieldDefs& defs, const TIBDataSet& walked, bool walkTarget, int targetDialect,
                    const std::string& table) {
    TRowKey key;
    std::string items;
    for (const TReplFieldItem& item : defs.ItemsOf(1)) {
        const TField& field = walked.FieldByName(walkTarget ? item.TargetFName : item.FieldName);
        const std::string text = TMirrovan::QuoteName(targetDialect, item.TargetFName) + "=" + FieldToSQLLiteral(field);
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

// "ORDER BY" of the key columns (source or target names) of a select of alias T.
std::string KeyOrder(const TReplFieldDefs& defs, bool targetNames, int dialect) {
    std::string order;
    for (const TReplFieldItem& item : defs.ItemsOf(1)) {
        order += order.empty() ? "\r\nORDER BY " : ",";
        order += "T." + TMirrovan::QuoteName(dialect, targetNames ? item.TargetFName : item.FieldName);
    }
    return order;
}

bool IsIntegerKey(const TReplFieldDefs& defs, const TIBDataSet& dataSet, bool targetNames) {
    for (const TReplFieldItem& item : defs.ItemsOf(1)) {
        const TField* field = dataSet.FindField(targetNames ? item.TargetFName : item.FieldName);
        if (field == nullptr) return false;
        const TFieldType type = field->DataType();
        if (type != TFieldType::Smallint && type != TFieldType::Integer && type != TFieldType::Largeint) return false;
    }
    return true;
}

// The order of the current rows of two data sets by their integer keys:
// negative when a's key comes first.
int CompareKeys(const TReplFieldDefs& defs, const TIBDataSet& a, bool aTarget, const TIBDataSet& b, bool bTarget) {
    for (const TReplFieldItem& item : defs.ItemsOf(1)) {
        const int64_t x = a.FieldByName(aTarget ? item.TargetFName : item.FieldName).AsLargeInt();
        const int64_t y = b.FieldByName(bTarget ? item.TargetFName : item.FieldName).AsLargeInt();
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

void StartIdle(TMirrovan& replicator, TIBTransaction& transaction) {
    if (!transaction.InTransaction()) replicator.StartTransaction(transaction);
}

}  // namespace

void TReplTargetDatabase_IB::SynchronizeRelation(const TSyncRecord& sync, TIBDatabase& sourceDB,
                                                 TSyncCounters& counters) {
    const int32_t flags = sync.Action.Action;
    if ((flags & (kSyncUpdate | kSyncInsertDelete)) == 0) return;
    std::string prefix;
    if (!Replicator->CacheRelationDefs(sync.SchemaId, sync.GroupId, sync.RelationId, prefix)) return;

    const int sourceDialect = sourceDB.SQLDialect();
    const int targetDialect = GetSQLDialect();
    TReplFieldDefs defs;
    defs.Load(prefix, Replicator->Cache, targetDialect);
    if (defs.TargetType == 'P')
        RaiseMirrovanError(Format("Cannot synchronize to stored procedure \"{}\"", defs.RelationName), 2);
    defs.KeyParamConditions(sourceDialect, targetDialect, "OLD_");
    if (defs.SourceKeyCondition.empty()) RaiseMirrovanError(Format("No primary key for \"{}\"", sync.RelationName), 2);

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
    const std::string sourceTable = TMirrovan::QuoteName(sourceDialect, defs.RelationName) + " T";
    const std::string targetFrom = "SELECT * FROM " + table + " T";
    // A select of one side: every column or only the key columns, and
    // either the side's own condition (in key order for a merge) or the key
    // condition too (the row of one key).
    enum class TRows { All, Ordered, ByKey };
    auto selectOf = [&](bool targetSide, bool keysOnly, TRows rows) {
        const int dialect = targetSide ? targetDialect : sourceDialect;
        std::string columns = "*";
        if (keysOnly) {
            columns.clear();
            for (const TReplFieldItem& item : defs.ItemsOf(1))
                columns += (columns.empty() ? "T." : ",T.") +
                           TMirrovan::QuoteName(dialect, targetSide ? item.TargetFName : item.FieldName);
        }
        const std::string& own = targetSide ? whereTgt : whereSrc;
        std::string text = "SELECT " + columns + " FROM " + (targetSide ? table + " T" : sourceTable);
        if (rows == TRows::ByKey) {
            text += "\r\nWHERE " + (targetSide ? defs.TargetKeyCondition : defs.SourceKeyCondition);
            if (!own.empty()) text += "\r\nAND (" + own + ")";
            return text;
        }
        if (!own.empty()) text += "\r\nWHERE " + own;
        if (rows == TRows::Ordered) text += KeyOrder(defs, targetSide, dialect);
        return text;
    };
    const std::string insertText = defs.InsertFields.empty() ? std::string()
                                                             : "INSERT INTO " + table + "(\r\n" + defs.InsertFields +
                                                                   "\r\n) VALUES (\r\n" + defs.InsertParams + "\r\n)";
    // The writing statements of a target data set.
    auto setWrites = [&](TIBDataSet2& dataSet) {
        dataSet.SetRefreshSQL(targetFrom + "\r\nWHERE " + defs.TargetKeyCondition);
        if (!insertText.empty()) dataSet.SetInsertSQL(insertText);
        if (!defs.UpdateSets.empty())
            dataSet.SetModifySQL("UPDATE " + table + " SET\r\n" + defs.UpdateSets + "\r\nWHERE " +
                                 defs.TargetKeyCondition);
        dataSet.SetDeleteSQL(Format("DELETE FROM {} WHERE {}", table, defs.TargetKeyCondition));
    };
    setWrites(target);

    // Both tables in key order, each with its own condition, for a merge.
    source.SetSelectSQL(selectOf(false, false, TRows::Ordered));
    target.SetSelectSQL(selectOf(true, false, TRows::Ordered));
    source.Prepare();
    target.Prepare();
    const bool merge = IsIntegerKey(defs, source, false) && IsIntegerKey(defs, target, true);
    // Without updates nothing is compared: a side that is only asked whether
    // a key exists, or whose rows are only deleted, is read without its
    // other columns (no blob is read). Inserted rows take their values from
    // the walked source, and the target rows of a merge are inserted through
    // a data set of their own.
    const bool noUpdate = (flags & kSyncUpdate) == 0;
    const bool sourceKeysOnly = noUpdate && walkTarget;
    const bool targetKeysOnly = noUpdate && (walkTarget || merge);
    if (merge) {
        if (sourceKeysOnly) source.SetSelectSQL(selectOf(false, true, TRows::Ordered));
        if (targetKeysOnly) target.SetSelectSQL(selectOf(true, true, TRows::Ordered));
    } else {
        // The walked table in its own order; the other side by key.
        source.SetSelectSQL(selectOf(false, sourceKeysOnly, walkTarget ? TRows::ByKey : TRows::All));
        target.SetSelectSQL(selectOf(true, targetKeysOnly, walkTarget ? TRows::All : TRows::ByKey));
    }
    // The target row a missing row is inserted into during a merge: looked
    // up by its key first, as the other side of a row by row walk is.
    TIBDataSet2 inserter(Database.get(), &targetTransaction);
    setWrites(inserter);
    inserter.SetSelectSQL(selectOf(true, false, TRows::ByKey));

    TIBDataSet2& walked = walkTarget ? target : source;
    TIBDataSet2& other = walkTarget ? source : target;
    try {
        if (merge) {
            Replicator->DataSetOpen(other);
        } else {
            other.Prepare();  // its key parameters are set before each open
        }
        Replicator->DataSetOpen(walked);
        while (!walked.Eof() && !Replicator->StopRequested()) {
            defs.MaskState(0);
            const TRowKey key = BuildRowKey(defs, walked, walkTarget, targetDialect, table);
            bool moved = false;  // a deleted row moves the walk on by itself
            TIBDataSet2* insertInto = &target;
            try {
                bool found;
                if (merge) {
                    while (!other.Eof() && CompareKeys(defs, other, !walkTarget, walked, walkTarget) < 0)
                        Replicator->DataSetNext(other);
                    found = !other.Eof() && CompareKeys(defs, other, !walkTarget, walked, walkTarget) == 0;
                } else {
                    for (const TReplFieldItem& item : defs.ItemsOf(1)) {
                        if (walkTarget)
                            other.ParamByName(item.FieldName)
                                .SetAsVariant(walked.FieldByName(item.TargetFName).AsVariant());
                        else
                            other.ParamByName("OLD_" + item.TargetFName)
                                .SetAsVariant(walked.FieldByName(item.FieldName).AsVariant());
                    }
                    Replicator->DataSetOpen(other);
                    found = !other.IsEmpty();
                }
                if (!found) {
                    if ((flags & kSyncInsertDelete) != 0 && walkTarget) {
                        if (logOnly) {
                            Replicator->LogRepl(0, Format("DELETE FROM {} WHERE {};", table, key.Condition));
                        } else {
                            target.Delete();
                            moved = true;
                            ++counters.Deleted;
                            Replicator->LogRepl(0, "D:" + key.Label);
                        }
                    } else if ((flags & kSyncInsertDelete) != 0) {
                        if (logOnly) {
                            Replicator->LogRepl(0, SyncInsertScript(defs, source, targetDialect));
                        } else {
                            if (merge) {
                                for (const TReplFieldItem& item : defs.ItemsOf(1))
                                    inserter.ParamByName("OLD_" + item.TargetFName)
                                        .SetAsVariant(walked.FieldByName(item.FieldName).AsVariant());
                                Replicator->DataSetOpen(inserter);
                                insertInto = &inserter;
                            }
                            insertInto->Insert();
                            CopyChangedFields(defs, source, *insertInto, true);
                            insertInto->Post();
                            if (merge) Replicator->DataSetClose(inserter, false);
                            ++counters.Inserted;
                            Replicator->LogRepl(0, "I:" + key.Label);
                        }
                    }
                } else if ((flags & kSyncUpdate) != 0 && CopyChangedFields(defs, source, target, false)) {
                    if (logOnly) {
                        target.Cancel();
                        Replicator->LogRepl(0, SyncUpdateScript(defs, source, targetDialect, key.Condition));
                    } else {
                        target.Post();
                        ++counters.Updated;
                        Replicator->LogRepl(0, "U:" + key.Label);
                    }
                }
            } catch (const EIBError& e) {
                target.Cancel();
                insertInto->Cancel();
                if (merge && inserter.Active()) Replicator->DataSetClose(inserter, true);
                ++counters.DbErrors;
                Replicator->LogDB(3, Format("Database error \"{}\", {}", e.what(), key.Label));
                if (IsConnectionLost(e, Database.get()) || IsConnectionLost(e, &sourceDB)) throw;
            } catch (...) {
                target.Cancel();
                insertInto->Cancel();
                ++counters.Errors;
                throw;
            }
            if (!merge) Replicator->DataSetClose(other, false);
            if (!moved) Replicator->DataSetNext(walked);
            ++counters.Walked;
            Replicator->ProcessPendingSync();
        }
        if (merge) Replicator->DataSetClose(other, false);
        Replicator->DataSetClose(walked, false);
        Replicator->Commit(targetTransaction, true);
    } catch (...) {
        if (targetTransaction.InTransaction()) Replicator->Rollback(targetTransaction, true, true);
        throw;
    }
}

}  // namespace mirro
