// TMirrovan::CleanSystemData (what a source still holds for a target or a
// whole group) and TMirrovan::AddCustomFields (user-defined columns of the
// replication tables).
#include <memory>

#include "admin/AdminWork.h"
#include "admin/SystemObjects.h"
#include "admin/SystemObjectsText.h"
#include "base/Format.h"
#include "base/StrUtils.h"
#include "base/StringList.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"

namespace mirro {

namespace {

// Cuts the text up to the next "|" (all of it without one) and returns it trimmed.
std::string CutCustomFieldPart(std::string& text) {
    const size_t bar = text.find('|');
    std::string part = bar == std::string::npos ? text : text.substr(0, bar);
    // Keeps the rest for the next call. After the last part the text is empty, so a line with too
    // few bars yields empty parts, which AddCustomFields rejects.
    text = bar == std::string::npos ? std::string() : text.substr(bar + 1);
    return Trim(part);
}

// A type text is one column type: no ";" and no "," outside parentheses, so
// that it cannot add a second action to the ALTER TABLE statement.
bool IsSingleColumnType(const std::string& type) {
    // Depth counts open parentheses. NUMERIC(15,2) passes because its comma is met at depth 1;
    // "INTEGER, DROP X" fails because its comma is met at depth 0.
    int depth = 0;
    for (char c : type) {
        if (c == ';') return false;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // Checked at each character, because a text such as ")(" would otherwise end at depth 0
        // and pass.
        if (depth < 0) return false;
        if (c == ',' && depth == 0) return false;
    }
    return depth == 0;
}

struct TLogRow {
    int32_t seqId, mask, pending;
};

}  // namespace

// With a dbId, the LOG and MAN rows that concern this target are handed one by one to the delete
// procedures together with its mask; with dbId 0 the rows of the whole group are deleted directly.
// TRANSFER rows follow in both cases. All of it runs in one transaction on the source, so a
// failure leaves the source unchanged.
void TMirrovan::CleanSystemData(int32_t schemaId, int32_t groupId, int32_t dbId) {
    TConfigTransactionScope scope(*this);
    const int32_t sourceDbId = GetSourceDBId(schemaId);
    auto source = std::make_unique<TIBDatabase>();
    std::string prefix;
    ConnectReplDatabase(*source, schemaId, 0, sourceDbId, false, prefix);
    if (!source->Connected()) RaiseMirrovanError(Format("Database {} not defined", sourceDbId), 1);
    const TObjectNames names(prefix, source->SQLDialect());

    TIBTransaction& transaction = source->DefaultTransaction();
    StartTransaction(transaction);
    try {
        const int32_t mask = GetDBMask(schemaId, groupId, dbId);
        if (dbId != 0) {
            // A missing row would give every bit and clear every target.
            if (mask == -1)
                RaiseMirrovanError(Format("Database {} is no target of schema {}, group {}", dbId, schemaId, groupId),
                                   1);
            // Reads the whole result into memory and lets the query go before the caller starts
            // deleting from the same table.
            auto readRows = [&](const char* word) {
                std::vector<TLogRow> rows;
                TIBSQL q(source.get(), &transaction);
                q.SetSQL(
                    Format("SELECT * FROM {} WHERE SCHEMAID={} AND GROUPID={}", names.Quoted(word), schemaId, groupId));
                SQLExecQuery(q);
                while (!q.Eof()) {
                    // The column is optional in the result. Without it pending is 0, which shares
                    // no bit with a mask and so never selects a row.
                    TIBXSQLVAR* pending = q.FindField("DBMASK_PENDING");
                    rows.push_back({q.FieldByName("SEQID").AsInteger(), q.FieldByName("DBMASK").AsInteger(),
                                    pending ? pending->AsInteger() : 0});
                    SQLNext(q);
                }
                return rows;
            };
            // With mask 4, a row with DBMASK 6 is selected because they share bit 4; a row with
            // DBMASK 2 is selected only if bit 4 is set in its pending mask.
            for (const TLogRow& row : readRows("LOG"))
                if ((mask & row.mask) != 0 || (mask & row.pending) != 0)
                    CallLogDelete(*source, prefix, schemaId, row.seqId, mask, 0, "", nullptr);
            for (const TLogRow& row : readRows("MAN"))
                if ((mask & row.mask) != 0) CallManDelete(*source, prefix, schemaId, row.seqId, mask, 0);
        } else {
            // No mask is needed here: the rows go whichever targets they still name.
            for (const char* word : {"LOG", "MAN"})
                ExecSQL(
                    *source,
                    Format("DELETE FROM {} WHERE SCHEMAID={} AND GROUPID={}", names.Quoted(word), schemaId, groupId),
                    &transaction);
        }
        // The OR makes one statement serve both cases: dbId 7 gives "DBID=7 OR 7=0", which matches
        // that target alone, while dbId 0 gives "0=0", which matches the whole group.
        ExecSQL(*source,
                Format("DELETE FROM {0} WHERE SCHEMAID={1} AND GROUPID={2} AND (DBID={3} OR {3}=0)",
                       names.Quoted("TRANSFER"), schemaId, groupId, dbId),
                &transaction);
        Commit(transaction, false);
    } catch (...) {
        try {
            Rollback(transaction, false, true);
        } catch (...) {
        }
        // A second error from the rollback is dropped above, so the caller sees the one that
        // caused it.
        throw;
    }
    source->Close();
    // Reached only after the source's changes are committed; an earlier exception leaves the scope
    // uncommitted.
    scope.Commit();
}

// Each line of CUSTOMFIELDS has the form word|column|type, and the table is objPrefix plus word. A
// line that cannot be used is logged and skipped, so that one bad definition does not hold up the
// others.
void TMirrovan::AddCustomFields(TIBDatabase& database, const std::string& objPrefix, int32_t dbId) {
    TVariant value = QueryValue(
        CfgDatabase(), Format("SELECT CUSTOMFIELDS FROM {} WHERE DBID={};", ConfigTableName("DATABASES"), dbId));
    if (value.IsNull()) return;
    TStringList lines;
    lines.SetText(value.AsString());
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string stored = lines[i];
        std::string line = Trim(stored);
        // Blank lines and lines starting with "#", "/" or ";" are passed over without a log entry.
        if (line.empty() || line[0] == '#' || line[0] == '/' || line[0] == ';') continue;
        const std::string word = CutCustomFieldPart(line);
        const std::string column = CutCustomFieldPart(line);
        const std::string type = CutCustomFieldPart(line);
        if (word.empty() || column.empty() || type.empty() || !IsSingleColumnType(type)) {
            LogDB(3, Format("Bad custom field definition \"{}\"", stored));
            continue;
        }
        const std::string table = objPrefix + word;
        if (!RelationExists(database, table)) {
            LogDB(3, Format("Custom field relation does not exist \"{}\"", table));
            continue;
        }
        // Makes a repeated run over the same definitions possible. Only the name is compared, so a
        // changed type does not alter an existing column.
        if (FieldExists(database, table, column)) continue;
        VerboseLog(Format("Adding field \"{}\".\"{}\"", table, column));
        // Both names are quoted as identifiers, but the type goes in as plain SQL, which is why
        // its form is checked above.
        ExecSQL(database, Format("ALTER TABLE {} ADD {} {};", QuoteName(database.SQLDialect(), table),
                                 QuoteName(database.SQLDialect(), column), type));
    }
}

}  // namespace mirro
