// Filling RELATIONS and FIELDS of a schema group from the source database's
// metadata: one relation row per user table, field rows for primary-key,
// foreign-key and stored columns. Rows are only added or their field type
// lowered; nothing is deleted.
#include <string>
#include <vector>

#include "admin/AdminWork.h"
#include "admin/ConfigTables.h"
#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Identifiers.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"

namespace mirro {

namespace {

// Brings the configuration in line with the tables of a source database and can be run again over
// rows it wrote before. GenerateRelations checks the schema and group, connects to the source and
// lists its tables; for each table a TRelationGenerator finds or adds the relation row, then takes
// three column lists in turn. SourceNames reads inside the source's default transaction, which has
// to be started first, while the generator reads and writes the configuration database. New ids
// are the highest id in use plus one, so the order of the calls decides how fields are numbered.
std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Runs a query on the source and returns its first column, right-trimmed.
std::vector<std::string> SourceNames(TMirrovan& replicator, TIBDatabase& source, const std::string& sql) {
    TIBSQL query(&source, &source.DefaultTransaction());
    // The SQL passed in carries its names as literals and has no parameters, so it is not searched
    // for any.
    query.SetParamCheck(false);
    query.SetSQL(sql);
    replicator.SQLExecQuery(query);
    std::vector<std::string> names;
    while (!query.Eof()) {
        // System tables hold names in blank-padded CHAR columns. The names go on into SQL literals
        // and configuration rows, so the padding is cut here.
        names.push_back(TrimRight(query.Fields(0).AsString()));
        replicator.SQLNext(query);
    }
    return names;
}

// Joins the constraint to its index and the index to its segments. For a foreign key these are the
// referencing columns of this table, not those of the table referred to. DISTINCT gives a column
// used by several foreign keys once, and the order is by name, not by position in the key.
std::string KeyColumnsSql(const char* constraintType, const std::string& table) {
    return std::string(
               "SELECT DISTINCT ISG.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS RLC,RDB$INDICES ID,"
               "RDB$INDEX_SEGMENTS ISG WHERE RLC.RDB$CONSTRAINT_TYPE='") +
           constraintType +
           "' AND RLC.RDB$INDEX_NAME=ID.RDB$INDEX_NAME AND ID.RDB$INDEX_NAME=ISG.RDB$INDEX_NAME AND "
           "ID.RDB$RELATION_NAME=" +
           SqlString(table) + " ORDER BY ISG.RDB$FIELD_NAME";
}

// Works within one schema and group, fixed at construction. It keeps a reference to the
// replicator, which must outlive it.
class TRelationGenerator {
public:
    TRelationGenerator(TMirrovan& replicator, int32_t schemaId, int32_t groupId, bool withTargetNames)
        : r_(replicator),
          schemaId_(schemaId),
          groupId_(groupId),
          withTargetNames_(withTargetNames),
          relations_(replicator.ConfigTableName("RELATIONS")),
          fields_(replicator.ConfigTableName("FIELDS")) {}

    // Returns the id of the table's relation row, adding the row if there is none. A row found is
    // left as it is, its target name included.
    int32_t EnsureRelation(const std::string& table) {
        const std::string where =
            Format("R.SCHEMAID={} AND R.GROUPID={} AND R.RELATIONNAME={}", schemaId_, groupId_, SqlString(table));
        if (Count(Format("SELECT COUNT(*) FROM {} R WHERE {}", relations_, where)) == 0) {
            // MAX over no rows is NULL, which Count turns into 0, so the first relation of a group
            // gets id 1; with ids 1, 2 and 5 present the next is 6.
            const int64_t maxId =
                Count(Format("SELECT MAX(R.RELATIONID) FROM {} R WHERE R.SCHEMAID={} AND R.GROUPID={}", relations_,
                             schemaId_, groupId_));
            r_.VerboseLog(Format("New realation: \"{}\"", table));
            r_.ExecSQL(*r_.ConfigDatabase(),
                       Format("INSERT INTO {}(SCHEMAID,RELATIONID,RELATIONNAME,GROUPID,TARGETNAME) VALUES "
                              "({},{},{},{},{})",
                              relations_, schemaId_, maxId + 1, SqlString(table), groupId_, TargetName(table)));
        }
        return static_cast<int32_t>(Count(Format("SELECT R.RELATIONID FROM {} R WHERE {}", relations_, where)));
    }

    // A column already listed keeps the lower of its stored type and fieldType; a new one is added
    // with fieldType. Stored type 3 with fieldType 1 becomes 1, while stored 1 with fieldType 3
    // stays 1.
    void AddFieldRows(const std::vector<std::string>& columns, int32_t relationId, const std::string& relationName,
                      int32_t fieldType) {
        for (const std::string& column : columns) {
            const std::string where = Format("F.SCHEMAID={} AND F.GROUPID={} AND F.RELATIONID={} AND F.FIELDNAME={}",
                                             schemaId_, groupId_, relationId, SqlString(column));
            if (Count(Format("SELECT COUNT(*) FROM {} F WHERE {}", fields_, where)) != 0) {
                // The FIELDTYPE condition sits in the UPDATE itself, so the number of changed rows
                // tells whether there is anything to log.
                const int32_t changed =
                    r_.ExecSQL(*r_.ConfigDatabase(), Format("UPDATE {} F SET FIELDTYPE={} WHERE {} AND F.FIELDTYPE>{}",
                                                            fields_, fieldType, where, fieldType));
                if (changed > 0)
                    r_.VerboseLog(Format("Update field: \"{}\".\"{}\", Type: {}", relationName, column, fieldType));
                continue;
            }
            // Field ids are counted per relation, again starting at 1.
            const int64_t maxId =
                Count(Format("SELECT MAX(FIELDID) FROM {} WHERE SCHEMAID={} AND GROUPID={} AND RELATIONID={}", fields_,
                             schemaId_, groupId_, relationId));
            r_.VerboseLog(Format("New field: \"{}\".\"{}\", Type: {}", relationName, column, fieldType));
            r_.ExecSQL(*r_.ConfigDatabase(),
                       Format("INSERT INTO {}(SCHEMAID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,GROUPID,TARGETNAME) "
                              "VALUES ({},{},{},{},{},{},{})",
                              fields_, schemaId_, relationId, maxId + 1, SqlString(column), fieldType, groupId_,
                              TargetName(column)));
        }
    }

private:
    // A number from the configuration; NULL counts as 0.
    int64_t Count(const std::string& sql) { return r_.QueryValue(*r_.ConfigDatabase(), sql).AsInt64(); }
    // The result is pasted into VALUES as it stands: a quoted literal or the bare word NULL.
    std::string TargetName(const std::string& name) const { return withTargetNames_ ? SqlString(name) : "NULL"; }

    TMirrovan& r_;
    int32_t schemaId_;
    int32_t groupId_;
    bool withTargetNames_;
    std::string relations_;
    std::string fields_;
};

}  // namespace

void TMirrovan::GenerateRelations(int32_t schemaId, int32_t groupId) {
    TConfigWork work(*this);
    const int32_t sourceId = GetSourceDBId(schemaId);
    const bool history = GetSchemaType(schemaId) == kSchemaTypeRecordHistory;
    // A record history schema works in group 0 whatever the caller passed, skips the group check
    // and gets NULL target names.
    if (history) {
        groupId = 0;
    } else {
        // Group 0 is ruled out by the query, so passing it for any other schema type raises the
        // error below.
        const TVariant count = QueryValue(
            *ConfigDatabase(), Format("SELECT COUNT(*) FROM {} WHERE SCHEMAID={} AND GROUPID={} AND GROUPID<>0",
                                      ConfigTableName("SCHEMADB"), schemaId, groupId));
        if (count.AsInt64() == 0)
            RaiseMirrovanError(Format("Target group does not exist SCHEMAID:{}, GROUPID:{}", schemaId, groupId), 2);
    }

    TIBDatabase source;
    std::string prefix;
    ConnectAdminDatabase(source, sourceId, prefix);
    if (!source.Connected()) RaiseMirrovanError(Format("Database {} not defined", sourceId), 1);
    StartTransaction(source.DefaultTransaction());
    try {
        TRelationGenerator generator(*this, schemaId, groupId, !history);
        // User tables only: no system tables, views, external or temporary
        // tables, nor the replication tables (their names begin with the prefix).
        const std::vector<std::string> tables =
            SourceNames(*this, source,
                        "SELECT RL.RDB$RELATION_NAME FROM RDB$RELATIONS RL WHERE RL.RDB$SYSTEM_FLAG=0 AND NOT "
                        "(RL.RDB$RELATION_NAME STARTING WITH " +
                            SqlString(NormalizeName(source.SQLDialect(), prefix)) +
                            ") AND RL.RDB$VIEW_SOURCE IS NULL AND RL.RDB$EXTERNAL_FILE IS NULL AND "
                            "COALESCE(RL.RDB$RELATION_TYPE,0)=0");
        for (const std::string& table : tables) {
            const int32_t relationId = generator.EnsureRelation(table);
            // Key columns go first and so get the lowest ids in a new relation. With columns NAME,
            // ID (primary) and CUST (foreign), ID becomes 1, CUST 2 and NAME 3. The calls after
            // the first meet columns already listed, which the type comparison in AddFieldRows
            // settles.
            generator.AddFieldRows(SourceNames(*this, source, KeyColumnsSql("PRIMARY KEY", table)), relationId, table,
                                   kFieldTypePrimary);
            generator.AddFieldRows(SourceNames(*this, source, KeyColumnsSql("FOREIGN KEY", table)), relationId, table,
                                   kFieldTypeForeign);
            generator.AddFieldRows(
                SourceNames(*this, source,
                            "SELECT RF.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS RF INNER JOIN RDB$FIELDS F ON "
                            "RF.RDB$FIELD_SOURCE=F.RDB$FIELD_NAME WHERE RF.RDB$RELATION_NAME=" +
                                SqlString(table) + " AND F.RDB$COMPUTED_SOURCE IS NULL ORDER BY RF.RDB$FIELD_POSITION"),
                relationId, table, kFieldTypeCommon);
        }
        Commit(source.DefaultTransaction(), false);
    } catch (...) {
        // Ends the source transaction before the error goes on to the caller; work.Commit is then
        // not reached.
        Rollback(source.DefaultTransaction(), false, true);
        throw;
    }
    // Reached only when every table has been handled and the source transaction is closed.
    work.Commit();
}

}  // namespace mirro
