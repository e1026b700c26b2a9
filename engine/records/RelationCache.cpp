// The relation cache of the replicator (relation and field definitions read
// once per relation and run) and the positioning of a record's FIELD2 rows.
#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

// The row's MODE, upper-case, a blank when empty.
char RowMode(const TIBSQL& statement) {
    std::string mode = statement.FieldByName("MODE").AsString();
    return mode.empty() ? ' ' : mode[0];
}

// Whether the row (rowMode, rowId) lies after the target (mode, fieldId).
bool RowAfter(char rowMode, int32_t rowId, char mode, int32_t fieldId) {
    return rowMode > mode || (rowMode == mode && rowId > fieldId);
}

}  // namespace

bool TMirrovanReplication::CacheRelationDefs(int32_t schemaId, int32_t groupId, int32_t relationId,
                                             std::string& prefix) {
    prefix = Format("RD_{}_{}_{}_", schemaId, groupId, relationId);
    if (Cache.IndexOfKey(prefix + "Count") < 0) {
        TIBDatabase& database = CfgDatabase();
        TIBTransaction& transaction = ConfigTransaction();
        TIBSQL statement(&database, &transaction);
        const bool started = !transaction.InTransaction();
        if (started) StartTransaction(transaction);
        try {
            statement.SetSQL(
                "SELECT R.RELATIONNAME,R.TARGETNAME AS TARGETTNAME,R.TARGETTYPE,F.FIELDID,F.FIELDNAME,F.TARGETNAME,"
                "F.FIELDTYPE,F.TARGETNAME AS TARGETFNAME,F.OPTIONS,R.OPTIONS AS RELOPTIONS FROM " +
                ConfigTableName("RELATIONS") + " R INNER JOIN " + ConfigTableName("FIELDS") +
                " F ON R.SCHEMAID=F.SCHEMAID AND R.GROUPID=F.GROUPID AND R.RELATIONID=F.RELATIONID\r\n" +
                Format("WHERE R.SCHEMAID={} AND R.RELATIONID={} AND R.GROUPID={} ORDER BY F.FIELDID", schemaId,
                       relationId, groupId));
            SQLExecQuery(statement);
            int32_t count = 0;
            std::string relationName, targetName, targetType, relOptions;
            while (!statement.Eof()) {
                const std::string n = IntToStr(count);
                Cache.PutValue(prefix + "FieldId_" + n, statement.FieldByName("FIELDID").AsString());
                Cache.PutValue(prefix + "FieldType_" + n, statement.FieldByName("FIELDTYPE").AsString());
                Cache.PutValue(prefix + "FieldName_" + n, statement.FieldByName("FIELDNAME").AsString());
                Cache.PutValue(prefix + "TargetFName_" + n, statement.FieldByName("TARGETFNAME").AsString());
                Cache.PutValue(prefix + "Options_" + n, statement.FieldByName("OPTIONS").AsString());
                relationName = statement.FieldByName("RELATIONNAME").AsString();
                targetName = statement.FieldByName("TARGETTNAME").AsString();
                targetType = statement.FieldByName("TARGETTYPE").AsString();
                relOptions = statement.FieldByName("RELOPTIONS").AsString();
                ++count;
                SQLNext(statement);
            }
            if (count > 0) {
                Cache.PutValue(prefix + "RelationName", relationName);
                Cache.PutValue(prefix + "TargetTName", targetName);
                Cache.PutValue(prefix + "TargetType", targetType);
                Cache.PutValue(prefix + "Options", relOptions);
            }
            Cache.PutValue(prefix + "Count", IntToStr(count));
            SQLClose(statement, true);
        } catch (...) {
            // A failed read must not leave a transaction of ours behind: the
            // next statement would otherwise run in a stale snapshot.
            if (started && transaction.InTransaction()) {
                try {
                    Rollback(transaction, false, true);
                } catch (...) {
                }
            }
            throw;
        }
        if (started && transaction.InTransaction()) Rollback(transaction, false, true);
    }
    return Cache.GetValue(prefix + "Count") != "0";
}

bool TMirrovanReplication::LocateFieldData(TIBSQL& statement, char mode, int32_t fieldId) {
    const bool onRow = statement.Open() && !statement.Eof();
    // Past the last row any target may lie behind the cursor.
    if (!onRow || RowAfter(RowMode(statement), statement.FieldByName("FIELDID").AsInteger(), mode, fieldId)) {
        SQLClose(statement, true);
        SQLExecQuery(statement);
    }
    while (!statement.Eof()) {
        char rowMode = RowMode(statement);
        int32_t rowId = statement.FieldByName("FIELDID").AsInteger();
        if (rowMode == mode && rowId == fieldId) return true;  // DATA_M is read as text by the record
        if (RowAfter(rowMode, rowId, mode, fieldId)) return false;
        SQLNext(statement);
    }
    return false;
}

}  // namespace mirro
