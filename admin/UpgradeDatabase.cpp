// Bringing the replication objects of a database from an older release to
// the current form without losing its pending log.
//
// Every step looks at the present metadata first, so an upgrade that failed
// half-way can simply be run again; commit-retaining points keep the work
// done before a failure. The version record "_VERSION" of the database's
// ENVIRONMENT table is emptied before the log data is moved and set to the
// current version only at the very end.
//
// Packed foreign keys are split with the separator of the relation's CONFIG
// row as it was before the objects were recreated.
//
// The server does not add a NOT NULL column without a value to a table that
// has rows, nor change a column's nullability later; such a column is added
// with its fill value as default (the rows present get it) and the default is
// dropped again where the current form has none.
#include <map>
#include <string>
#include <vector>

#include "admin/AdminWork.h"
#include "admin/ConfigTables.h"
#include "admin/SystemObjects.h"
#include "admin/SystemObjectsText.h"
#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ObjectKinds.h"

namespace mirro {

namespace {

constexpr int32_t kDefaultKeyLength = 255;

// System tables return object names padded with blanks; left in place, the padding would become
// part of a quoted name. Text of blanks only becomes empty.
std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// One upgrade of one connected database. Run is the only entry point and expects a started
// transaction; cache_ and separators_ carry what was learned in early steps to the later move of
// the foreign keys, so an object serves a single run.
class TDatabaseUpgrade {
public:
    TDatabaseUpgrade(TMirrovan& replicator, TIBDatabase& database, std::string prefix, int32_t dbId)
        : r_(replicator), db_(database), prefix_(std::move(prefix)), dbId_(dbId) {}

    // The order of the steps matters: columns that later queries read are added first, old
    // routines go before the columns they may use, the objects are recreated before log data moves
    // into FIELD, and the version is written once the required tables are known to exist.
    void Run() {
        if (Exists("CONFIG")) {
            AddNotNullField("CONFIG", "DISABLED", "CHAR(1)", "'N'");
            AddNotNullField("CONFIG", "SRCDBID", "INTEGER", std::to_string(dbId_));
            // Fill runs even when AddNotNullField had nothing to add, because a column that was
            // already there may be nullable and hold NULLs.
            Fill("CONFIG", "DISABLED", "'N'");
            Fill("CONFIG", "SRCDBID", std::to_string(dbId_));
            AddNotNullField("CONFIG", "REPLUSER", "VARCHAR(31)", "''");
            Fill("CONFIG", "REPLUSER", "''");
        }
        // RESEND_FLAG keeps its default, so a plain AddField is enough: the same default serves
        // the rows already present and later inserts.
        if (Exists("TRANSFER")) AddField("TRANSFER", "RESEND_FLAG", "CHAR(1) DEFAULT 'N' NOT NULL");
        CommitRetaining();
        UpgradeLogTable("LOG");
        UpgradeLogTable("MAN");
        CommitRetaining();

        // The server refuses to drop a column that a procedure or trigger still depends on. These
        // routines therefore go before ReplacePrimaryKey removes DBID and before the move drops
        // NEWFKEY.
        r_.DropObject(db_, kObjProcedure, Name("LOG2"), false);
        r_.DropObject(db_, kObjProcedure, Name("FIELD2"), false);
        r_.DropObject(db_, kObjProcedure, Name("LOG_DELETE"), false);
        r_.DropObject(db_, kObjTrigger, "TG_I_" + Name("LOG_SEQID"), false);
        // NEWFKEY in LOG marks the old form. It is dropped only after the rows of LOG have been
        // moved, so a run repeated after an earlier failure still comes through here.
        if (Has("LOG", "NEWFKEY")) DropOldTriggers();
        CommitRetaining();

        if (Exists("MAN")) {
            AddField("MAN", "DESCRIPTION", "BLOB SUB_TYPE TEXT SEGMENT SIZE 80");
            AddField("MAN", "CONFLICT", "BLOB");
            const std::string index = "I_" + Name("MAN_SEQID");
            if (r_.IndexExists(db_, index)) {
                r_.VerboseLog(Format("Drop {} \"{}\".\"{}\"", "INDEX", Name("MAN"), index));
                Exec("DROP INDEX " + Quote(index));
                CommitRetaining();
            }
        }
        ReplacePrimaryKey("CONFIG", "DBID", "SCHEMAID,GROUPID,RELATIONID");
        ReplacePrimaryKey("LOG", "DBID", "SCHEMAID,GROUPID,SEQID");
        ReplacePrimaryKey("MAN", "DBID", "SCHEMAID,GROUPID,SEQID");

        // RecreateObjects takes its schemas and groups from CONFIG, so without that table there is
        // nothing to drive it, and the table check further down decides whether the upgrade can
        // finish.
        if (Exists("CONFIG")) RecreateObjects();

        const int64_t oldValue = r_.GeneratorValue(db_, "GEN_" + Name("SEQID"), 0);
        const int64_t newValue = r_.GeneratorValue(db_, Name("GEN_SEQID"), 0);
        // The new generator is only ever raised, so that new log rows do not reuse sequence
        // numbers of pending ones. With 500 in the old and 0 in the new it is set to 500; if a
        // repeated run finds 620 in the new one, it stays at 620.
        if (newValue < oldValue) {
            r_.VerboseLog(Format("SET {} \"{}\"", "GENERATOR", Name("GEN_SEQID")));
            Exec(Format("SET GENERATOR {} TO {}", Quoted("GEN_SEQID"), oldValue));
        }
        r_.CreateObject(db_, kObjTable, Name("ENVIRONMENT"), EnvironmentTableBody());
        CommitRetaining();

        // The empty version is committed on its own, so a failure during the move cannot roll it
        // back and leave the database carrying a version that does not describe it.
        r_.SetEnvironmentValue(db_, prefix_, "", "_VERSION");
        CommitRetaining();
        // This has to follow RecreateObjects, which fills separators_ while the old CONFIG rows
        // are still there; the moved values also need the FIELD table to go into.
        MoveForeignKeysToFieldRows("LOG");
        MoveForeignKeysToFieldRows("MAN");
        CommitRetaining();

        // A database without CONFIG skipped RecreateObjects and may lack these tables. The error
        // leaves before the version is written, so the record stays empty.
        if (!Exists("LOG") || !Exists("MAN") || !Exists("FIELD"))
            RaiseMirrovanError(
                Format("Cannot finish upgrading database #{}. Exec CreateSystemObjects procedure to do it", dbId_), 1);
        r_.SetEnvironmentValue(db_, prefix_, kSystemObjectsVersion, "_VERSION");
        r_.AddCustomFields(db_, prefix_, dbId_);
    }

private:
    std::string Name(const std::string& word) const { return prefix_ + word; }
    std::string Quote(const std::string& name) const { return TMirrovan::QuoteName(db_.SQLDialect(), name); }
    std::string Quoted(const std::string& word) const { return Quote(Name(word)); }
    // System tables hold names as data, so a name is compared there as a string literal,
    // normalized for the dialect, and not as a quoted identifier.
    std::string Literal(const std::string& name) const {
        return SqlString(TMirrovan::NormalizeName(db_.SQLDialect(), name));
    }
    bool Exists(const std::string& word) { return r_.RelationExists(db_, Name(word)); }
    bool Has(const std::string& word, const std::string& field) { return r_.FieldExists(db_, Name(word), field); }
    void Exec(const std::string& sql) { r_.ExecSQL(db_, sql); }
    // Makes the work so far permanent but keeps the transaction active, so the next statement
    // needs no new start. A later rollback goes back only to the latest of these points.
    void CommitRetaining() { r_.Commit(db_.DefaultTransaction(), true); }

    // The first column of every row of a query on the database, right-trimmed.
    std::vector<std::string> Names(const std::string& sql) {
        TIBSQL query(&db_, &db_.DefaultTransaction());
        // The statements carry their values as literals; with parameter checking on, a colon
        // inside a name would be taken for a parameter.
        query.SetParamCheck(false);
        query.SetSQL(sql);
        r_.SQLExecQuery(query);
        // The whole result is collected before returning, so callers can drop the listed objects
        // without still fetching from the system tables that describe them.
        std::vector<std::string> names;
        while (!query.Eof()) {
            names.push_back(TrimRight(query.Fields(0).AsString()));
            r_.SQLNext(query);
        }
        return names;
    }

    // Does nothing when the table is missing or the column is present. The definition is appended
    // as it stands, so it must hold the type and any default and NOT NULL clause. The commit makes
    // the column usable by the statements that follow.
    void AddField(const std::string& word, const std::string& field, const std::string& definition) {
        if (!Exists(word) || Has(word, field)) return;
        r_.VerboseLog(Format("Adding field \"{}\".\"{}\"", Name(word), field));
        Exec("ALTER TABLE " + Quoted(word) + " ADD " + field + " " + definition);
        CommitRetaining();
    }

    // A NOT NULL column whose current form has no default; the rows present
    // get fill.
    void AddNotNullField(const std::string& word, const std::string& field, const std::string& type,
                         const std::string& fill) {
        if (!Exists(word) || Has(word, field)) return;
        r_.VerboseLog(Format("Adding field \"{}\".\"{}\"", Name(word), field));
        Exec("ALTER TABLE " + Quoted(word) + " ADD " + field + " " + type + " DEFAULT " + fill + " NOT NULL");
        CommitRetaining();
        Exec("ALTER TABLE " + Quoted(word) + " ALTER " + field + " DROP DEFAULT");
        CommitRetaining();
    }

    // Touches only rows where the field is NULL, so existing values survive and repeating it
    // changes nothing. The value is inserted as SQL text: callers pass 'N' with its quotes, but a
    // number bare.
    void Fill(const std::string& word, const std::string& field, const std::string& value) {
        r_.VerboseLog(Format("Updating field \"{}\".\"{}\"", Name(word), field));
        Exec(Format("UPDATE {} SET {}={} WHERE {} IS NULL", Quoted(word), field, value, field));
    }

    // Adds the columns the log tables gained and removes every UNIQUE constraint, whatever its
    // name. The primary key has another constraint type and is left to ReplacePrimaryKey. For a
    // missing table the constraint query finds no rows, so the loop does nothing.
    void UpgradeLogTable(const std::string& word) {
        if (Exists(word)) {
            AddField(word, "DBMASK_PENDING", "INTEGER DEFAULT 0 NOT NULL");
            AddField(word, "STAMP", "TIMESTAMP DEFAULT 'NOW' NOT NULL");
        }
        for (const std::string& constraint :
             Names("SELECT RDB$CONSTRAINT_NAME FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME=" +
                   Literal(Name(word)) + " AND RDB$CONSTRAINT_TYPE='UNIQUE'")) {
            r_.VerboseLog(Format("Drop {} \"{}\".\"{}\"", "CONSTRAINT", Name(word), constraint));
            Exec("ALTER TABLE " + Quoted(word) + " DROP CONSTRAINT " + Quote(constraint));
            CommitRetaining();
        }
    }

    // Takes column out of the table and its primary key. The column's presence is the sign that
    // the work is still to be done. LOG, for example, loses DBID and is then keyed by
    // SCHEMAID,GROUPID,SEQID; adding that key fails if existing rows are not unique in those
    // columns.
    void ReplacePrimaryKey(const std::string& word, const std::string& column, const std::string& keyColumns) {
        if (!Exists(word) || !Has(word, column)) return;
        const std::vector<std::string> keys = Names(
            "SELECT RDB$CONSTRAINT_NAME FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME=" + Literal(Name(word)) +
            " AND RDB$CONSTRAINT_TYPE='PRIMARY KEY'");
        if (keys.empty()) return;
        r_.VerboseLog(Format("Drop {} \"{}\".\"{}\"", "CONSTRAINT", Name(word), keys.front()));
        // The constraint must go before the column, because the server does not drop a column that
        // belongs to a key. A table has at most one primary key, so the first name found is the
        // one.
        Exec("ALTER TABLE " + Quoted(word) + " DROP CONSTRAINT " + Quote(keys.front()));
        CommitRetaining();
        r_.VerboseLog(Format("Dropping field \"{}\".\"{}\"", Name(word), column));
        Exec("ALTER TABLE " + Quoted(word) + " DROP " + column);
        CommitRetaining();
        r_.VerboseLog(Format("Add {} \"{}\".\"{}\"", "PRIMARY KEY", Name(word), keyColumns));
        Exec("ALTER TABLE " + Quoted(word) + " ADD PRIMARY KEY(" + keyColumns + ")");
        CommitRetaining();
    }

    // Removes the triggers of the old form for each relation listed in CONFIG. The rows are read
    // completely before the first drop. A schema with three relations asks for its LOG_SEQID
    // trigger three times, so DropObject has to cope with one that is already gone.
    void DropOldTriggers() {
        struct TConfigRow {
            int32_t schemaId, groupId, relationId;
            std::string relationName;
        };
        std::vector<TConfigRow> rows;
        {
            TIBSQL query(&db_, &db_.DefaultTransaction());
            query.SetParamCheck(false);
            query.SetSQL("SELECT * FROM " + Quoted("CONFIG"));
            r_.SQLExecQuery(query);
            while (!query.Eof()) {
                rows.push_back({query.FieldByName("SCHEMAID").AsInteger(), query.FieldByName("GROUPID").AsInteger(),
                                query.FieldByName("RELATIONID").AsInteger(),
                                TrimRight(query.FieldByName("RELATIONNAME").AsString())});
                r_.SQLNext(query);
            }
        }
        for (const TConfigRow& row : rows) {
            r_.DropObject(db_, kObjTrigger, Format("TG_D_{}LOG_SEQID_{}", prefix_, row.schemaId), false);
            for (const char* action : {"INSERT", "UPDATE", "DELETE"})
                DropOldRelationTriggers(action, row.schemaId, row.groupId, row.relationName, row.relationId);
        }
    }

    // Drops the trigger under the name GetTriggerName gives today, then searches the relation's
    // triggers by prefix for one whose name was built differently. The action supplies the letter:
    // INSERT with prefix RPL looks for names starting with TG_I_RPL.
    void DropOldRelationTriggers(const std::string& action, int32_t schemaId, int32_t groupId,
                                 const std::string& relationName, int32_t relationId) {
        const std::string letter = action.substr(0, 1);
        DropTriggerWithParts(r_, db_, r_.GetTriggerName(schemaId, groupId, prefix_, action, relationName, relationId));
        // An underscore is a wildcard in LIKE, and these names are full of them. Escaped, they
        // match only themselves; the ESCAPE clause below must name the same character that
        // LikeEscaped uses.
        const std::string pattern =
            LikeEscaped(TMirrovan::NormalizeName(db_.SQLDialect(), Format("TG_{}_{}", letter, prefix_)));
        const std::vector<std::string> found =
            Names("SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE RDB$RELATION_NAME=" + Literal(relationName) +
                  " AND RDB$TRIGGER_NAME LIKE " + SqlString(pattern + "%") + " ESCAPE '\\'");
        if (!found.empty()) r_.DropObject(db_, kObjTrigger, found.front(), false);
    }

    // The separators that packed the foreign keys, read before the objects
    // are recreated (which rewrites the CONFIG rows from the configuration).
    void ReadSeparators() {
        TIBSQL query(&db_, &db_.DefaultTransaction());
        query.SetParamCheck(false);
        query.SetSQL("SELECT SCHEMAID,GROUPID,RELATIONID,SEPARATOR FROM " + Quoted("CONFIG"));
        r_.SQLExecQuery(query);
        while (!query.Eof()) {
            const std::string separator = query.Fields(3).AsString();
            // Only the first byte counts. Going through unsigned char keeps it in 0 to 255: a byte
            // of 200 would be -56 as a signed char and look like the -1 that stands for no
            // separator.
            if (!query.Fields(3).IsNull() && !separator.empty())
                separators_[Format("{}_{}_{}_", query.Fields(0).AsInteger(), query.Fields(1).AsInteger(),
                                   query.Fields(2).AsInteger())] = static_cast<unsigned char>(separator[0]);
            r_.SQLNext(query);
        }
    }

    void RecreateObjects() {
        CommitRetaining();
        // Either table may still hold packed keys: if an earlier run finished LOG but not MAN, the
        // separators are needed for MAN alone.
        if (Has("LOG", "NEWFKEY") || Has("MAN", "NEWFKEY")) ReadSeparators();
        // Key length in characters of the log's key columns; a database
        // without them gets the standard length.
        int32_t keyLength = static_cast<int32_t>(
            r_.QueryValue(db_,
                          "SELECT COALESCE(F.RDB$CHARACTER_LENGTH,F.RDB$FIELD_LENGTH) FROM RDB$RELATION_FIELDS RF "
                          "INNER JOIN RDB$FIELDS F ON RF.RDB$FIELD_SOURCE=F.RDB$FIELD_NAME WHERE "
                          "RF.RDB$RELATION_NAME=" +
                              Literal(Name("LOG")) + " AND RF.RDB$FIELD_NAME='NEWPKEY'")
                .AsInt64());
        if (keyLength <= 0) keyLength = kDefaultKeyLength;
        struct TSchemaRow {
            int32_t schemaId, groupId, srcDbId;
        };
        std::vector<TSchemaRow> rows;
        {
            TIBSQL query(&db_, &db_.DefaultTransaction());
            query.SetParamCheck(false);
            // CONFIG has a row per relation; DISTINCT reduces them to one per schema, group and
            // source database.
            query.SetSQL("SELECT DISTINCT SCHEMAID,GROUPID,SRCDBID FROM " + Quoted("CONFIG"));
            r_.SQLExecQuery(query);
            while (!query.Eof()) {
                rows.push_back({query.Fields(0).AsInteger(), query.Fields(1).AsInteger(), query.Fields(2).AsInteger()});
                r_.SQLNext(query);
            }
        }
        CommitRetaining();
        for (const TSchemaRow& row : rows) {
            // A row naming another source database passes its group and this database's id;
            // otherwise both are 0. With dbId_ 5, the row (2, 1, 3) calls for schema 2, group 1,
            // database 5, while (2, 1, 5) and (2, 1, 0) call for schema 2 with zeros. Groups that
            // share a schema can thus repeat the same call.
            if (row.srcDbId != 0 && row.srcDbId != dbId_)
                r_.CreateSystemObjects(row.schemaId, keyLength, row.groupId, dbId_);
            else
                r_.CreateSystemObjects(row.schemaId, keyLength, 0, 0);
        }
    }

    // What is needed to split the packed keys of one relation: the part at position n belongs to
    // fieldIds[n], so the order of the ids matters.
    struct TKeyInfo {
        std::vector<int32_t> fieldIds;
        int separator = -1;  // character code, -1 when the relation has no CONFIG row
    };

    // Field ids come from the configuration database, the separator from the database being
    // upgraded. The result is cached per relation, including a missing separator, so a long log
    // does not repeat the queries. The returned reference stays valid because std::map does not
    // move its entries.
    const TKeyInfo& KeyInfo(int32_t schemaId, int32_t groupId, int32_t relationId) {
        const std::string key = Format("{}_{}_{}_", schemaId, groupId, relationId);
        auto it = cache_.find(key);
        if (it != cache_.end()) return it->second;
        TKeyInfo info;
        {
            TIBSQL fields(r_.ConfigDatabase(), &r_.ConfigTransaction());
            fields.SetSQL("SELECT FIELDID FROM " + r_.ConfigTableName("FIELDS") +
                          " WHERE SCHEMAID=:SchemaId AND GROUPID=:GroupId AND RELATIONID=:RelationId AND FIELDTYPE=2 "
                          "ORDER BY FIELDID");
            fields.ParamByName("SchemaId").SetAsInteger(schemaId);
            fields.ParamByName("GroupId").SetAsInteger(groupId);
            fields.ParamByName("RelationId").SetAsInteger(relationId);
            r_.SQLExecQuery(fields);
            while (!fields.Eof()) {
                info.fieldIds.push_back(fields.Fields(0).AsInteger());
                r_.SQLNext(fields);
            }
        }
        // The separator saved before the recreation wins, since the current CONFIG row may hold a
        // different one from the one that packed the pending rows.
        if (auto known = separators_.find(key); known != separators_.end()) {
            info.separator = known->second;
            return cache_.emplace(key, std::move(info)).first->second;
        }
        const TVariant separator =
            r_.QueryValue(db_, Format("SELECT SEPARATOR FROM {} WHERE SCHEMAID={} AND GROUPID={} AND RELATIONID={}",
                                      Quoted("CONFIG"), schemaId, groupId, relationId));
        if (!separator.IsNull() && !separator.AsString().empty())
            info.separator = static_cast<unsigned char>(separator.AsString()[0]);
        return cache_.emplace(key, std::move(info)).first->second;
    }

    // Turns each packed NEWFKEY into one FIELD row per non-empty part. With separator | and field
    // ids 4, 5, 6, the text A||C gives A for field 4 and C for field 6; the empty middle part
    // writes nothing but still uses up its position.
    void MoveForeignKeysToFieldRows(const std::string& word) {
        if (!Exists(word) || !Has(word, "NEWFKEY")) return;
        struct TLogRow {
            int32_t schemaId, groupId, relationId, seqId;
            std::string foreignKeys;
        };
        // All rows are held in memory first, because the loop below updates and commits the very
        // table being read.
        std::vector<TLogRow> rows;
        {
            TIBSQL query(&db_, &db_.DefaultTransaction());
            query.SetParamCheck(false);
            query.SetSQL("SELECT * FROM " + Quoted(word));
            r_.SQLExecQuery(query);
            while (!query.Eof()) {
                std::string foreignKeys = query.FieldByName("NEWFKEY").AsString();
                // NULL reads as empty text, so rows cleared by an interrupted run are passed over
                // and their FIELD rows are not inserted twice.
                if (!foreignKeys.empty())
                    rows.push_back({query.FieldByName("SCHEMAID").AsInteger(), query.FieldByName("GROUPID").AsInteger(),
                                    query.FieldByName("RELATIONID").AsInteger(), query.FieldByName("SEQID").AsInteger(),
                                    foreignKeys});
                r_.SQLNext(query);
            }
        }
        TIBSQL insert(&db_, &db_.DefaultTransaction());
        insert.SetSQL("INSERT INTO " + Quoted("FIELD") +
                      "(SCHEMAID,SEQID,MODE,FIELDID,DATATYPE,DATA) VALUES(:SchemaId,:SeqId,'N',:FieldId,'S',:Data)");
        for (const TLogRow& row : rows) {
            const TKeyInfo& info = KeyInfo(row.schemaId, row.groupId, row.relationId);
            if (info.separator < 0) {
                // Without a CONFIG row the packed values cannot be split; the
                // row keeps its key columns, and the loss is reported.
                r_.LogDB(3, Format("Foreign keys of \"{}\" SEQID {} not moved: relation {} has no \"{}\" row",
                                   Name(word), row.seqId, row.relationId, Name("CONFIG")));
                continue;
            }
            const char separator = static_cast<char>(info.separator);
            size_t at = 0;
            // The limit on at keeps substr in range. After the last part, at is one past the size
            // and the loop ends even if ids remain; a trailing separator leaves at equal to the
            // size, which yields one empty part.
            for (size_t n = 0; n < info.fieldIds.size() && at <= row.foreignKeys.size(); ++n) {
                size_t end = row.foreignKeys.find(separator, at);
                if (end == std::string::npos) end = row.foreignKeys.size();
                const std::string part = row.foreignKeys.substr(at, end - at);
                if (!part.empty()) {
                    insert.ParamByName("SchemaId").SetAsInteger(row.schemaId);
                    insert.ParamByName("SeqId").SetAsInteger(row.seqId);
                    insert.ParamByName("FieldId").SetAsInteger(info.fieldIds[n]);
                    insert.ParamByName("Data").SetAsString(part);
                    r_.SQLExecQuery(insert);
                }
                at = end + 1;
            }
            r_.VerboseLog(Format("Updating field \"{}\".\"{}\"", Name(word), "NEWFKEY"));
            Exec(Format("UPDATE {} SET NEWFKEY=NULL WHERE SEQID={}", Quoted(word), row.seqId));
            // The inserted parts and the cleared NEWFKEY are committed together, so a failure
            // cannot leave parts written while the packed text waits to be split again.
            CommitRetaining();
        }
        r_.VerboseLog(Format("Dropping field \"{}\".\"{}\"", Name(word), "NEWFKEY"));
        // Dropping the column marks this table as finished, because the check at the top then
        // returns at once. Run commits it after both tables.
        Exec("ALTER TABLE " + Quoted(word) + " DROP NEWFKEY");
    }

    // Borrowed like db_; both must outlive this object.
    TMirrovan& r_;
    TIBDatabase& db_;
    std::string prefix_;
    int32_t dbId_;
    // Filled by KeyInfo. The key joins schema, group and relation, as in 1_0_7_, and must be built
    // the same way as in separators_.
    std::map<std::string, TKeyInfo> cache_;
    std::map<std::string, int> separators_;
};

}  // namespace

// Connects to the database, runs the upgrade in its default transaction and completes the
// configuration work last, so an exception on the way never reaches that commit. A dbId of another
// database type ends silently before any connection is made.
void TMirrovan::UpgradeDatabase(int32_t dbId) {
    TConfigWork work(*this);
    if (GetDatabaseType(dbId) != kDbTypeDatabase) throw EAbortSilently();
    TIBDatabase database;
    std::string prefix;
    ConnectAdminDatabase(database, dbId, prefix);
    if (!database.Connected()) RaiseMirrovanError(Format("Database {} not defined", dbId), 1);
    StartTransaction(database.DefaultTransaction());
    try {
        TDatabaseUpgrade(*this, database, prefix, dbId).Run();
        Commit(database.DefaultTransaction(), false);
    } catch (...) {
        // Undoes only what followed the last retained commit; finished steps stay, and the next
        // run finds them done.
        Rollback(database.DefaultTransaction(), false, true);
        throw;
    }
    database.Close();
    work.Commit();
}

}  // namespace mirro
