// Empty stored procedures with the right parameter lists for the relations
// of a group whose target is a procedure.
#include "admin/ProcSkeletons.h"

#include <memory>
#include <set>
#include <vector>

#include "admin/AdminWork.h"
#include "admin/ConfigTables.h"
#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "engine/Identifiers.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ObjectKinds.h"

namespace mirro {

namespace {

// Writes procedure skeletons into a target database, typed after the columns of the source.
// CreateStoredProcedures reads the group's procedure relations from the configuration, connects to
// source and target, and for each procedure still absent goes through the relation's fields:
// ReadSourceColumnType fetches the column's description, ProcParamTypeText turns it into a
// declaration and ProcParamName writes the name for the target's dialect. Columns whose type has
// no declaration are listed in a comment inside the body. Three databases take part: names come
// from the configuration, types from the source, and dialect and existing procedures from the
// target.
constexpr const char* kCrLf = "\r\n";

// Gives the declaration of a SHORT, LONG or INT64 column. Without scale and sub type it is a plain
// integer; otherwise sub type 2 means DECIMAL and the rest NUMERIC. The server stores the scale as
// a negative number, hence the sign change: a LONG with precision 9, scale -2 and sub type 1
// becomes NUMERIC(9,2). A precision of 0 is replaced by the default of the storage type, so an
// INT64 with scale -4 and no precision becomes NUMERIC(18,4).
std::string ExactNumberText(const TSourceColumnType& c, int32_t defaultPrecision, const char* integerWord) {
    // Both must be 0: a NUMERIC(9,0) column has scale 0 too, and only its sub type tells it from
    // an INTEGER.
    if (c.scale == 0 && c.subType == 0) return integerWord;
    const int32_t precision = c.precision > 0 ? c.precision : defaultPrecision;
    return Format("{}({},{})", c.subType == 2 ? "DECIMAL" : "NUMERIC", precision, -c.scale);
}

// The column as RDB$FIELDS describes it; false when the relation has no such
// column. Names are compared as stored.
bool ReadSourceColumnType(TMirrovan& replicator, TIBDatabase& database, const std::string& relation,
                          const std::string& field, TSourceColumnType& column) {
    const TVariant row = replicator.QueryValue(
        database,
        "SELECT T.RDB$TYPE_NAME,F.RDB$FIELD_LENGTH,F.RDB$FIELD_PRECISION,F.RDB$FIELD_SCALE,F.RDB$FIELD_SUB_TYPE,"
        "F.RDB$CHARACTER_LENGTH "
        "FROM RDB$RELATION_FIELDS RF INNER JOIN RDB$FIELDS F ON RF.RDB$FIELD_SOURCE=F.RDB$FIELD_NAME "
        "INNER JOIN RDB$TYPES T ON F.RDB$FIELD_TYPE=T.RDB$TYPE AND T.RDB$FIELD_NAME='RDB$FIELD_TYPE' "
        "WHERE RF.RDB$RELATION_NAME=" +
            SqlString(relation) + " AND RF.RDB$FIELD_NAME=" + SqlString(field));
    // No row means no such column; the caller's structure is then left untouched.
    if (row.IsNull()) return false;
    // The indexes below follow the SELECT list, so a column added to the query in the middle
    // shifts them.
    const auto& items = row.Items();
    // RDB$TYPE_NAME is blank-padded, and ProcParamTypeText compares it with whole words such as
    // "LONG", which a padded name would not equal.
    std::string typeName = items[0].AsString();
    while (!typeName.empty() && typeName.back() == ' ') typeName.pop_back();
    column.typeName = typeName;
    // Length in bytes; charLength below is the length in characters.
    column.length = static_cast<int32_t>(items[1].AsInt64());
    // Columns that are not exact numbers have no precision. The 0 this gives makes ExactNumberText
    // take its default.
    column.precision = static_cast<int32_t>(items[2].AsInt64());
    column.scale = static_cast<int32_t>(items[3].AsInt64());
    column.subType = static_cast<int32_t>(items[4].AsInt64());
    // Set for character columns. The 0 for the others makes ProcParamTypeText fall back to the
    // byte length.
    column.charLength = items[5].IsNull() ? 0 : static_cast<int32_t>(items[5].AsInt64());
    return true;
}

// Text inside a /* */ comment cannot end the comment.
std::string CommentSafe(std::string text) {
    for (size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at + 2)) text.insert(at + 1, " ");
    return text;
}

// One relation whose target is a procedure: relationName is the table looked up in the source,
// targetName the procedure to create in the target.
struct TProcRelation {
    int32_t relationId;
    std::string relationName;
    std::string targetName;
};

}  // namespace

// Returns true with a type that can stand in a parameter list, or false with the bare type name,
// which the caller shows in a comment. The type names compared are those of RDB$TYPES, where TEXT
// is CHAR, VARYING is VARCHAR, SHORT is SMALLINT, LONG is INTEGER and INT64 is BIGINT.
bool ProcParamTypeText(const TSourceColumnType& c, std::string& text) {
    const std::string& t = c.typeName;
    // A VARCHAR(10) in a four-byte character set has length 40 and charLength 10. Declaring it by
    // bytes would give VARCHAR(40), four times too long.
    const int32_t characters = c.charLength > 0 ? c.charLength : c.length;
    // The defaults 4, 9 and 18 are the digits that fit in full into 16, 32 and 64 bits. FLOAT is
    // widened to DOUBLE PRECISION, which holds each of its values exactly. A NUMERIC or DECIMAL
    // column stored as DOUBLE is declared as DOUBLE PRECISION as well, so its scale does not show
    // in the parameter. A BLOB is declared without its sub type.
    if (t == "TEXT")
        text = Format("CHAR({})", characters);
    else if (t == "VARYING")
        text = Format("VARCHAR({})", characters);
    else if (t == "SHORT")
        text = ExactNumberText(c, 4, "SMALLINT");
    else if (t == "LONG")
        text = ExactNumberText(c, 9, "INTEGER");
    else if (t == "INT64")
        text = ExactNumberText(c, 18, "BIGINT");
    else if (t == "DOUBLE" || t == "FLOAT")
        text = "DOUBLE PRECISION";
    else if (t == "DATE" || t == "TIME" || t == "TIMESTAMP" || t == "BLOB")
        text = t;
    else {
        // The name is handed back even though it cannot be used here, so that the caller can show
        // what was left out. A BOOLEAN column, for one, ends up here.
        text = t;
        return false;
    }
    return true;
}

// Looks the name up without regard to case. The set is built once, at the first call, and shared
// by later ones.
bool IsReservedWord(const std::string& name) {
    // The reserved words of the server's SQL (Firebird 3).
    static const std::set<std::string> kReserved = {"ADD",
                                                    "ADMIN",
                                                    "ALL",
                                                    "ALTER",
                                                    "AND",
                                                    "ANY",
                                                    "AS",
                                                    "AT",
                                                    "AVG",
                                                    "BEGIN",
                                                    "BETWEEN",
                                                    "BIGINT",
                                                    "BIT_LENGTH",
                                                    "BLOB",
                                                    "BOOLEAN",
                                                    "BOTH",
                                                    "BY",
                                                    "CASE",
                                                    "CAST",
                                                    "CHAR",
                                                    "CHAR_LENGTH",
                                                    "CHARACTER",
                                                    "CHARACTER_LENGTH",
                                                    "CHECK",
                                                    "CLOSE",
                                                    "COLLATE",
                                                    "COLUMN",
                                                    "COMMIT",
                                                    "CONNECT",
                                                    "CONSTRAINT",
                                                    "CORR",
                                                    "COUNT",
                                                    "COVAR_POP",
                                                    "COVAR_SAMP",
                                                    "CREATE",
                                                    "CROSS",
                                                    "CURRENT",
                                                    "CURRENT_CONNECTION",
                                                    "CURRENT_DATE",
                                                    "CURRENT_ROLE",
                                                    "CURRENT_TIME",
                                                    "CURRENT_TIMESTAMP",
                                                    "CURRENT_TRANSACTION",
                                                    "CURRENT_USER",
                                                    "CURSOR",
                                                    "DATE",
                                                    "DAY",
                                                    "DEC",
                                                    "DECIMAL",
                                                    "DECLARE",
                                                    "DEFAULT",
                                                    "DELETE",
                                                    "DELETING",
                                                    "DETERMINISTIC",
                                                    "DISCONNECT",
                                                    "DISTINCT",
                                                    "DOUBLE",
                                                    "DROP",
                                                    "ELSE",
                                                    "END",
                                                    "ESCAPE",
                                                    "EXECUTE",
                                                    "EXISTS",
                                                    "EXTERNAL",
                                                    "EXTRACT",
                                                    "FALSE",
                                                    "FETCH",
                                                    "FILTER",
                                                    "FLOAT",
                                                    "FOR",
                                                    "FOREIGN",
                                                    "FROM",
                                                    "FULL",
                                                    "FUNCTION",
                                                    "GDSCODE",
                                                    "GLOBAL",
                                                    "GRANT",
                                                    "GROUP",
                                                    "HAVING",
                                                    "HOUR",
                                                    "IN",
                                                    "INDEX",
                                                    "INNER",
                                                    "INSENSITIVE",
                                                    "INSERT",
                                                    "INSERTING",
                                                    "INT",
                                                    "INTEGER",
                                                    "INTO",
                                                    "IS",
                                                    "JOIN",
                                                    "LEADING",
                                                    "LEFT",
                                                    "LIKE",
                                                    "LOCALTIME",
                                                    "LOCALTIMESTAMP",
                                                    "LONG",
                                                    "LOWER",
                                                    "MAX",
                                                    "MERGE",
                                                    "MIN",
                                                    "MINUTE",
                                                    "MONTH",
                                                    "NATIONAL",
                                                    "NATURAL",
                                                    "NCHAR",
                                                    "NO",
                                                    "NOT",
                                                    "NULL",
                                                    "NUMERIC",
                                                    "OCTET_LENGTH",
                                                    "OF",
                                                    "OFFSET",
                                                    "ON",
                                                    "ONLY",
                                                    "OPEN",
                                                    "OR",
                                                    "ORDER",
                                                    "OUTER",
                                                    "OVER",
                                                    "PARAMETER",
                                                    "PLAN",
                                                    "POSITION",
                                                    "POST_EVENT",
                                                    "PRECISION",
                                                    "PRIMARY",
                                                    "PROCEDURE",
                                                    "RDB$DB_KEY",
                                                    "RDB$RECORD_VERSION",
                                                    "REAL",
                                                    "RECORD_VERSION",
                                                    "RECREATE",
                                                    "RECURSIVE",
                                                    "REFERENCES",
                                                    "REGR_AVGX",
                                                    "REGR_AVGY",
                                                    "REGR_COUNT",
                                                    "REGR_INTERCEPT",
                                                    "REGR_R2",
                                                    "REGR_SLOPE",
                                                    "REGR_SXX",
                                                    "REGR_SXY",
                                                    "REGR_SYY",
                                                    "RELEASE",
                                                    "RETURN",
                                                    "RETURNING_VALUES",
                                                    "RETURNS",
                                                    "REVOKE",
                                                    "RIGHT",
                                                    "ROLLBACK",
                                                    "ROW",
                                                    "ROW_COUNT",
                                                    "ROWS",
                                                    "SAVEPOINT",
                                                    "SCROLL",
                                                    "SECOND",
                                                    "SELECT",
                                                    "SENSITIVE",
                                                    "SET",
                                                    "SIMILAR",
                                                    "SMALLINT",
                                                    "SOME",
                                                    "SQLCODE",
                                                    "SQLSTATE",
                                                    "START",
                                                    "STDDEV_POP",
                                                    "STDDEV_SAMP",
                                                    "SUM",
                                                    "TABLE",
                                                    "THEN",
                                                    "TIME",
                                                    "TIMESTAMP",
                                                    "TO",
                                                    "TRAILING",
                                                    "TRIGGER",
                                                    "TRIM",
                                                    "TRUE",
                                                    "UNION",
                                                    "UNIQUE",
                                                    "UNKNOWN",
                                                    "UPDATE",
                                                    "UPDATING",
                                                    "UPPER",
                                                    "USER",
                                                    "USING",
                                                    "VALUE",
                                                    "VALUES",
                                                    "VAR_POP",
                                                    "VAR_SAMP",
                                                    "VARCHAR",
                                                    "VARIABLE",
                                                    "VARYING",
                                                    "VIEW",
                                                    "WHEN",
                                                    "WHERE",
                                                    "WHILE",
                                                    "WITH",
                                                    "YEAR"};
    // The name is put into upper case before the lookup, so an entry added to the list in lower
    // case would not be found.
    return kReserved.count(UpperCase(name)) > 0;
}

// Gives the name as it has to stand in the parameter list. A plain name that is not reserved stays
// bare, a name that is no plain identifier is quoted as it is, and a reserved word is quoted in
// upper case: in dialect 3 "Amount" stays Amount, while "date" becomes "DATE" in double quotes.
std::string ProcParamName(int dialect, const std::string& name) {
    if (!IsPlainIdentifier(name)) return QuoteName(dialect, name);
    // Tested after the plain-identifier check, so from here on the name is a plain word whose only
    // trouble is being reserved.
    if (!IsReservedWord(name)) return name;
    // In dialect 1 double quotes enclose strings, not names, so quoting cannot rescue a reserved
    // word there.
    if (dialect == 1)
        RaiseMirrovanError(Format("Parameter name \"{}\" is a reserved word, which SQL dialect 1 cannot write", name),
                           1);
    // The server folds unquoted names to upper case but keeps quoted ones as written. Upper case
    // therefore keeps the parameter the same name it would have had without quotes.
    return QuoteName(dialect, UpperCase(name));
}

// Fills in what is absent: a procedure that exists in the target is left alone, with whatever code
// it has by now. A group without enabled procedure relations leads to no DDL at all. The types
// come from the schema's source database, while dbId names the database that gets the procedures.
void TMirrovan::CreateStoredProcedures(int32_t schemaId, int32_t groupId, int32_t dbId) {
    TConfigWork work(*this);
    if (GetSchemaType(schemaId) != kSchemaTypeReplication)
        RaiseMirrovanError(Format("Schema {} is not replication type", schemaId), 1);

    // The relations are read into memory first and the block ends the query, so it is no longer
    // open while the fields query and the DDL run.
    std::vector<TProcRelation> relations;
    {
        TIBSQL query(ConfigDatabase(), &ConfigTransaction());
        // All values are already in the text, so there are no parameters to look for. The fields
        // query below leaves this setting alone because it does have one, :RelationId.
        query.SetParamCheck(false);
        // Takes relations with target type 'P' that are not disabled; the others of the group are
        // passed over without a message.
        query.SetSQL(
            Format("SELECT R.RELATIONID,R.RELATIONNAME,R.TARGETNAME FROM {} R WHERE R.SCHEMAID={} AND "
                   "R.GROUPID={} AND R.TARGETTYPE='P' AND R.DISABLED='N' ORDER BY R.RELATIONID",
                   ConfigTableName("RELATIONS"), schemaId, groupId));
        SQLExecQuery(query);
        while (!query.Eof()) {
            relations.push_back({query.Fields(0).AsInteger(), query.Fields(1).AsString(), query.Fields(2).AsString()});
            SQLNext(query);
        }
    }
    // Set up once and run again for each relation with a new RelationId. ORDER BY FIELDID fixes
    // the order of the parameters; where GenerateRelations filled an empty relation, the
    // primary-key columns come first.
    TIBSQL fields(ConfigDatabase(), &ConfigTransaction());
    fields.SetSQL(
        Format("SELECT F.FIELDNAME,F.TARGETNAME FROM {} F WHERE F.SCHEMAID={} AND F.GROUPID={} AND "
               "F.RELATIONID=:RelationId ORDER BY F.FIELDID",
               ConfigTableName("FIELDS"), schemaId, groupId));

    TIBDatabase source;
    TIBDatabase target;
    // Filled by both calls below and not used afterwards; the connect call needs somewhere to put
    // it.
    std::string prefix;
    ConnectAdminDatabase(source, GetSourceDBId(schemaId), prefix);
    ConnectAdminDatabase(target, dbId, prefix);
    // ConnectAdminDatabase can come back without a connection, so the result is tested before
    // anything is asked of the target.
    if (!target.Connected())
        RaiseMirrovanError(Format("Target database does not exist SCHEMAID:{}, DBID:{}", schemaId, dbId), 1);

    for (const TProcRelation& relation : relations) {
        // CreateObject would refuse an existing procedure as well. Testing here saves reading the
        // fields and, more importantly, keeps a column that has gone from the source from raising
        // an error for a procedure that needs no work.
        if (ProcedureExists(target, relation.targetName)) continue;
        fields.ParamByName("RelationId").SetAsInteger(relation.relationId);
        SQLExecQuery(fields);
        // Both texts start empty for each relation: params gathers the declarations, undeclarable
        // the columns that go into the comment.
        std::string params, undeclarable;
        while (!fields.Eof()) {
            const std::string fieldName = fields.Fields(0).AsString();
            const std::string targetName = fields.Fields(1).AsString();
            TSourceColumnType column;
            // The configuration may name a column that the source table does not have. That ends
            // the whole run with an error, so no procedure is created with a parameter silently
            // left out.
            if (!ReadSourceColumnType(*this, source, relation.relationName, fieldName, column))
                RaiseMirrovanError(Format("Field not found \"{}\".\"{}\"", relation.relationName, fieldName), 1);
            std::string typeText;
            // typeText is set either way: as a declaration on true, as the bare type name on
            // false.
            if (ProcParamTypeText(column, typeText)) {
                // Each entry brings its own leading comma, which works because VAR$OPER stands
                // before the first one. The name is that of the target column and is written for
                // the target's dialect, though the type was read from the source.
                params +=
                    std::string(",") + kCrLf + "  " + ProcParamName(target.SQLDialect(), targetName) + " " + typeText;
            } else {
                // The separator goes in only from the second column on, so the list neither starts
                // nor ends with a comma.
                if (!undeclarable.empty()) undeclarable += ", ";
                undeclarable += "  " + targetName + " " + typeText;
            }
            SQLNext(fields);
        }
        // The query has to be closed before the next relation can set its RelationId and execute
        // it again.
        fields.Close();
        // VAR$OPER comes first and does not depend on the fields. With fields ID (INTEGER) and
        // NAME (VARCHAR(20)) the list reads VAR$OPER CHAR(1) with its comment, then ",  ID
        // INTEGER" and ",  NAME VARCHAR(20)", each name on a new line. A relation without fields
        // gets VAR$OPER alone, which is still a valid list.
        std::string body = std::string("(") + kCrLf + "  VAR$OPER CHAR(1)" + "/* I..insert,U..update,D..delete */" +
                           params + kCrLf + ")" + kCrLf + "AS" + kCrLf + "BEGIN" + kCrLf;
        if (!undeclarable.empty()) body += "/* Undeclarable variables: " + CommentSafe(undeclarable) + " */" + kCrLf;
        // EXIT leaves the procedure at once, so until someone puts code in its place a call does
        // nothing.
        body += std::string("/* custom implementation code comes here*/") + kCrLf + "EXIT;" + kCrLf + "END";
        // CreateObject puts CREATE PROCEDURE and the quoted name in front, which is why body
        // starts with the opening bracket of the parameter list.
        CreateObject(target, kObjProcedure, relation.targetName, body);
    }
    // Reached only when the loop has gone through all relations; an error raised on the way skips
    // it.
    work.Commit();
}

}  // namespace mirro
