// Object tests and DDL helpers of the replicator: whether a column, procedure,
// trigger, index, role, external function or generator exists, whether other
// objects depend on one, creating and dropping objects by kind, and the type
// of a column.
#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "engine/EngineText.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ObjectKinds.h"

namespace mirro {

namespace {

// A name as an SQL string literal's content: normalized for the database's
// dialect, single quotes doubled.
std::string NameLiteral(const TIBDatabase& database, const std::string& name) {
    // Normalizing comes first, so that it sees the name itself and not the doubled quotes.
    return EscapeSQLQuotes(TMirrovan::NormalizeName(database.SQLDialect(), name));
}

// Escapes the LIKE wildcards "_" and "%" (and the escape character "@").
std::string EscapeLike(const std::string& text) {
    std::string out;
    for (char c : text) {
        // "A_B" becomes "A@_B", which LIKE ... ESCAPE '@' matches as a plain underscore. The
        // escape character is escaped too, or an "@" in a name would act on the character after
        // it.
        if (c == '@' || c == '_' || c == '%') out += '@';
        out += c;
    }
    return out;
}

// Must run before a kind is used as an index into kObjectKindWords, as CreateObject and DropObject
// do.
void CheckObjectKind(int kind) {
    if (!IsValidObjectKind(kind)) RaiseMirrovanError(Format("Invalid object kind {}", kind), 1);
}

}  // namespace

// Both names go through NameLiteral, so callers may pass them as they would write them in the
// database's dialect. The other tests below do the same.
bool TMirrovan::FieldExists(TIBDatabase& database, const std::string& relation, const std::string& field) {
    return CountAbove0(database, Format("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME='{}' AND "
                                        "RDB$FIELD_NAME='{}'",
                                        NameLiteral(database, relation), NameLiteral(database, field)));
}

bool TMirrovan::ProcedureExists(TIBDatabase& database, const std::string& name) {
    return CountAbove0(database, Format("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME='{}'",
                                        NameLiteral(database, name)));
}

bool TMirrovan::TriggerExists(TIBDatabase& database, const std::string& name) {
    return CountAbove0(
        database, Format("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME='{}'", NameLiteral(database, name)));
}

bool TMirrovan::IndexExists(TIBDatabase& database, const std::string& name) {
    return CountAbove0(
        database, Format("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME='{}'", NameLiteral(database, name)));
}

bool TMirrovan::RoleExists(TIBDatabase& database, const std::string& name) {
    return CountAbove0(database,
                       Format("SELECT COUNT(*) FROM RDB$ROLES WHERE RDB$ROLE_NAME='{}'", NameLiteral(database, name)));
}

bool TMirrovan::FunctionExists(TIBDatabase& database, const std::string& name) {
    return CountAbove0(database, Format("SELECT COUNT(*) FROM RDB$FUNCTIONS WHERE RDB$FUNCTION_NAME='{}'",
                                        NameLiteral(database, name)));
}

bool TMirrovan::HasDependents(TIBDatabase& database, const std::string& name) {
    // A table's own triggers ("TG_" + one character + "_" + the name + "_" ...)
    // go with the table and do not count.
    const std::string literal = NameLiteral(database, name);
    // Two layers of escaping, LIKE first and quotes second. For a table T_1 the pattern reads
    // TG@__@_T@_1@_%: "TG_", any one character, "_T_1_", then anything. The equality test uses the
    // literal without LIKE escapes. The exclusion holds only where a trigger (type 2) depends on a
    // table (type 0).
    const std::string pattern = EscapeSQLQuotes(EscapeLike(TMirrovan::NormalizeName(database.SQLDialect(), name)));
    return CountAbove0(database, Format("SELECT COUNT(*) FROM RDB$DEPENDENCIES WHERE RDB$DEPENDED_ON_NAME='{}' AND "
                                        "NOT (RDB$DEPENDENT_NAME LIKE 'TG@__@_{}@_%' ESCAPE '@' AND "
                                        "RDB$DEPENDENT_TYPE=2 AND RDB$DEPENDED_ON_TYPE=0)",
                                        literal, pattern));
}

bool TMirrovan::ObjectExists(TIBDatabase& database, int kind, const std::string& name) {
    switch (kind) {
        case kObjTable:
            return RelationExists(database, name);
        case kObjProcedure:
            return ProcedureExists(database, name);
        case kObjTrigger:
            return TriggerExists(database, name);
        case kObjExternalFunction:
            return FunctionExists(database, name);
        case kObjGenerator:
            return GeneratorExists(database, name);
        case kObjRole:
            return RoleExists(database, name);
        default:
            // For a kind without a case above, CreateObject goes on to its DDL and DropObject
            // returns without doing anything.
            return false;
    }
}

// Returns true only if the object was created now; CreateConfigDatabase uses this to write the
// version into a new environment table. An existing object is not compared with body, so a
// different definition goes unnoticed here. The body is appended to the statement as it is.
bool TMirrovan::CreateObject(TIBDatabase& database, int kind, const std::string& name, const std::string& body) {
    CheckObjectKind(kind);
    if (ObjectExists(database, kind, name)) return false;
    const char* word = kObjectKindWords[static_cast<size_t>(kind)];
    VerboseLog(Format("Creating {} \"{}\"", word, name));
    ExecSQL(database, Format("{} {} {} {}", kind == kObjExternalFunction ? "DECLARE" : "CREATE", word,
                             QuoteName(database.SQLDialect(), name), body));
    return true;
}

// Returns quietly both when the object is absent and when something depends on it; only the second
// case is logged as such, so a caller that must know has to test again with ObjectExists.
void TMirrovan::DropObject(TIBDatabase& database, int kind, const std::string& name, bool reconnect) {
    CheckObjectKind(kind);
    if (!ObjectExists(database, kind, name)) return;
    const char* word = kObjectKindWords[static_cast<size_t>(kind)];
    VerboseLog(Format("Dropping {} \"{}\"", word, name));
    // Statements and transactions open on this connection do not survive the reconnect, so the
    // caller must be done with them.
    if (reconnect) {
        database.Close();
        database.Open();
    }
    if (HasDependents(database, name)) {
        VerboseLog(Format("An object is depending on \"{}\"", name));
        return;
    }
    ExecSQL(database, Format("DROP {} {}", word, QuoteName(database.SQLDialect(), name)));
}

// Names have to be given as the system tables store them, since only quotes are escaped here. When
// the column is not found the result is false and the three output arguments keep their values.
bool TMirrovan::GetFieldType(TIBDatabase& database, const std::string& relation, const std::string& field,
                             std::string& typeName, int32_t& length, int32_t& subType) {
    TVariant row = QueryValue(
        database, Format("SELECT T.RDB$TYPE_NAME,F.RDB$FIELD_LENGTH,F.RDB$FIELD_SUB_TYPE FROM RDB$RELATION_FIELDS RF "
                         "INNER JOIN RDB$FIELDS F INNER JOIN RDB$TYPES T ON F.RDB$FIELD_TYPE=T.RDB$TYPE AND "
                         "T.RDB$FIELD_NAME='RDB$FIELD_TYPE' ON RF.RDB$FIELD_SOURCE=F.RDB$FIELD_NAME "
                         "WHERE RF.RDB$RELATION_NAME='{}' AND RF.RDB$FIELD_NAME='{}'",
                         EscapeSQLQuotes(relation), EscapeSQLQuotes(field)));
    if (row.IsNull()) return false;
    // The items follow the order of the SELECT list: type name, length, sub type.
    const auto& columns = row.Items();
    typeName = Trim(columns.at(0).AsString());
    length = static_cast<int32_t>(columns.at(1).AsInt64());
    // A missing sub type becomes -1, which keeps it apart from a stored 0.
    subType = columns.at(2).IsNull() ? -1 : static_cast<int32_t>(columns.at(2).AsInt64());
    return true;
}

// The length is in bytes, so a VARCHAR(10) in a four-byte character set gives 40. A missing column
// gives -1.
int32_t TMirrovan::GetFieldLength(TIBDatabase& database, const std::string& relation, const std::string& field) {
    std::string typeName;
    int32_t length = -1, subType = -1;
    return GetFieldType(database, relation, field, typeName, length, subType) ? length : -1;
}

}  // namespace mirro
