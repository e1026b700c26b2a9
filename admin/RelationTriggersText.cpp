/*
 * Builds the PSQL text of the triggers that record a relation's changes in a log or a history. A
 * column type is first mapped to a storage form, which decides the type code, the SQL that turns
 * the value into bytes and how an update compares old with new. A trigger reads its CONFIG row,
 * builds the key texts, runs the relation's condition, then writes one head row and the FIELD rows
 * under the same SEQID. Fields beyond the context budget of one trigger go to part triggers, which
 * must fire after the first and get the SEQID through a transaction context variable.
 */
#include "admin/RelationTriggersText.h"

#include <algorithm>

#include "admin/AdminWork.h"
#include "base/Format.h"
#include "base/StrUtils.h"
#include "engine/Mirrovan.h"

namespace mirro {

// The scale counts as much as the name: a LONG of scale 0 is stored as an integer, one of scale -2
// as text, which keeps its decimal point. INT64 becomes text even without a scale, since the
// integer form holds just 4 bytes. A type not listed gets None, for which the statement builders
// below write nothing.
TLogValueForm LogValueFormOf(const TColumnType& type) {
    const std::string& t = type.typeName;
    if (t == "TEXT" || t == "VARYING" || t == "CSTRING") return TLogValueForm::String;
    if (t == "SHORT" || t == "LONG") return type.scale == 0 ? TLogValueForm::Integer : TLogValueForm::ExactText;
    if (t == "INT64" || t == "BOOLEAN") return TLogValueForm::ExactText;
    if (t == "DOUBLE" || t == "FLOAT") return TLogValueForm::Double;
    if (t == "DATE" || t == "TIME" || t == "TIMESTAMP") return TLogValueForm::Timestamp;
    if (t == "BLOB") return type.subType == 1 ? TLogValueForm::Memo : TLogValueForm::Blob;
    return TLogValueForm::None;
}

// ExactText shares 'S' with String because both are stored as characters closed by a zero byte, so
// this code alone does not tell a BIGINT from a VARCHAR. The 'N' of None is the same letter that
// FieldInsert writes for a NULL value.
char LogDataCode(TLogValueForm form) {
    switch (form) {
        case TLogValueForm::String:
        case TLogValueForm::ExactText:
            return 'S';
        case TLogValueForm::Integer:
            return 'I';
        case TLogValueForm::Double:
            return 'D';
        case TLogValueForm::Timestamp:
            return 'T';
        case TLogValueForm::Memo:
            return 'M';
        case TLogValueForm::Blob:
            return 'B';
        case TLogValueForm::None:
            break;
    }
    return 'N';
}

// The grouping is that of LogDataCode, so a new form needs a case in both switches; without one it
// falls through to NONE here and to 'N' there.
const char* LogDataTypeWord(TLogValueForm form) {
    switch (form) {
        case TLogValueForm::String:
        case TLogValueForm::ExactText:
            return "STRING";
        case TLogValueForm::Integer:
            return "INTEGER";
        case TLogValueForm::Double:
            return "DOUBLE";
        case TLogValueForm::Timestamp:
            return "TIMESTAMP";
        case TLogValueForm::Memo:
            return "MEMO";
        case TLogValueForm::Blob:
            return "BLOB";
        case TLogValueForm::None:
            break;
    }
    return "NONE";
}

namespace {

// A text holding a zero byte: stored in the blob form ('B'), its bytes as
// they stand, since the text form ends at the first zero byte.
std::string HasZeroByte(const std::string& text) { return "POSITION(ASCII_CHAR(0) IN " + text + ")>0"; }

// The bytes of a text followed by one zero byte: what the library's string
// conversion stores, built by the server's own functions (a call of a
// library function costs the server far more, once per logged value); a
// text with a zero byte keeps its bytes in the blob form.
std::string TextStorageExpression(const std::string& text) {
    // The test runs in the server for each value, so one column can give both layouts: 'ab' is
    // stored as the three bytes 61 62 00, while a text with a zero byte inside keeps its own
    // length with nothing appended. LogDataCodeExpression makes the same test and has to stay in
    // step, or the code would name the wrong layout.
    return "CASE WHEN " + HasZeroByte(text) + " THEN CAST(" + text + " AS BLOB SUB_TYPE 0) ELSE CAST(" + text +
           "||ASCII_CHAR(0) AS BLOB SUB_TYPE 0) END";
}

// The bytes of a 32-bit integer expression in little-endian order, built by
// the server's own functions.
std::string LittleEndianBytes(const std::string& value) {
    // Masking with 255 after the shift leaves one byte whatever the sign, so 300 gives 44, 1, 0, 0
    // and -2 gives 254, 255, 255, 255. The text of value is repeated four times, so a costly
    // expression would be computed four times.
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) {
        if (shift > 0) bytes += "||";
        const std::string part = shift == 0 ? value : "BIN_SHR(" + value + "," + std::to_string(shift) + ")";
        bytes += "ASCII_CHAR(BIN_AND(" + part + ",255))";
    }
    return bytes;
}

// The 4-byte little-endian integer without its trailing zero bytes, at least
// one byte: what the library's integer conversion stores, built by the
// server's own functions.
std::string IntegerStorageExpression(const std::string& column) {
    // The limits are the largest values of one, two and three bytes, tested in rising order so
    // that the first match is the shortest length. 300 keeps 2 bytes, 44 and 1; 0 keeps one zero
    // byte. A negative value fails all three ranges and keeps 4 bytes, as its highest byte is
    // never zero.
    const std::string length = "CASE WHEN " + column + " BETWEEN 0 AND 255 THEN 1 WHEN " + column +
                               " BETWEEN 0 AND 65535 THEN 2 WHEN " + column +
                               " BETWEEN 0 AND 16777215 THEN 3 ELSE 4 END";
    return "CAST(LEFT(" + LittleEndianBytes(column) + "," + length + ") AS BLOB SUB_TYPE 0)";
}

// The day number of a date-time (counted from 17 November 1858) and its
// ten-thousandths of a second since midnight, as INTEGER expressions. A DATE
// or TIME value becomes a TIMESTAMP as it does for the library function's
// parameter (a TIME on the current date).
std::string TimestampDayExpression(const std::string& column) {
    // DATEDIFF by DAY ignores the time of day, so any moment of 18 November 1858 gives 1. Earlier
    // dates give negative numbers, which LittleEndianBytes can take as well.
    return "CAST(DATEDIFF(DAY FROM TIMESTAMP '1858-11-17 00:00:00' TO CAST(" + column + " AS TIMESTAMP)) AS INTEGER)";
}
std::string TimestampTimeExpression(const std::string& column) {
    const std::string stamp = "CAST(" + column + " AS TIMESTAMP)";
    // SECOND carries its fraction, so the multiplication has to come before the cast to INTEGER:
    // 01:00:01.5 gives 36000000 + 0 + 15000 = 36015000. The largest result is just under 864000000
    // and fits 32 bits.
    return "CAST(EXTRACT(HOUR FROM " + stamp + ")*36000000+EXTRACT(MINUTE FROM " + stamp +
           ")*600000+EXTRACT(SECOND FROM " + stamp + ")*10000 AS INTEGER)";
}

// The server's 8-byte timestamp without its trailing zero bytes, at least
// one byte: what the library's timestamp conversion stores (the day number,
// then the time of day, each 4 bytes little-endian), built by the server's
// own functions from the two INTEGER expressions. Only the first day's
// midnight has no byte but zeros.
std::string TimestampStorageExpression(const std::string& day, const std::string& time) {
    // Trimming eight zero bytes would leave an empty text, hence the separate case for day 0 at
    // midnight. Day 1 at midnight shrinks to the single byte 01. Zero bytes further inside stay,
    // since the trim works from the end and stops at the first other byte.
    return "CAST(CASE WHEN " + day + "=0 AND " + time + "=0 THEN ASCII_CHAR(0) ELSE TRIM(TRAILING ASCII_CHAR(0) FROM " +
           LittleEndianBytes(day) + "||" + LittleEndianBytes(time) + ") END AS BLOB SUB_TYPE 0)";
}

// The trigger variables that hold a date-time's day number and time of day
// while its bytes are built, so that each is computed once for the value
// instead of once for each of its bytes.
constexpr const char* kDayVariable = "VAR$DAY";
// These are the bare names, as declarations and assignments need them; inside an INSERT a colon
// goes before them.
constexpr const char* kTimeVariable = "VAR$TIME";

}  // namespace

// The column text is pasted into the result, often several times, so it should be a plain column
// reference such as NEW.X. FieldInsert uses this function for the forms other than Timestamp. None
// gives an empty string, which is no SQL value, so callers have to sort that form out first, as
// BuildFieldLogStatements does.
std::string LogValueExpression(const TObjectNames& names, TLogValueForm form, const std::string& column) {
    switch (form) {
        case TLogValueForm::String:
            return TextStorageExpression(column);
        // Digits, sign and point hold no zero byte.
        case TLogValueForm::ExactText:
            // 40 characters hold the longest 64-bit number, 19 digits with sign and point. The
            // cast keeps the scale, so 1.5 in a NUMERIC(9,2) is stored as 1.50 and a zero byte.
            return "CAST(CAST(" + column + " AS VARCHAR(40))||ASCII_CHAR(0) AS BLOB SUB_TYPE 0)";
        case TLogValueForm::Integer:
            return IntegerStorageExpression(column);
        case TLogValueForm::Double:
            // Double is the one form that calls a function declared in the database, so that
            // function must exist before a trigger with such a field can be created.
            return names.Quoted("DOUBLE_TO_BLOB") + "(" + column + ")";
        case TLogValueForm::Timestamp:
            return TimestampStorageExpression(TimestampDayExpression(column), TimestampTimeExpression(column));
        case TLogValueForm::Memo:
        case TLogValueForm::Blob:
            return column;
        case TLogValueForm::None:
            break;
    }
    return {};
}

std::string LogDataCodeExpression(TLogValueForm form, const std::string& column) {
    // Just for String does the code depend on the value, so it is computed in the trigger. The
    // other forms give a quoted constant, such as 'I' for Integer.
    if (form == TLogValueForm::String) return "CASE WHEN " + HasZeroByte(column) + " THEN 'B' ELSE 'S' END";
    return std::string("'") + LogDataCode(form) + "'";
}

// Sub types 0 and 1 are the server's binary and text blobs; a user-defined, negative sub type
// gives false. BuildFieldUpdateStatements compares a blob field through CMP_BLOBS when its
// serverComparesBytes is not set.
bool ServerComparesBlobBytes(const TColumnType& type) {
    return type.typeName == "BLOB" && (type.subType == 0 || type.subType == 1);
}

// Gives the most characters one key column takes as text. The separators that BuildKeyExpression
// puts between columns are not counted. A text column without a known character length falls back
// to its byte length, which is never the smaller of the two. A type with no key text gives -1,
// which a caller must test before adding lengths up.
int32_t KeyTextLength(const TColumnType& type) {
    const std::string& t = type.typeName;
    if (t == "TEXT" || t == "VARYING" || t == "CSTRING") return type.charLength > 0 ? type.charLength : type.length;
    // A LONG of scale -2 needs 1 + max(10, 3) + 1 = 12 characters, as in -21474836.48. When the
    // places reach the digits, a zero before the point needs room: a SHORT of scale -5 takes 1 +
    // max(5, 6) + 1 = 8, as in -0.32768. A positive scale counts as no places.
    auto exact = [&](int32_t digits) {
        // sign, digits (at least one before the point) and the point
        int32_t places = -std::min(type.scale, 0);
        return 1 + std::max(digits, places + 1) + (places > 0 ? 1 : 0);
    };
    if (t == "SHORT") return exact(5);
    if (t == "LONG") return exact(10);
    if (t == "INT64") return exact(19);
    if (t == "DOUBLE" || t == "FLOAT") return 23;
    // The widths follow the server's text forms: 10 for 2001-01-31, 13 for 23:59:59.1234 and 24
    // for the two with a blank between. The 5 of BOOLEAN is the length of FALSE.
    if (t == "DATE") return 10;
    if (t == "TIME") return 13;
    if (t == "TIMESTAMP") return 24;
    if (t == "BOOLEAN") return 5;
    return -1;
}

// Expands the {#...#} directives of a condition for one event in a single pass from left to right.
// The event must be given in upper case, because directives are upper-cased before they are
// compared with it. An unknown directive vanishes from the output, and a {# without a closing #}
// drops the rest of the text.
std::string ExpandConditionMacros(std::string_view event, std::string_view condition) {
    std::string out;
    const std::string text(condition);
    size_t pos = 0;
    while (true) {
        size_t open = text.find("{#", pos);
        if (open == std::string::npos) {
            out += text.substr(pos);
            break;
        }
        out += text.substr(pos, open - pos);
        pos = open + 2;
        size_t close = text.find("#}", pos);
        if (close == std::string::npos) break;
        const std::string directive = UpperCase(Trim(text.substr(pos, close - pos)));
        pos = close + 2;
        // CXO and CXN pick a row version that exists for the event: on INSERT both give NEW, on
        // DELETE both give OLD, and on UPDATE CXO gives OLD and CXN gives NEW.
        if (directive == "CXO") {
            out += event == "INSERT" ? "NEW" : "OLD";
        } else if (directive == "CXN") {
            out += event == "DELETE" ? "OLD" : "NEW";
        } else if (directive.rfind("IF ", 0) == 0) {
            // A block has no end mark; it runs to the next IF directive or the end of the text.
            // From "{#IF INSERT#}a{#IF !INSERT#}b" an INSERT gets "a" and an UPDATE gets "b". Text
            // for every event after such a block has to be opened with {#IF ALL#}.
            const std::string cond = Trim(directive.substr(3));
            const std::string word(event);
            bool keep;
            // An event named in the list is kept unless it stands there with a "!". An event not
            // named is kept just when the list excludes some other event, so !DELETE keeps INSERT
            // and UPDATE, while a plain INSERT drops the other two.
            if (cond == "ALL") {
                keep = true;
            } else if (cond.find(word) != std::string::npos) {
                keep = cond.find("!" + word) == std::string::npos;
            } else {
                keep = cond.find("!DELETE") != std::string::npos || cond.find("!INSERT") != std::string::npos ||
                       cond.find("!UPDATE") != std::string::npos;
            }
            if (!keep) {
                // pos is left on the marker itself, so the loop reads it as the next directive.
                // Macros inside the dropped block are passed over unexpanded.
                size_t next = text.find("{#IF ", pos);
                pos = next == std::string::npos ? text.size() : next;
            }
        }
    }
    return out;
}

namespace {

bool IsLineSpace(char c) { return c == '\n' || c == '\r' || c == ' '; }

// The length test has to come first, as substr throws when pos lies beyond the end. A word cut off
// by the end of the text does not match.
bool NextWordIs(std::string_view text, size_t pos, std::string_view word) {
    return pos + word.size() <= text.size() && SameText(text.substr(pos, word.size()), word);
}

}  // namespace

// Finds where the leading variable declarations end, since a trigger takes them before BEGIN and
// the statements after it. For "DECLARE VARIABLE A INTEGER;" followed by CR, LF and a statement
// the result is 29, the offset of that statement. A text without declarations gives 0.
size_t ConditionBodyStart(std::string_view condition) {
    size_t pos = 0;
    while (true) {
        // Saved before blanks are skipped, so that a body is returned with its own indentation.
        const size_t start = pos;
        while (pos < condition.size() && IsLineSpace(condition[pos])) ++pos;
        // DECLARE is optional: a piece that opens with VARIABLE alone counts as a declaration too.
        if (NextWordIs(condition, pos, "DECLARE ")) {
            pos += 8;
            while (pos < condition.size() && IsLineSpace(condition[pos])) ++pos;
        }
        if (!NextWordIs(condition, pos, "VARIABLE")) return start;
        // Without a semicolon the rest of the text counts as declaration, and the body is empty.
        size_t semicolon = condition.find(';', pos);
        pos = semicolon == std::string_view::npos ? condition.size() : semicolon + 1;
        while (pos < condition.size() && (condition[pos] == '\r' || condition[pos] == '\n')) ++pos;
        if (pos == start) return start;
    }
}

// Apart from quoting, the fields A and B in context NEW give NEW.A||VAR$SEPARATOR||NEW.B. The
// trigger must have read VAR$SEPARATOR from CONFIG before it uses the expression. As in any SQL
// concatenation, a NULL in one column makes the whole key NULL. An empty field list gives an empty
// string, so the assignment built from it would have no right side.
std::string BuildKeyExpression(const TObjectNames& names, const std::vector<std::string>& keyFields,
                               std::string_view context) {
    std::string expression;
    for (size_t i = 0; i < keyFields.size(); ++i) {
        if (i > 0) expression += "||VAR$SEPARATOR||";
        expression += std::string(context) + "." + names.Quote(keyFields[i]);
    }
    return expression;
}

namespace {

// Gives the text that stores one FIELD row; the trigger must have filled VAR$SCHEMAID and VAR$ID
// by then. The letter N has two meanings here: as MODE it marks the new value, as DATATYPE a NULL,
// whose row has no DATA.
std::string FieldInsert(const TObjectNames& names, const TLoggedFieldDef& field, char mode, const std::string& column,
                        bool withData) {
    if (!withData)
        return Format(
            "INSERT INTO {}(SCHEMAID,SEQID,FIELDID,MODE,DATATYPE) VALUES (:VAR$SCHEMAID,:VAR$ID,{},'{}','N');",
            names.Quoted("FIELD"), field.fieldId, mode);
    // BEGIN and END make the two assignments and the INSERT one statement, because callers put
    // this text right after THEN or ELSE. Without them just the first assignment would depend on
    // the IF.
    if (field.form == TLogValueForm::Timestamp)
        return Format(
            "BEGIN {0}={2}; {1}={3}; INSERT INTO {4}(SCHEMAID,SEQID,FIELDID,MODE,DATATYPE,DATA) VALUES "
            "(:VAR$SCHEMAID,:VAR$ID,{5},'{6}',{7},{8}); END",
            kDayVariable, kTimeVariable, TimestampDayExpression(column), TimestampTimeExpression(column),
            names.Quoted("FIELD"), field.fieldId, mode, LogDataCodeExpression(field.form, column),
            TimestampStorageExpression(std::string(":") + kDayVariable, std::string(":") + kTimeVariable));
    return Format(
        "INSERT INTO {}(SCHEMAID,SEQID,FIELDID,MODE,DATATYPE,DATA) VALUES (:VAR$SCHEMAID,:VAR$ID,{},'{}',{},{});",
        names.Quoted("FIELD"), field.fieldId, mode, LogDataCodeExpression(field.form, column),
        LogValueExpression(names, field.form, column));
}

// The declarations of the date-time variables, for a trigger that logs one
// of the fields.
std::vector<std::string> TimestampDeclarations(const std::vector<TLoggedFieldDef>& fields) {
    // One pair is enough for any number of date-time fields, since FieldInsert sets both variables
    // before it reads them, so the first match ends the search.
    for (const TLoggedFieldDef& field : fields)
        if (field.form == TLogValueForm::Timestamp)
            return {Format("DECLARE VARIABLE {} INTEGER;", kDayVariable),
                    Format("DECLARE VARIABLE {} INTEGER;", kTimeVariable)};
    return {};
}

// Puts the date-time variables of fields after the declaration of VAR$ID.
void DeclareTimestampVariables(std::vector<std::string>& lines, const std::vector<TLoggedFieldDef>& fields) {
    // The line is found by its exact text, so a change to the VAR$ID declaration in a trigger
    // builder must be made here as well. When it is not found, the declarations go to the end of
    // the list, which in PartTriggerText already holds BEGIN and the first statements.
    const auto id = std::find(lines.begin(), lines.end(), "DECLARE VARIABLE VAR$ID INTEGER;");
    const std::vector<std::string> declarations = TimestampDeclarations(fields);
    lines.insert(id == lines.end() ? id : id + 1, declarations.begin(), declarations.end());
}

}  // namespace

// Logs one side of a field, its OLD or NEW value, whether it changed or not. The NULL test is made
// in the trigger, once per row. The first letter of mode becomes the MODE code, so OLD gives 'O'.
// A field of form None yields no lines, and callers can append the result unchecked.
std::vector<std::string> BuildFieldLogStatements(const TObjectNames& names, const TLoggedFieldDef& field,
                                                 std::string_view mode, std::string_view indent) {
    if (field.form == TLogValueForm::None) return {};
    const std::string in(indent);
    const std::string column = std::string(mode) + "." + names.Quote(field.name);
    const char m = mode.empty() ? 'N' : mode.front();
    return {
        in + "IF (" + column + " IS NULL) THEN",
        in + "  " + FieldInsert(names, field, m, column, false),
        in + "ELSE",
        in + "  " + FieldInsert(names, field, m, column, true),
    };
}

// An 'O' row is written just when the value changed. From 5 to 7 or to NULL it holds 5; from NULL
// to 7 it has no data; from 5 to 5 or NULL to NULL there is none. With newValue set, an 'N' row
// follows in each of these cases, even for an equal value.
std::vector<std::string> BuildFieldUpdateStatements(const TObjectNames& names, const TLoggedFieldDef& field,
                                                    std::string_view indent, bool newValue) {
    if (field.form == TLogValueForm::None) return {};
    const std::string in(indent);
    const std::string quoted = names.Quote(field.name);
    const std::string oldColumn = "OLD." + quoted;
    const std::string newColumn = "NEW." + quoted;
    const bool blob = field.form == TLogValueForm::Memo || field.form == TLogValueForm::Blob;
    // With a NULL on either side this gives unknown instead of true, so it would miss a change to
    // or from NULL. The statements below therefore test for NULL before they use it.
    std::string changed = newColumn + " <> " + oldColumn;
    if (blob && field.serverComparesBytes) {
        // The cast makes the server compare a text blob by its bytes instead of by its character
        // set and collation.
        auto bytes = [&](const std::string& column) {
            return field.form == TLogValueForm::Memo ? "CAST(" + column + " AS BLOB SUB_TYPE 0)" : column;
        };
        changed = "OCTET_LENGTH(" + newColumn + ")<>OCTET_LENGTH(" + oldColumn + ") OR " + bytes(newColumn) + "<>" +
                  bytes(oldColumn);
    } else if (blob) {
        // A result of 0 is taken as "different" here, the reverse of comparison functions such as
        // memcmp.
        changed = names.Quoted("CMP_BLOBS") + "(" + newColumn + "," + oldColumn + ")=0";
    }
    // ELSE belongs to the nearest IF, the one that tests the old value for NULL. No BEGIN is
    // needed as long as each branch is a single statement, which FieldInsert sees to.
    std::vector<std::string> lines{
        in + "IF (" + newColumn + " IS NOT NULL OR " + oldColumn + " IS NOT NULL) THEN",
        in + "  IF (" + oldColumn + " IS NULL) THEN",
        in + "    " + FieldInsert(names, field, 'O', oldColumn, false),
        in + "  ELSE IF (" + newColumn + " IS NULL OR " + changed + ") THEN",
        in + "    " + FieldInsert(names, field, 'O', oldColumn, true),
    };
    if (newValue) {
        std::vector<std::string> more = BuildFieldLogStatements(names, field, "NEW", indent);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    return lines;
}

namespace {

// The two halves of a condition go to different places of a trigger: the declarations before
// BEGIN, the body after the keys and VAR$COND are set.
struct TSplitCondition {
    std::string declarations;
    std::string body;
};

// Macros are expanded before the cut, so a declaration inside an IF block appears just in the
// triggers of the events that keep the block. The offset belongs to the expanded text, not to the
// raw condition.
TSplitCondition SplitCondition(std::string_view event, const std::string& condition) {
    const std::string expanded = ExpandConditionMacros(event, condition);
    const size_t start = ConditionBodyStart(expanded);
    return {expanded.substr(0, start), expanded.substr(start)};
}

bool IsBlank(const std::string& text) { return Trim(text).empty(); }

// The first trigger of a split event fires before its parts, whatever their
// names.
std::string FirstTriggerPosition(const std::string& partKey) { return partKey.empty() ? "32767" : "32766"; }

// The statement that hands value (a SEQID or NULL) to the part triggers.
std::string PartContext(const std::string& partKey, const std::string& value) {
    // The variable lives as long as the transaction, so the SEQID of an earlier row stays visible
    // until it is overwritten.
    return "RDB$SET_CONTEXT('USER_TRANSACTION', " + SqlString(partKey) + ", " + value + ");";
}

}  // namespace

namespace {

// The log trigger of one event with the statements of the given fields; with
// a part key, the trigger also hands the SEQID of its log row (NULL when it
// logs nothing) to the part triggers that store the other fields.
std::string LogTriggerText(const TObjectNames& names, const TRelationTriggerDef& r, std::string_view event,
                           const std::vector<TLoggedFieldDef>& fields, const std::string& partKey) {
    const std::string ev(event);
    // PartTriggerText must choose the same phase, because POSITION orders triggers only within one
    // phase.
    const std::string time = ev == "DELETE" ? "BEFORE" : "AFTER";
    const bool wipeLog = ev == "DELETE" && r.wipeLogOnDelete;
    const TSplitCondition condition = SplitCondition(event, r.condition);
    std::vector<std::string> lines{
        "FOR " + names.Quote(r.relationName),
        "ACTIVE " + time + " " + ev + " POSITION " + FirstTriggerPosition(partKey),
        "AS",
        "DECLARE VARIABLE VAR$SEPARATOR CHAR(1);",
        Format("DECLARE VARIABLE VAR$OLDPKEY VARCHAR({});", r.keyLength),
        Format("DECLARE VARIABLE VAR$NEWPKEY VARCHAR({});", r.keyLength),
        "DECLARE VARIABLE VAR$ID INTEGER;",
        "DECLARE VARIABLE VAR$COND INTEGER;",
        "DECLARE VARIABLE VAR$SCHEMAID INTEGER;",
        "DECLARE VARIABLE VAR$RELATIONID INTEGER;",
        "DECLARE VARIABLE VAR$GROUPID INTEGER;",
        "DECLARE VARIABLE VAR$DBMASK INTEGER;",
        "DECLARE VARIABLE VAR$RELATIONNAME VARCHAR(100);",
        "DECLARE VARIABLE VAR$OPER CHAR(1);",
        "DECLARE VARIABLE VAR$DISABLED CHAR(1);",
        "DECLARE VARIABLE VAR$REPLUSER CHAR(31);",
    };
    DeclareTimestampVariables(lines, fields);
    if (!IsBlank(condition.declarations)) lines.push_back(condition.declarations);
    lines.push_back("BEGIN");
    // Has to run before any test, so that each way of logging nothing leaves NULL for the part
    // triggers instead of the id of an earlier row.
    if (!partKey.empty()) lines.push_back("  " + PartContext(partKey, "NULL"));
    // When no CONFIG row matches, the variables stay NULL, the user test below gives unknown and
    // nothing is logged, without an error. More than one matching row would raise an error and
    // fail the change itself.
    lines.push_back("  SELECT SCHEMAID,RELATIONID,GROUPID,DBMASK,SEPARATOR,DISABLED,RELATIONNAME,REPLUSER FROM " +
                    names.Quoted("CONFIG"));
    lines.push_back(
        Format("  WHERE SCHEMAID={} AND GROUPID={} AND RELATIONID={}", r.schemaId, r.groupId, r.relationId));
    lines.push_back(
        "  INTO VAR$SCHEMAID,VAR$RELATIONID,VAR$GROUPID,VAR$DBMASK,VAR$SEPARATOR,VAR$DISABLED,VAR$RELATIONNAME,"
        "VAR$REPLUSER;");
    // Changes made by the user named in the CONFIG row are left out of the log. The blanks that
    // pad the CHAR(31) do not matter in the comparison.
    lines.push_back("  IF (USER <> VAR$REPLUSER) THEN");
    lines.push_back("  BEGIN");
    lines.push_back("    VAR$OPER='" + ev.substr(0, 1) + "';");
    lines.push_back("    IF (VAR$DISABLED = 'N') THEN");
    lines.push_back("    BEGIN");
    // Starting from 1 means that a condition which never touches VAR$COND logs the change. A
    // condition suppresses it by setting 0, a negative number or NULL.
    lines.push_back("      VAR$COND = 1;");
    // An INSERT leaves VAR$OLDPKEY NULL and a DELETE leaves VAR$NEWPKEY NULL. Both assignments
    // stand before the condition, so its statements can read the keys.
    if (ev != "DELETE") lines.push_back("      VAR$NEWPKEY=" + BuildKeyExpression(names, r.keyFields, "NEW") + ";");
    if (ev != "INSERT") lines.push_back("      VAR$OLDPKEY=" + BuildKeyExpression(names, r.keyFields, "OLD") + ";");
    if (!IsBlank(condition.body)) {
        lines.push_back("      /* RELATION.CONDITION */");
        lines.push_back(condition.body);
    } else {
        lines.push_back("      /* no RELATION.CONDITION */");
    }
    lines.push_back("      IF (VAR$COND>0) THEN");
    lines.push_back("      BEGIN");
    // The old rows must go before the new LOG row is inserted, since that row carries the same
    // OLDPKEY and would be deleted with them. Testing both key columns also catches an update that
    // changed the key to or from this one.
    if (wipeLog) {
        for (const char* word : {"LOG", "MAN"}) {
            lines.push_back("        DELETE FROM " + names.Quoted(word));
            lines.push_back(
                "        WHERE SCHEMAID=:VAR$SCHEMAID AND GROUPID=:VAR$GROUPID AND RELATIONID=:VAR$RELATIONID AND "
                "(NEWPKEY=:VAR$OLDPKEY OR OLDPKEY=:VAR$OLDPKEY);");
        }
    }
    // The id is drawn before the INSERT because the LOG row, its FIELD rows and the part triggers
    // all need the same number.
    lines.push_back("        VAR$ID = GEN_ID(" + names.Quoted("GEN_SEQID") + ",1);");
    lines.push_back("        INSERT INTO " + names.Quoted("LOG") +
                    "(SEQID,SCHEMAID,GROUPID,DBMASK,RELATIONID,REPLTYPE,OLDPKEY,NEWPKEY)");
    lines.push_back(
        "        VALUES(:VAR$ID,:VAR$SCHEMAID,:VAR$GROUPID,:VAR$DBMASK,:VAR$RELATIONID,:VAR$OPER,:VAR$OLDPKEY,"
        ":VAR$NEWPKEY);");
    if (!partKey.empty()) lines.push_back("        " + PartContext(partKey, "VAR$ID"));
    // An INSERT stores the new values, a DELETE the old ones, and an UPDATE the changed old values
    // together with all new ones.
    for (const TLoggedFieldDef& field : fields) {
        std::vector<std::string> statements = ev == "INSERT" ? BuildFieldLogStatements(names, field, "NEW")
                                              : ev == "DELETE"
                                                  ? BuildFieldLogStatements(names, field, "OLD")
                                                  : BuildFieldUpdateStatements(names, field, "        ", true);
        lines.insert(lines.end(), statements.begin(), statements.end());
    }
    // Closes the blocks of VAR$COND, VAR$DISABLED and the user test, then the trigger body; a
    // block added above needs its END here.
    lines.insert(lines.end(), {"      END", "    END", "  END", "END"});
    return JoinLines(lines);
}

}  // namespace

namespace {

// Follows the course of LogTriggerText with a HISTORY row in place of the LOG row. It makes no
// user test, so changes by the user named in CONFIG are recorded too, and it fires AFTER on DELETE
// as well.
std::string HistoryTriggerText(const TObjectNames& names, const TRelationTriggerDef& r, std::string_view event,
                               const std::vector<TLoggedFieldDef>& fields, const std::string& partKey) {
    const std::string ev(event);
    const TSplitCondition condition = SplitCondition(event, r.condition);
    std::vector<std::string> lines{
        "FOR " + names.Quote(r.relationName),
        "ACTIVE AFTER " + ev + " POSITION " + FirstTriggerPosition(partKey),
        "AS",
        "DECLARE VARIABLE VAR$SEPARATOR CHAR(1);",
        Format("DECLARE VARIABLE VAR$OLDPKEY VARCHAR({});", r.keyLength),
        Format("DECLARE VARIABLE VAR$NEWPKEY VARCHAR({});", r.keyLength),
        "DECLARE VARIABLE VAR$ID INTEGER;",
        "DECLARE VARIABLE VAR$COND INTEGER;",
        "DECLARE VARIABLE VAR$SCHEMAID INTEGER;",
        "DECLARE VARIABLE VAR$RELATIONID INTEGER;",
        "DECLARE VARIABLE VAR$GROUPID INTEGER;",
        "DECLARE VARIABLE VAR$RELATIONNAME VARCHAR(100);",
        "DECLARE VARIABLE VAR$OPER CHAR(1);",
        "DECLARE VARIABLE VAR$DISABLED CHAR(1);",
    };
    // An INSERT stores no field values in the history, so it would have no use for the variables.
    if (ev != "INSERT") DeclareTimestampVariables(lines, fields);
    if (!IsBlank(condition.declarations)) lines.push_back(condition.declarations);
    lines.push_back("BEGIN");
    if (!partKey.empty()) lines.push_back("  " + PartContext(partKey, "NULL"));
    lines.push_back("  VAR$OPER='" + ev.substr(0, 1) + "';");
    lines.push_back("  SELECT SCHEMAID,RELATIONID,GROUPID,SEPARATOR,DISABLED,RELATIONNAME FROM " +
                    names.Quoted("CONFIG"));
    lines.push_back(
        Format("  WHERE SCHEMAID={} AND GROUPID={} AND RELATIONID={}", r.schemaId, r.groupId, r.relationId));
    lines.push_back("  INTO VAR$SCHEMAID,VAR$RELATIONID,VAR$GROUPID,VAR$SEPARATOR,VAR$DISABLED,VAR$RELATIONNAME;");
    lines.push_back("  IF (VAR$DISABLED = 'N') THEN");
    lines.push_back("  BEGIN");
    if (ev != "DELETE") lines.push_back("    VAR$NEWPKEY=" + BuildKeyExpression(names, r.keyFields, "NEW") + ";");
    if (ev != "INSERT") lines.push_back("    VAR$OLDPKEY=" + BuildKeyExpression(names, r.keyFields, "OLD") + ";");
    lines.push_back("    VAR$COND = 1;");
    if (!IsBlank(condition.body)) {
        lines.push_back("    /* RELATION.CONDITION */");
        lines.push_back(condition.body);
    } else {
        lines.push_back("    /* no RELATION.CONDITION */");
    }
    lines.push_back("    IF (VAR$COND>0) THEN");
    lines.push_back("    BEGIN");
    lines.push_back("      VAR$ID = GEN_ID(" + names.Quoted("GEN_SEQID") + ",1);");
    lines.push_back("      INSERT INTO " + names.Quoted("HISTORY") +
                    "(SEQID,SCHEMAID,GROUPID,RELATIONID,VERTYPE,OLDPKEY,NEWPKEY)");
    lines.push_back(
        "      VALUES(:VAR$ID,:VAR$SCHEMAID,:VAR$GROUPID,:VAR$RELATIONID,:VAR$OPER,:VAR$OLDPKEY,:VAR$NEWPKEY);");
    if (!partKey.empty()) lines.push_back("      " + PartContext(partKey, "VAR$ID"));
    for (const TLoggedFieldDef& field : fields) {
        std::vector<std::string> statements;
        // For an INSERT the list stays empty and the HISTORY row stands alone. With newValue
        // false, an update from 5 to 7 stores just the 5.
        if (ev == "UPDATE") statements = BuildFieldUpdateStatements(names, field, "      ", false);
        if (ev == "DELETE") statements = BuildFieldLogStatements(names, field, "OLD", "      ");
        lines.insert(lines.end(), statements.begin(), statements.end());
    }
    lines.insert(lines.end(), {"    END", "  END", "END"});
    return JoinLines(lines);
}

// Contexts that the statements of one field take in a trigger of the event.
int FieldContexts(const TLoggedFieldDef& field, std::string_view event, bool history) {
    // The numbers equal the INSERT statements generated for a field: two for one side (with and
    // without data), four when an update logs both sides. A change to what the builders emit has
    // to be followed here, or the split would no longer fit the budget.
    if (field.form == TLogValueForm::None) return 0;
    if (history) return event == "INSERT" ? 0 : 2;
    return event == "UPDATE" ? 4 : 2;
}

// The logged fields split into the parts of the trigger's work, in order.
std::vector<std::vector<TLoggedFieldDef>> FieldParts(const TRelationTriggerDef& r, std::string_view event,
                                                     bool history) {
    // Starts with one empty part, so a relation without logged fields still gets its first
    // trigger.
    std::vector<std::vector<TLoggedFieldDef>> parts(1);
    int contexts = 0;
    for (const TLoggedFieldDef& field : r.loggedFields) {
        const int more = FieldContexts(field, event, history);
        // With a budget of 10, for example, a logged update takes 4 per field: two fields make 8,
        // and the third would make 12, so it opens a new part. Fields of form None cost 0 and stay
        // in the current part.
        if (contexts + more > kFieldContextBudget) {
            parts.emplace_back();
            contexts = 0;
        }
        parts.back().push_back(field);
        contexts += more;
    }
    return parts;
}

// A part trigger: the statements of its fields for the log row whose SEQID
// the first trigger handed over.
std::string PartTriggerText(const TObjectNames& names, const TRelationTriggerDef& r, std::string_view event,
                            const std::vector<TLoggedFieldDef>& fields, const std::string& partKey, bool history) {
    const std::string ev(event);
    const std::string time = !history && ev == "DELETE" ? "BEFORE" : "AFTER";
    // A part neither reads CONFIG nor runs the condition; a SEQID that is not NULL tells it that
    // the first trigger logged the row. FieldInsert needs just VAR$ID and VAR$SCHEMAID, and the
    // latter is written in as a constant. Position 32767 puts the parts after the first trigger at
    // 32766.
    std::vector<std::string> lines{
        "FOR " + names.Quote(r.relationName),
        "ACTIVE " + time + " " + ev + " POSITION 32767",
        "AS",
        "DECLARE VARIABLE VAR$ID INTEGER;",
        "DECLARE VARIABLE VAR$SCHEMAID INTEGER;",
        "BEGIN",
        "  VAR$ID = RDB$GET_CONTEXT('USER_TRANSACTION', " + SqlString(partKey) + ");",
        "  IF (VAR$ID IS NOT NULL) THEN",
        "  BEGIN",
        Format("    VAR$SCHEMAID = {};", r.schemaId),
    };
    if (!history || ev != "INSERT") DeclareTimestampVariables(lines, fields);
    for (const TLoggedFieldDef& field : fields) {
        std::vector<std::string> statements;
        // A history INSERT takes none of the branches; its fields cost 0 contexts, so it is not
        // split in the first place.
        if (ev == "UPDATE")
            statements = BuildFieldUpdateStatements(names, field, "    ", !history);
        else if (ev == "DELETE")
            statements = BuildFieldLogStatements(names, field, "OLD", "    ");
        else if (!history)
            statements = BuildFieldLogStatements(names, field, "NEW", "    ");
        lines.insert(lines.end(), statements.begin(), statements.end());
    }
    lines.insert(lines.end(), {"  END", "END"});
    return JoinLines(lines);
}

std::vector<std::string> TriggerTexts(const TObjectNames& names, const TRelationTriggerDef& r, std::string_view event,
                                      const std::string& triggerName, bool history) {
    const std::vector<std::vector<TLoggedFieldDef>> parts = FieldParts(r, event, history);
    // The key is the trigger's own name, which keeps the handovers of different triggers in one
    // transaction apart. With a single part it stays empty, which leaves out the context
    // statements and puts the trigger at position 32767.
    const std::string partKey = parts.size() > 1 ? TMirrovan::NormalizeName(names.Dialect(), triggerName) : "";
    std::vector<std::string> texts{history ? HistoryTriggerText(names, r, event, parts[0], partKey)
                                           : LogTriggerText(names, r, event, parts[0], partKey)};
    for (size_t i = 1; i < parts.size(); ++i)
        texts.push_back(PartTriggerText(names, r, event, parts[i], partKey, history));
    return texts;
}

}  // namespace

std::string LogTriggerBody(const TObjectNames& names, const TRelationTriggerDef& r, std::string_view event) {
    // Puts all fields into one trigger, whatever the context budget; LogTriggerBodies is the
    // variant that splits.
    return LogTriggerText(names, r, event, r.loggedFields, "");
}

std::string HistoryTriggerBody(const TObjectNames& names, const TRelationTriggerDef& r, std::string_view event) {
    return HistoryTriggerText(names, r, event, r.loggedFields, "");
}

int TriggerPartCount(const TRelationTriggerDef& r, std::string_view event, bool history) {
    // Uses the same split as TriggerTexts, so for the same relation, event and history flag it
    // equals the number of texts returned there, at least 1.
    return static_cast<int>(FieldParts(r, event, history).size());
}

std::string TriggerPartName(const std::string& triggerName, int part) {
    // Parts count from 0 but the suffix starts at 2: for a trigger T, part 0 is T and part 1 is
    // T_2.
    return part == 0 ? triggerName : Format("{}_{}", triggerName, part + 1);
}

std::vector<std::string> LogTriggerBodies(const TObjectNames& names, const TRelationTriggerDef& r,
                                          std::string_view event, const std::string& triggerName) {
    // The texts come in part order, so the one at index i belongs to the name
    // TriggerPartName(triggerName, i).
    return TriggerTexts(names, r, event, triggerName, false);
}

std::vector<std::string> HistoryTriggerBodies(const TObjectNames& names, const TRelationTriggerDef& r,
                                              std::string_view event, const std::string& triggerName) {
    return TriggerTexts(names, r, event, triggerName, true);
}

}  // namespace mirro
