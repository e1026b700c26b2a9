/*
 * Applies log records to a live database through its own connection and default transaction.
 * ApplyLogRecord sends each record one of four ways: into the target's log, to a stored procedure,
 * through a checked data set that looks for conflicts, or as a kept prepared statement given to
 * the sink. The checked way notes its findings in the State of the record's field items and in the
 * conflict stream, and later steps read both. Database errors are translated in one place, while
 * conflicts are raised where they are found. BuildSnapshotSQL and OpenAppliedRecord must run after
 * the connection is made and before the snapshot or applied record is used.
 */
#include "engine/targets/ReplTargetIB.h"

#include <algorithm>

#include "base/Format.h"
#include "base/Streams.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBField.h"
#include "db/IBSQL.h"
#include "db/IBStoredProc.h"
#include "db/IBTransaction.h"
#include "engine/IBDataSet2.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageValues.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/records/ReplParams.h"
#include "engine/statements/StatementSink.h"
#include "engine/targets/AppliedRecord.h"
#include "engine/targets/ChangeWork.h"
#include "engine/targets/LogValueEquals.h"
#include "engine/targets/TargetErrors.h"

namespace mirro {

namespace {

// Marks kept in a field item's State. The low byte holds the kind of conflict and 256 is a
// separate flag, so 256 | 3 = 259 means a field conflict whose target value is left alone, and 259
// & 0xFF gives 3 again.
constexpr int32_t kMarkRecordConflict = 2;
constexpr int32_t kMarkFieldConflict = 3;
constexpr int32_t kMarkLeaveValue = 256;
// Parameter names of the key values in the WHERE of kept statements.
constexpr const char* kKeyParamStem = "KEY$";

// A key with fewer parts than the relation has key fields gives empty text for the rest instead of
// reading past the end.
std::string KeyAt(const TStringOpenArray& keys, size_t i) { return i < keys.size() ? keys[i] : std::string(); }

// The INSERT of a table target's row and the UPDATE of the row where, the
// values as parameters (":" + quoted target name).
std::string InsertText(const std::string& table, const TReplFieldDefs& defs) {
    return "INSERT INTO " + table + "(\r\n" + defs.InsertFields + "\r\n) VALUES (\r\n" + defs.InsertParams + "\r\n)";
}
std::string UpdateText(const std::string& table, const TReplFieldDefs& defs, const std::string& where) {
    return "UPDATE " + table + " SET\r\n" + defs.UpdateSets + "\r\nWHERE " + where;
}

// A database error of an application (RaiseTargetError).
[[noreturn]] void RaiseApplyError(const EIBError& e, const TReplLogRecord& rec, bool relog, TIBDatabase* database) {
    RaiseTargetError(e, rec.SeqId, rec.FieldDefs.TargetTName, RecordKeyText(rec), relog, database);
}

// A logged or current value taken out of its accessor (which the record
// reuses for the next logged value).
struct TValueCopy {
    // Tells a value that was not logged (false) from one logged as null (present and isNull both
    // true); the callers treat the two differently.
    bool present = false;
    uint8_t type = 0;
    bool isNull = true;
    std::string text;
    TVariant variant;

    static TValueCopy Of(const TReplLogField* field) {
        TValueCopy v;
        if (field == nullptr) return v;
        v.present = true;
        v.type = field->GetDataType();
        v.isNull = field->GetIsNull();
        v.text = field->GetAsString();
        v.variant = field->GetAsVariant();
        return v;
    }
    // Compared by the target column's type (LogValueEquals).
    bool Equals(const TField& target) const { return LogValueEquals(Value(), target); }
    TVariant Value() const {
        if (isNull) return TVariant::Null();
        // These two types are handed on by their text, not by the variant the accessor gives.
        if (type == 15 || type == 16) return TVariant::FromString(text);
        return variant;
    }
};

// The new value of a field: the logged one; else, with a current row, the
// current value (GetRecordField raises when the row lacks the field).
TValueCopy NewValueOf(TReplLogRecord& rec, int position, bool loggedOnly) {
    // The logged value wins over the current row, which may already hold a later state of the
    // field.
    if (const TReplLogField* logged = rec.GetLogField('N', position)) return TValueCopy::Of(logged);
    if (!loggedOnly && !rec.NoRecordData()) return TValueCopy::Of(&rec.GetRecordField(position));
    // The result has present false, which callers must test before using the value.
    return TValueCopy{};
}

// Writes one conflict field entry: source name, logged value, target name,
// the target's value.
void WriteConflictEntry(TStream& stream, const TReplFieldItem& item, const TValueCopy& value, const TField& target) {
    // An entry has four parts in fixed order. A value that was not logged still gets its own
    // marker, so the parts after it keep their places.
    WriteConflictName(stream, item.FieldName);
    if (!value.present)
        WriteAbsentValue(stream);
    else
        WritePackageValue(stream, value.type, value.Value(), true);
    WriteConflictName(stream, item.TargetFName);
    WritePackageValue(stream, DataSetFieldCode(target), target.IsNull() ? TVariant::Null() : target.AsVariant(), true);
}

// Rewrites the head of the conflict record with its kind and count and leaves
// the position at the end.
void RewriteConflictHead(TStream& stream, uint8_t kind, const TBcdStamp& stamp, int32_t dbId, int count,
                         const std::string& table) {
    // The head is overwritten in place in front of the entries. Stamp, dbId and table must be
    // those of the first head, since a table name of another length would move the head's end into
    // the first entry.
    stream.SetPosition(0);
    WriteConflictHead(stream, kind, stamp, dbId, static_cast<uint16_t>(count), table);
    stream.Seek(0, TSeekOrigin::End);
}

// Quoted target names of the non-key fields whose mark has the low byte.
std::string MarkedNames(const TReplFieldDefs& defs, int dialect, int32_t mark) {
    std::string names;
    // Starts at 2 because type 1 holds the key fields, which never get a mark.
    for (int type = 2; type <= kReplFieldTypeCount; ++type)
        for (const TReplFieldItem& item : defs.ItemsOf(type))
            if ((item.State & 0xFF) == mark) {
                if (!names.empty()) names += ",";
                names += TMirrovan::QuoteName(dialect, item.TargetFName);
            }
    return names;
}

bool AnyMarked(const TReplFieldDefs& defs, int32_t mark) {
    for (int type = 2; type <= kReplFieldTypeCount; ++type)
        for (const TReplFieldItem& item : defs.ItemsOf(type))
            if ((item.State & 0xFF) == mark) return true;
    return false;
}

}  // namespace

TReplTargetDatabase_IB::TReplTargetDatabase_IB() : Database(std::make_unique<TIBDatabase>()) {}

TReplTargetDatabase_IB::~TReplTargetDatabase_IB() {
    // The kept statements, the applied record and the snapshot statement were all made on
    // Database, so they must go before it does.
    keptStatements_.clear();
    Applied.reset();
    SnapshotSQL.reset();
    Database.reset();
}

int TReplTargetDatabase_IB::GetSQLDialect() const { return Database->SQLDialect(); }

// Returns the one statement kept for this text, prepared and with all parameters null. Texts that
// differ only in values would each get their own statement, which is why callers put values into
// parameters.
TIBSQL& TReplTargetDatabase_IB::KeptStatement(const std::string& text) {
    std::unique_ptr<TIBSQL>& kept = keptStatements_[text];
    if (!kept) {
        kept = std::make_unique<TIBSQL>(Database.get(), &Database->DefaultTransaction());
        kept->SetSQL(text);
        // Blobs that fit go inside the statement's message.
        kept->SetInlineBlobs(true);
    }
    // Asked on every call, not just after creation, so a kept statement that has lost its prepared
    // state is prepared again.
    if (!kept->Prepared()) kept->Prepare();
    // Clears what the previous record left. ApplyPlainTable sets no parameter for an absent value
    // and relies on finding null there.
    for (size_t i = 0; i < kept->ParamCount(); ++i) kept->Params(i).SetNull();
    return *kept;
}

void TReplTargetDatabase_IB::BuildSnapshotSQL(int32_t schemaId, int32_t groupId) {
    SnapshotSQL = std::make_unique<TIBSQL>(Database.get(), &Database->DefaultTransaction());
    // The last condition lets the number only rise: with 120 stored, a call with 100 changes no
    // row. The number is passed twice, under two parameter names.
    SnapshotSQL->SetSQL(
        Format("UPDATE {} SET SEQID=:SEQID WHERE SCHEMAID={} AND GROUPID={} AND DBID={} AND SEQID<:SEQID2",
               TMirrovan::QuoteName(Database->SQLDialect(), ObjPrefix + "SNAPSHOT"), schemaId, groupId, DBId));
}

void TReplTargetDatabase_IB::OpenAppliedRecord(int32_t schemaId, int32_t groupId, const std::string& targetName) {
    // Needs Replicator, ObjPrefix and DBId to be set already.
    Applied = std::make_unique<TAppliedRecord>(*Replicator, *Database, ObjPrefix, schemaId, groupId, DBId);
    Applied->Open(targetName);
}

void TReplTargetDatabase_IB::ApplyLogRecord(TReplLogRecord& rec, uint16_t options, TStream& conflictStream,
                                            int32_t& count, TStatementSink& sink) {
    rec.CheckKeyParts();
    // ApplyCheckedTable takes State as the findings for this record alone, so no marks from an
    // earlier application may remain.
    rec.FieldDefs.MaskState(0);
    const TBcdStamp stamp = EncodeBcdStamp(Replicator->Now());
    // Decided once and kept, because ApplyCheckedTable may change the record's ReplType while the
    // error handler still needs to know which work was chosen.
    const TChangeWork work = ChangeWorkOf(rec, options);
    try {
        switch (work) {
            case TChangeWork::Relog:
                // The log row is queued first and its field values after it, both under the
                // record's SchemaId and SeqId.
                CallLogInsert(rec, false, std::string(), nullptr);
                InsertFieldValues(rec);
                break;
            case TChangeWork::Procedure:
                ApplyProcedure(rec);
                break;
            case TChangeWork::CheckedTable:
                ApplyCheckedTable(rec, conflictStream, stamp, (options & kReplOnlineTarget) != 0);
                break;
            case TChangeWork::PlainTable:
                ApplyPlainTable(rec, sink);
                break;
        }
    } catch (const EIBError& e) {
        // Only database errors are translated; the conflicts raised as EMirrovanError pass this
        // handler unchanged.
        RaiseApplyError(e, rec, work == TChangeWork::Relog, Database.get());
    }
    // Not reached when the work raised an error; an update with nothing to set still counts as
    // done.
    ++count;
}

void TReplTargetDatabase_IB::ApplyPlainTable(TReplLogRecord& rec, TStatementSink& sink) {
    TReplFieldDefs& defs = rec.FieldDefs;
    const int dialect = GetSQLDialect();
    const std::string table = TMirrovan::QuoteName(dialect, defs.TargetTName);
    const char action = rec.ReplType;
    // The key values of the WHERE are parameters, so that one prepared
    // statement serves every record of the relation.
    const std::string keyWhere = defs.KeyParamCondition(true, dialect, kKeyParamStem);
    std::string text;
    if (action == 'D') {
        text = Format("DELETE FROM {} WHERE {}", table, keyWhere);
    } else if (action == 'I') {
        text = InsertText(table, defs);
    } else {
        // With no columns to set there is no valid UPDATE, so the sink gets nothing and the record
        // succeeds.
        if (defs.UpdateSets.empty()) return;
        text = UpdateText(table, defs, keyWhere);
    }
    TIBSQL& statement = KeptStatement(text);
    if (action != 'D') {
        // Parameters are found by target field name. Key fields take their text from NewKey by
        // position, so for an update the new key goes into the SET part while the old key goes
        // into the WHERE.
        for (int type = 1; type <= kReplFieldTypeCount; ++type) {
            const std::vector<TReplFieldItem>& items = defs.ItemsOf(type);
            for (size_t i = 0; i < items.size(); ++i) {
                const TReplFieldItem& item = items[i];
                if (!defs.FieldApplies(type, static_cast<int>(i), action)) continue;
                if (type == 1) {
                    SetSQLParamText(statement, item.TargetFName, KeyAt(rec.NewKey, i));
                    continue;
                }
                // The pointer refers to an accessor the record reuses, so the value must be in its
                // parameter before the next field is fetched.
                const TReplLogField* value = rec.GetLogField('N', item.Index);
                if (value == nullptr && !rec.NoRecordData()) value = &rec.GetRecordField(item.Index);
                if (value != nullptr) SetSQLParamFromField(*value, statement, item.TargetFName);
            }
        }
    }
    // The old key: what the record's target key condition compares.
    if (action != 'I')
        for (size_t i = 0; i < defs.ItemsOf(1).size(); ++i)
            SetSQLParamKeyText(statement, kKeyParamStem + std::to_string(i), KeyAt(rec.OldKey, i));
    // The sink may hold the statement for later, so nothing after this point may count on the row
    // being changed already.
    sink.Execute(statement);
}

// Works in four steps: find the target row and adapt the action if allowed, compare the fields and
// collect conflicts, write the change, then raise field conflicts. Record conflicts stop the work
// before anything is written.
void TReplTargetDatabase_IB::ApplyCheckedTable(TReplLogRecord& rec, TStream& conflictStream, const TBcdStamp& stamp,
                                               bool onlineTarget) {
    TReplFieldDefs& defs = rec.FieldDefs;
    const int dialect = GetSQLDialect();
    const std::string table = TMirrovan::QuoteName(dialect, defs.TargetTName);
    TIBTransaction& transaction = Database->DefaultTransaction();
    TIBDataSet2 dataSet(Database.get(), &transaction);

    // The existence check and insert / update mangling.
    std::string where = defs.TargetKeyCondition;
    // Counts against an allowance of 2, which ends the loop. An insert turned into an update uses
    // all of it at once. An update whose key changed may first look for the row under the new key
    // (1), then become an insert (2).
    int manglings = 0;
    for (;;) {
        const char action = rec.ReplType;
        dataSet.SetSelectSQL("SELECT * FROM " + table + "\r\nWHERE " + where);
        Replicator->DataSetOpen(dataSet);
        const bool exists = !dataSet.IsEmpty();
        // An insert needs the row to be absent; an update or delete needs it to be there.
        const bool failure = action == 'I' ? exists : !exists;
        if (!failure) break;
        const std::string keyText = RecordKeyText(rec);
        std::string message;
        if (action == 'I')
            message = Format("Inserted record (#{}) does exist in target table \"{}\". PK: {}", rec.SeqId,
                             defs.TargetTName, keyText);
        else if (action == 'U')
            message = Format("Updated record (#{}) doesn't exist in target table \"{}\". PK: {}", rec.SeqId,
                             defs.TargetTName, keyText);
        else
            message = Format("Deleted record (#{}) doesn't exist in target table \"{}\". PK: {}", rec.SeqId,
                             defs.TargetTName, keyText);
        // Deletes are not adapted: a missing row is an error for them whatever the options say.
        if ((defs.Options & 2) != 0 && manglings < 2 && (action == 'I' || action == 'U')) {
            Replicator->DataSetClose(dataSet, false);
            Replicator->LogDB(3, message);
            char newAction;
            if (action == 'I') {
                newAction = 'U';
                manglings += 2;
            } else {
                // When both key conditions are the same, a second search would find nothing new,
                // so 2 is added and the update becomes an insert at once. Otherwise the first miss
                // gives 1 and the second gives 1 + 1 = 2.
                manglings += defs.TargetKeyCondition == defs.TargetNewKeyCondition ? 2 : 1;
                if (manglings == 1) {
                    newAction = 'U';
                    where = defs.TargetNewKeyCondition;
                } else {
                    newAction = 'I';
                }
            }
            Replicator->LogDB(0, Format("Mangling operation \"{}\"->\"{}\" of record (#{}), target table \"{}\". "
                                        "PK: {}",
                                        action, newAction, rec.SeqId, defs.TargetTName, keyText));
            // The change stays in the record after this method, and the next pass repeats the
            // existence check for the new action.
            rec.ReplType = newAction;
            continue;
        }
        // Kind 1 with a count of 0: the head stands alone, as no fields were compared.
        WriteConflictHead(conflictStream, 1, stamp, DBId, 0, defs.TargetTName);
        throw EMirrovanError(message, 1);
    }

    // Read again after the loop, since both the action and the key condition may have changed
    // there; the texts below must use the final ones.
    const char action = rec.ReplType;
    const std::string insertText = InsertText(table, defs);
    const std::string modifyText = defs.UpdateSets.empty() ? std::string() : UpdateText(table, defs, where);
    const std::string deleteText = Format("DELETE FROM {} WHERE {}", table, where);

    // The data set stands on the target row.
    dataSet.SetRefreshSQL(action == 'U' ? dataSet.SelectSQL() : std::string());
    // Only the text of the final action is filled in; the others are emptied.
    dataSet.SetInsertSQL(action == 'I' ? insertText : std::string());
    dataSet.SetModifySQL(action == 'U' ? modifyText : std::string());
    dataSet.SetDeleteSQL(action == 'D' ? deleteText : std::string());

    // A provisional head with kind 0 and count 0. The entries follow it, and RewriteConflictHead
    // fills in the real figures if there is a conflict.
    WriteConflictHead(conflictStream, 0, stamp, DBId, 0, defs.TargetTName);
    int conflicts = 0;
    // An insert has no target row to compare with, so it goes straight to writing.
    for (int type = 2; type <= kReplFieldTypeCount && action != 'I'; ++type) {
        for (TReplFieldItem& item : defs.ItemsOf(type)) {
            // Only fields with conflict bits are looked up in the target row.
            if (action == 'D') {
                // This 256 is a bit of the field's Options and has nothing to do with
                // kMarkLeaveValue, which lives in State.
                if ((item.Options & 256) == 0) continue;
                TField& target = dataSet.FieldByName(item.TargetFName);
                TValueCopy old = TValueCopy::Of(rec.GetLogField('O', item.Index));
                // A delete conflicts only if the old value was logged and the target now holds
                // something else.
                if (!old.present || old.Equals(target)) continue;
                WriteConflictEntry(conflictStream, item, old, target);
                ++conflicts;
                item.State = kMarkRecordConflict;
                continue;
            }
            if ((item.Options & (8 | 16 | 32)) == 0) continue;
            TField& target = dataSet.FieldByName(item.TargetFName);
            // For a record from the target's own log only logged new values are compared; the
            // current row is not consulted.
            TValueCopy value = NewValueOf(rec, item.Index, onlineTarget);
            if (!value.present) continue;
            // The target already has the new value, so the field is left out of the update and is
            // no conflict, even if the old value differs.
            if (value.Equals(target)) {
                item.State = kMarkLeaveValue;
                continue;
            }
            // The entry is written before the outcome is known; its start is kept so that
            // removeEntry can cut the stream back to it.
            const int64_t entryStart = conflictStream.Position();
            WriteConflictEntry(conflictStream, item, value, target);
            auto removeEntry = [&] {
                conflictStream.SetSize(entryStart);
                conflictStream.SetPosition(entryStart);
            };
            TValueCopy old = TValueCopy::Of(rec.GetLogField('O', item.Index));
            // Without a logged old value nobody can tell whether the target was changed. Option
            // bit 4 settles this quietly in favour of the target's value.
            if (!old.present && (item.Options & 4) != 0) {
                item.State = kMarkLeaveValue;
                removeEntry();
                continue;
            }
            // The target still holds the value the source started from. This is the normal update:
            // State stays 0 and the new value is written.
            if (old.present && old.Equals(target)) {
                removeEntry();
                continue;
            }
            // The strongest bit decides. 8 alone keeps the target's value silently, 8 + 16 = 24
            // gives a field conflict, and anything with 32, such as 56, gives a record conflict.
            const int32_t bits = item.Options & (8 | 16 | 32);
            if (bits == 8)
                item.State = kMarkLeaveValue;
            else if ((bits & 32) != 0)
                item.State = kMarkRecordConflict;
            else if ((bits & 16) != 0)
                item.State = kMarkLeaveValue | kMarkFieldConflict;
            // True for both kinds of conflict but not for 256 alone, whose low byte is 0.
            if ((item.State & 0xFF) != 0) {
                // A counted conflict shows the logged old value beside the target's, so the entry
                // with the new value is replaced; without an old value the first entry stays.
                if (old.present) {
                    removeEntry();
                    WriteConflictEntry(conflictStream, item, old, target);
                }
                ++conflicts;
            }
            // The exact comparison spares 259, whose entry must stay in the conflict record.
            if (item.State == kMarkLeaveValue) removeEntry();
        }
    }

    // Raised before the data set is changed, so one such field stops the whole record. The count
    // also includes any field conflicts found, while the message names only the fields with this
    // mark.
    if (conflicts != 0 && AnyMarked(defs, kMarkRecordConflict)) {
        RewriteConflictHead(conflictStream, 2, stamp, DBId, conflicts, defs.TargetTName);
        throw EMirrovanError(Format("Record conflict (#{}) in target table \"{}\", PK: {}:\r\n{}", rec.SeqId,
                                    defs.TargetTName, JoinAll(action == 'D' ? rec.OldKey : rec.NewKey, "|"),
                                    MarkedNames(defs, dialect, kMarkRecordConflict)),
                             1);
    }

    if (action == 'D') {
        dataSet.Delete();
    } else if (action == 'I' || !modifyText.empty()) {
        if (action == 'I')
            dataSet.Insert();
        else
            dataSet.Edit();
        // An error while setting or posting must not leave the data set in its insert or edit
        // state, so it is cancelled before the error goes on.
        try {
            for (int type = 1; type <= kReplFieldTypeCount; ++type) {
                std::vector<TReplFieldItem>& items = defs.ItemsOf(type);
                for (size_t i = 0; i < items.size(); ++i) {
                    const TReplFieldItem& item = items[i];
                    if (!defs.FieldApplies(type, static_cast<int>(i), action)) continue;
                    if (type == 1) {
                        SetFieldText(dataSet, item.TargetFName, KeyAt(rec.NewKey, i));
                        continue;
                    }
                    // Tests the flag and not the whole State, so fields with 259 are skipped as
                    // well as those with 256.
                    if ((item.State & kMarkLeaveValue) != 0) continue;
                    TValueCopy value = NewValueOf(rec, item.Index, false);
                    if (!value.present) continue;
                    dataSet.SetFieldValue(dataSet.FieldByName(item.TargetFName), value.Value());
                }
            }
            dataSet.Post();
        } catch (...) {
            dataSet.Cancel();
            throw;
        }
    }

    // Comes after the post: the fields without conflict are already written in the open
    // transaction when this is raised, and it is for the caller to keep or undo them.
    if (conflicts != 0 && AnyMarked(defs, kMarkFieldConflict)) {
        RewriteConflictHead(conflictStream, 3, stamp, DBId, conflicts, defs.TargetTName);
        throw EMirrovanError(
            Format("Field conflict (#{}) in target table \"{}\", PK: {}:\r\n{}", rec.SeqId, defs.TargetTName,
                   JoinAll(rec.NewKey, "|"), MarkedNames(defs, dialect, kMarkFieldConflict)),
            1);
    }
    // Without a conflict the provisional head is dropped, so the caller finds the stream as empty
    // as it was handed in.
    conflictStream.SetSize(0);
    conflictStream.SetPosition(0);
}

void TReplTargetDatabase_IB::ApplyProcedure(TReplLogRecord& rec) {
    TReplFieldDefs& defs = rec.FieldDefs;
    const char action = rec.ReplType;
    TIBStoredProc proc(Database.get(), &Database->DefaultTransaction());
    proc.SetStoredProcName(defs.TargetTName);
    // The statement text is cached per relation key. The first call prepares from the procedure
    // name and stores the resulting text; later calls set that text before Prepare.
    const std::string cacheKey = rec.CacheKey + "StoredProcSQL";
    const bool cached = Replicator->Cache.IndexOfKey(cacheKey) >= 0;
    if (cached) proc.SetStatementText(Replicator->Cache.GetValue(cacheKey));
    proc.Prepare();
    if (!cached) Replicator->Cache.PutValue(cacheKey, proc.StatementText());
    // Input parameters that match no field of the relation are thus passed as null.
    for (size_t i = 0; i < proc.ParamCount(); ++i) {
        const TParamType kind = proc.ParamInfo()[i].ParamType;
        if (kind == TParamType::Input || kind == TParamType::InputOutput) proc.Params(i).SetNull();
    }
    // The procedure may do without this parameter. If it has one, it receives the action letter,
    // such as "D".
    if (TIBXSQLVAR* oper = proc.FindParam("VAR$OPER")) oper->SetAsString(std::string(1, action));
    for (int type = 1; type <= kReplFieldTypeCount; ++type) {
        const std::vector<TReplFieldItem>& items = defs.ItemsOf(type);
        for (size_t i = 0; i < items.size(); ++i) {
            const TReplFieldItem& item = items[i];
            if (type == 1) {
                // A delete identifies its row by the old key. Parts the old key lacks come from
                // the new key: with one old part, the second field takes NewKey[1].
                const bool old = action == 'D' && i < rec.OldKey.size();
                SetProcParamText(proc, item.TargetFName, KeyAt(old ? rec.OldKey : rec.NewKey, i));
                continue;
            }
            TValueCopy value = NewValueOf(rec, item.Index, false);
            TIBXSQLVAR& param = proc.ParamByName(item.TargetFName);
            // The procedure cannot tell a value that was not logged from a null one; both arrive
            // as null.
            if (!value.present || value.isNull)
                param.SetNull();
            else if (value.type == 15 || value.type == 16 || param.IsBlob())
                param.SetAsString(value.text);
            else
                param.SetAsVariant(value.variant);
        }
    }
    Replicator->ExecProc(proc);
}

void TReplTargetDatabase_IB::RaiseSnapshot(int32_t seqId) {
    // A failed update of the snapshot row is only logged, so the work already done in the
    // transaction is not rejected for it. A lost connection is raised again because nothing after
    // it could succeed.
    try {
        // Prepared on first use; BuildSnapshotSQL must have made the statement before.
        if (!SnapshotSQL->Prepared()) SnapshotSQL->Prepare();
        SnapshotSQL->ParamByName("SEQID").SetAsInteger(seqId);
        SnapshotSQL->ParamByName("SEQID2").SetAsInteger(seqId);
        SnapshotSQL->ExecQuery();
        SnapshotSQL->Close();
    } catch (const EIBError& e) {
        if (IsConnectionLost(e, Database.get())) throw;
        Replicator->LogDB(3, Format("Error writing to snaphot table \"{}\"", e.what()));
    }
}

void TReplTargetDatabase_IB::QueueFailedChange(TReplLogRecord& rec, const std::string& description, TStream& conflict) {
    // The log row is inserted and then passed to CallLogDelete with the description and conflict;
    // the field values follow under the same SeqId.
    CallLogInsert(rec, true, description, &conflict);
    InsertFieldValues(rec);
}

int32_t TReplTargetDatabase_IB::CallLogInsert(TReplLogRecord& rec, bool withLogDelete, const std::string& description,
                                              TStream* conflict) {
    TIBTransaction& transaction = Database->DefaultTransaction();
    // A transaction that is already open belongs to the caller: it is neither committed nor rolled
    // back here. Only one started here is ended here, on both paths.
    const bool started = !transaction.InTransaction();
    if (started) Replicator->StartTransaction(transaction);
    try {
        TIBStoredProc proc(Database.get(), &transaction);
        proc.SetStoredProcName(ObjPrefix + "LOG_INSERT");
        proc.Prepare();
        // Key parts are joined with the record's own separator: parts 7 and A with separator |
        // become "7|A".
        const std::string separator(1, rec.Separator);
        proc.ParamByName("SCHEMAID").SetAsInteger(rec.SchemaId);
        proc.ParamByName("GROUPID").SetAsInteger(rec.GroupId);
        proc.ParamByName("SEQID").SetAsInteger(rec.SeqId);
        proc.ParamByName("RELATIONID").SetAsInteger(rec.RelationId);
        proc.ParamByName("DBMASK").SetAsInteger(DBMask);
        proc.ParamByName("REPLTYPE").SetAsString(std::string(1, rec.ReplType));
        proc.ParamByName("STAMP").SetAsDateTime(rec.Stamp);
        proc.ParamByName("OLDPKEY").SetAsString(JoinAll(rec.OldKey, separator));
        proc.ParamByName("NEWPKEY").SetAsString(JoinAll(rec.NewKey, separator));
        Replicator->ExecProc(proc);
        // Read before CallLogDelete, whose result replaces it when withLogDelete is set.
        int32_t result = proc.ParamByName("RESULT").AsInteger();
        if (withLogDelete)
            result = Replicator->CallLogDelete(*Database, ObjPrefix, rec.SchemaId, rec.SeqId, DBMask, 2, description,
                                               conflict);
        if (started) Replicator->Commit(transaction, false);
        return result;
    } catch (...) {
        // The second test covers an error that has already ended the transaction.
        if (started && transaction.InTransaction()) Replicator->Rollback(transaction, false, true);
        throw;
    }
}

// Queues each value with its own FIELD_INSERT call on one procedure object, which is prepared
// once: first the new values, then the old ones.
void TReplTargetDatabase_IB::InsertFieldValues(TReplLogRecord& rec) {
    TReplFieldDefs& defs = rec.FieldDefs;
    TIBStoredProc proc(Database.get(), &Database->DefaultTransaction());
    proc.SetStoredProcName(ObjPrefix + "FIELD_INSERT");
    proc.Prepare();
    auto call = [&](char mode, int32_t fieldId, const TReplLogField& value) {
        // Each call fills at most one of the DATA_ parameters, so the one filled by the previous
        // value must be emptied or it would be stored again with this one.
        for (size_t i = 0; i < proc.ParamCount(); ++i) {
            const TParamType kind = proc.ParamInfo()[i].ParamType;
            if (kind == TParamType::Input || kind == TParamType::InputOutput) proc.Params(i).SetNull();
        }
        proc.ParamByName("SCHEMAID").SetAsInteger(rec.SchemaId);
        proc.ParamByName("SEQID").SetAsInteger(rec.SeqId);
        proc.ParamByName("MODE").SetAsString(std::string(1, mode));
        proc.ParamByName("FIELDID").SetAsInteger(fieldId);
        const char letter = LogFieldDataLetter(value);
        proc.ParamByName("DATATYPE").SetAsString(std::string(1, letter));
        // For a null value the type letter is still sent, but every DATA_ parameter stays null.
        if (!value.GetIsNull()) {
            TIBXSQLVAR& data = proc.ParamByName(std::string("DATA_") + letter);
            std::string bytes;
            int charset = 0;
            // A logged text blob is queued as its column holds it, as the
            // target's own triggers log it.
            if (value.IsBlob())
                data.SetAsString(value.GetTextBytes(bytes, charset) ? bytes : value.GetAsString());
            else
                data.SetAsVariant(value.GetAsVariant());
        }
        Replicator->ExecProc(proc);
    };
    const int count = defs.FieldCount();
    // New values come from the log, or else from the current row if it has the field; HasField is
    // asked first because GetRecordField raises for a missing one.
    for (int i = 0; i < count; ++i) {
        const int32_t fieldId = defs.ItemAt(i).FieldId;
        if (const TReplLogField* logged = rec.GetLogField('N', i))
            call('N', fieldId, *logged);
        else if (!rec.NoRecordData() && rec.HasField(i))
            call('N', fieldId, rec.GetRecordField(i));
    }
    // Old values have no fallback: the current row says nothing about the state before the change,
    // so only logged ones are queued.
    for (int i = 0; i < count; ++i)
        if (const TReplLogField* logged = rec.GetLogField('O', i)) call('O', defs.ItemAt(i).FieldId, *logged);
}

}  // namespace mirro
