// Texts of the replication objects and the relation triggers (no server).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "admin/RelationTriggersText.h"
#include "admin/SystemObjectsText.h"
#include "base/Format.h"
#include "engine/MirrovanError.h"

namespace mirro {
namespace {

// Expands a condition for one trigger event. {#CXO#} and {#CXN#} pick the row context: an insert
// has only NEW and a delete only OLD, so both macros give that one there, and only an update tells
// them apart. An {#IF ...#} section runs to the next {#IF ...#}, not to an end mark, and {#IF
// ALL#} returns to text kept for every event.
TEST(ConditionMacros, Table) {
    struct Case {
        const char* event;
        const char* condition;
        const char* expected;
    };
    // Macro names are matched without regard to case or to spaces inside the marks. Unknown macros
    // vanish, an IF with an unknown event drops its section, and an unclosed macro drops the rest
    // of the text, so "a{#CXO b" gives "a". A dropped section takes its macros with it: for DELETE
    // the last case skips the .A part and yields xOLD.B.
    const Case cases[] = {
        {"INSERT", "IF ({#CXO#}.A=1) THEN", "IF (NEW.A=1) THEN"},
        {"UPDATE", "IF ({#cxo#}.A=1) THEN", "IF (OLD.A=1) THEN"},
        {"DELETE", "{#CXN#}.A", "OLD.A"},
        {"UPDATE", "{# CXN #}.A", "NEW.A"},
        {"INSERT", "a{#IF UPDATE#}u{#IF ALL#}b", "ab"},
        {"UPDATE", "a{#IF UPDATE#}u{#IF ALL#}b", "aub"},
        {"INSERT", "a{#IF INSERT UPDATE#}iu{#IF DELETE#}d", "aiu"},
        {"DELETE", "a{#IF INSERT UPDATE#}iu{#IF DELETE#}d", "ad"},
        {"INSERT", "a{#IF !DELETE#}x{#IF ALL#}", "ax"},
        {"DELETE", "a{#IF !DELETE#}x{#IF ALL#}", "a"},
        {"UPDATE", "a{#IF !INSERT#}x", "ax"},
        {"INSERT", "a{#IF !INSERT#}x", "a"},
        {"INSERT", "a{#IF nothing#}x{#IF ALL#}y", "ay"},
        {"INSERT", "a{#OTHER#}b", "ab"},
        {"INSERT", "a{#CXO b", "a"},
        {"DELETE", "x{#IF UPDATE#}{#CXN#}.A{#IF DELETE#}{#CXN#}.B", "xOLD.B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandConditionMacros(c.event, c.condition), c.expected) << c.event << " " << c.condition;
}

// The result is the offset where the leading DECLARE VARIABLE statements end and the executable
// text begins. Trigger bodies need the two apart because declarations must stand before BEGIN.
TEST(ConditionBodyStart, Table) {
    struct Case {
        const char* condition;
        size_t start;
    };
    // A declaration counts with its semicolon and line end: 27 characters plus CR LF give 29, and
    // 2+27+1 plus 27+1 give 58. DECLARE without VARIABLE is body text, so the offset is 0. A
    // declaration with no semicolon takes the whole text, hence 26, and leaves no body.
    const Case cases[] = {
        {"VAR$COND = 0;", 0},
        {"declare variable X integer;\r\nVAR$COND = X;", 29},
        {"  DECLARE VARIABLE X INTEGER;\nDECLARE VARIABLE Y INTEGER;\nIF (1=1) THEN", 58},
        {"DECLARE X", 0},
        {"\r\n", 0},
        {"DECLARE VARIABLE X INTEGER", 26},
    };
    for (const Case& c : cases) EXPECT_EQ(ConditionBodyStart(c.condition), c.start) << c.condition;
}

TEST(KeyExpression, QuotesPerDialect) {
    EXPECT_EQ(BuildKeyExpression(TObjectNames("REPL$", 3), {"Id", "NAME"}, "NEW"),
              "NEW.\"Id\"||VAR$SEPARATOR||NEW.\"NAME\"");
    // Dialect 1 has no quoted identifiers, so the name is upper-cased and written bare. A name
    // with a space cannot be written that way, and the call throws instead of building broken SQL.
    EXPECT_EQ(BuildKeyExpression(TObjectNames("REPL$", 1), {"id"}, "OLD"), "OLD.ID");
    EXPECT_THROW(BuildKeyExpression(TObjectNames("REPL$", 1), {"a b"}, "OLD"), EMirrovanError);
}

TEST(LogValueForm, TypeTable) {
    // A text with a zero byte goes as its bytes (DATATYPE 'B'), others as
    // the text and one zero byte.
    const char* kTextBytes =
        "CASE WHEN POSITION(ASCII_CHAR(0) IN C)>0 THEN CAST(C AS BLOB SUB_TYPE 0) ELSE "
        "CAST(C||ASCII_CHAR(0) AS BLOB SUB_TYPE 0) END";
    const char* kExactTextBytes = "CAST(CAST(C AS VARCHAR(40))||ASCII_CHAR(0) AS BLOB SUB_TYPE 0)";
    // The integer's bytes, lowest first, cut to the fewest that hold it: 258 gives 2,1,0,0 and
    // LEFT keeps 2,1. The ranges are tried from the smallest up, so the first match is the
    // shortest form. A negative value matches none and keeps all 4 bytes, which preserves its
    // sign.
    const char* kIntegerBytes =
        "CAST(LEFT(ASCII_CHAR(BIN_AND(C,255))||ASCII_CHAR(BIN_AND(BIN_SHR(C,8),255))||"
        "ASCII_CHAR(BIN_AND(BIN_SHR(C,16),255))||ASCII_CHAR(BIN_AND(BIN_SHR(C,24),255)),"
        "CASE WHEN C BETWEEN 0 AND 255 THEN 1 WHEN C BETWEEN 0 AND 65535 THEN 2 "
        "WHEN C BETWEEN 0 AND 16777215 THEN 3 ELSE 4 END) AS BLOB SUB_TYPE 0)";
    // Date-times are built by the server's functions too; their bytes are
    // checked against the library's on the live server.
    const char* kByServer = "(built by the server)";
    struct Case {
        // Aggregate order is type name, length in bytes, sub-type, scale, length in characters.
        // Scales are negative: -2 means two decimals.
        TColumnType type;
        char code;
        const char* expression;  // for the column reference C
    };
    // A LONG with a scale goes as text, since its bare bytes would not carry the decimal point.
    // INT64 goes as text even without a scale, because the integer form holds 4 bytes at most.
    // QUAD has no form at all: code 'N' and an empty expression.
    const Case cases[] = {
        {{"VARYING", 1000, 0, 0, 1000}, 'S', kTextBytes},
        {{"TEXT", 10, 0, 0, 10}, 'S', kTextBytes},
        {{"SHORT", 2, 0, 0, 0}, 'I', kIntegerBytes},
        {{"LONG", 4, 0, 0, 0}, 'I', kIntegerBytes},
        {{"LONG", 4, 1, -2, 0}, 'S', kExactTextBytes},
        {{"INT64", 8, 0, 0, 0}, 'S', kExactTextBytes},
        {{"INT64", 8, 1, -4, 0}, 'S', kExactTextBytes},
        {{"BOOLEAN", 1, 0, 0, 0}, 'S', kExactTextBytes},
        {{"DOUBLE", 8, 0, 0, 0}, 'D', "\"P$DOUBLE_TO_BLOB\"(C)"},
        {{"FLOAT", 4, 0, 0, 0}, 'D', "\"P$DOUBLE_TO_BLOB\"(C)"},
        {{"DATE", 4, 0, 0, 0}, 'T', kByServer},
        {{"TIME", 4, 0, 0, 0}, 'T', kByServer},
        {{"TIMESTAMP", 8, 0, 0, 0}, 'T', kByServer},
        {{"BLOB", 8, 1, 0, 0}, 'M', "C"},
        {{"BLOB", 8, 0, 0, 0}, 'B', "C"},
        {{"BLOB", 8, -1, 0, 0}, 'B', "C"},
        {{"QUAD", 8, 0, 0, 0}, 'N', ""},
    };
    TObjectNames names("P$", 3);
    for (const Case& c : cases) {
        TLogValueForm form = LogValueFormOf(c.type);
        EXPECT_EQ(LogDataCode(form), c.code) << c.type.typeName << " " << c.type.scale;
        const std::string expression = LogValueExpression(names, form, "C");
        // Only the opening is compared: a day count from 17 November 1858, day zero of the
        // Modified Julian Date. The missing P$ prefix shows that no function created under that
        // prefix is called, unlike in the DOUBLE form.
        if (std::string(c.expression) == kByServer) {
            EXPECT_TRUE(expression.starts_with(
                "CAST(CASE WHEN CAST(DATEDIFF(DAY FROM TIMESTAMP '1858-11-17 00:00:00' TO CAST(C AS TIMESTAMP))"))
                << expression;
            EXPECT_EQ(expression.find("P$"), std::string::npos) << expression;
        } else {
            EXPECT_EQ(expression, c.expression) << c.type.typeName << " " << c.type.scale;
        }
        // For character columns the code depends on the row: a zero byte turns 'S' into 'B', on
        // the same test by which LogValueExpression picks its branch. Numbers sent as text share
        // 'S' but never hold a zero byte, so theirs is a constant. That is why the expected
        // expression, not just the code, selects the case.
        EXPECT_EQ(LogDataCodeExpression(form, "C"),
                  c.code == 'S' && c.expression == std::string(kTextBytes)
                      ? "CASE WHEN POSITION(ASCII_CHAR(0) IN C)>0 THEN 'B' ELSE 'S' END"
                      : std::string("'") + c.code + "'");
    }
}

TEST(LogValueForm, BlobsTheServerComparesByteForByte) {
    struct Case {
        TColumnType type;
        bool server;
    };
    const Case cases[] = {
        {{"BLOB", 8, 0, 0, 0}, true},    // binary
        {{"BLOB", 8, 1, 0, 0}, true},    // text, cast to binary whatever its character set and collation
        {{"BLOB", 8, -1, 0, 0}, false},  // a sub-type of the application's
        {{"BLOB", 8, 2, 0, 0}, false},   // a sub-type of the server's
        {{"VARYING", 10, 0, 0, 10}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ServerComparesBlobBytes(c.type), c.server) << c.type.subType;
}

TEST(KeyTextLength, LongestTexts) {
    // "-9223372036854775808", "-92233720368547.7580" (19 digits, scale 4), "-0.0001" for NUMERIC(4,4)
    EXPECT_EQ(KeyTextLength({"INT64", 8, 0, 0, 0}), 20);
    EXPECT_EQ(KeyTextLength({"INT64", 8, 1, -4, 0}), 21);
    // When the scale exceeds the digits, a zero stands before the point: -32768 reads -3.2768 at
    // scale 4, 7 characters, and -0.032768 at scale 6, 9 characters.
    EXPECT_EQ(KeyTextLength({"SHORT", 2, 1, -4, 0}), 7);
    EXPECT_EQ(KeyTextLength({"SHORT", 2, 1, -6, 0}), 9);
    EXPECT_EQ(KeyTextLength({"LONG", 4, 0, 0, 0}), 11);
    // The length in characters wins when it is set, 100 and not 400; when it is 0 the byte length
    // 12 stands in. -1 marks a type without a bounded text.
    EXPECT_EQ(KeyTextLength({"VARYING", 400, 0, 0, 100}), 100);
    EXPECT_EQ(KeyTextLength({"TEXT", 12, 0, 0, 0}), 12);
    EXPECT_EQ(KeyTextLength({"BLOB", 8, 0, 0, 0}), -1);
}

TEST(SystemObjects, CreationOrderAndNames) {
    TSysObjOptions options;
    options.source = true;
    std::vector<TSysObjDef> defs = SystemObjectDefs(TObjectNames("REPL$", 3), options);
    std::vector<std::string> names;
    for (const TSysObjDef& d : defs) names.push_back(d.name);
    // Position in creation order. A missing name gives names.size(), so a comparison whose left
    // object is absent fails.
    auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_EQ(names.front(), "REPL$GEN_TRANSFERID");
    EXPECT_EQ(names.back(), "TG_I_REPL$HISTORY_SEQID");
    // The terms add up to 45 definitions with source set; adding or removing an object means
    // adjusting the sum.
    EXPECT_EQ(names.size(), 1u + 5 + 18 + 1 + 2 + 2 + 2 + 1 + 1 + 1 + 1 + 6 + 4);
    // Every object comes after what its body uses.
    EXPECT_LT(at("REPL$BIT_OR"), at("REPL$LOG_DELETE"));
    EXPECT_LT(at("REPL$MAN"), at("TG_D_REPL$LOG_FIELD"));
    EXPECT_LT(at("REPL$GEN_SEQID"), at("TG_I_REPL$LOG_SEQID"));
    EXPECT_LT(at("REPL$CONFIG"), at("TG_D_REPL$LOG_SEQID"));
    EXPECT_LT(at("REPL$LOG"), at("I_REPL$LOG_SEQID"));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());

    options.source = false;
    for (const TSysObjDef& d : SystemObjectDefs(TObjectNames("REPL$", 3), options))
        EXPECT_EQ(d.name.find("HISTORY"), std::string::npos) << d.name;
}

TEST(SystemObjects, NamesFollowTheDialect) {
    TSysObjOptions options;
    options.nowAsUtc = true;
    // An apostrophe in the prefix needs no escape inside a double-quoted identifier but must be
    // doubled in the POST_EVENT string, or the literal would end early.
    std::string dialect3 = SequenceTriggerBody(TObjectNames("R'$", 3), "LOG", true, true);
    EXPECT_NE(dialect3.find("FOR \"R'$LOG\"\r\n"), std::string::npos);
    EXPECT_NE(dialect3.find("NEW.STAMP = \"R'$NOWUTC\"();"), std::string::npos);
    EXPECT_NE(dialect3.find("POST_EVENT 'R''$REPLICATENOW';"), std::string::npos);
    // With both flags off only the SEQID assignment is left. The null test keeps a SEQID that the
    // insert supplies and draws from the generator otherwise.
    std::string dialect1 = SequenceTriggerBody(TObjectNames("repl$", 1), "HISTORY", false, false);
    EXPECT_EQ(dialect1,
              "FOR REPL$HISTORY\r\nACTIVE BEFORE INSERT POSITION 0\r\nAS\r\nBEGIN\r\n  IF (NEW.SEQID IS NULL) THEN\r\n"
              "    NEW.SEQID = GEN_ID(REPL$GEN_SEQID,1);\r\nEND");
    EXPECT_THROW(SystemObjectDefs(TObjectNames("R'$", 1), options), EMirrovanError);
}

TEST(SystemObjects, GrantsNameRoutinesAndNeverPublic) {
    TObjectNames names("REPL$", 3);
    // The grantee is the trigger itself, so users whose changes fire it need no rights of their
    // own on the generator or the function.
    std::vector<std::string> statements =
        RoutineGrantStatements(names, TSysObjKind::Trigger, "TG_I_REPL$T_1_0_1", RelationTriggerNeeds(false));
    EXPECT_NE(std::find(statements.begin(), statements.end(),
                        "GRANT USAGE ON GENERATOR \"REPL$GEN_SEQID\" TO TRIGGER \"TG_I_REPL$T_1_0_1\";"),
              statements.end());
    EXPECT_NE(std::find(statements.begin(), statements.end(),
                        "GRANT EXECUTE ON FUNCTION \"REPL$CMP_BLOBS\" TO TRIGGER \"TG_I_REPL$T_1_0_1\";"),
              statements.end());
    std::vector<std::string> user = ReplicationGranteeStatements(names, "\"REPLUSER\"", true);
    for (const std::string& s : user) {
        EXPECT_EQ(s.find("PUBLIC"), std::string::npos);
        EXPECT_TRUE(s.ends_with(" TO \"REPLUSER\";")) << s;
    }
}

TEST(RelationTriggers, LogTriggerShape) {
    TObjectNames names("REPL$", 3);
    TRelationTriggerDef r;
    r.schemaId = 4;
    r.groupId = 2;
    r.relationId = 9;
    r.relationName = "ORDERS";
    r.wipeLogOnDelete = true;
    r.keyFields = {"ID"};
    r.loggedFields = {{"PHOTO", 3, TLogValueForm::Blob}, {"ODD", 4, TLogValueForm::None}};
    // The declaration stands before the {#IF UPDATE#} mark, so it is kept for other events too,
    // while the test after the mark is left to updates.
    r.condition = "declare variable X integer;\n{#IF UPDATE#}IF (NEW.ID = OLD.ID) THEN VAR$COND = 0;";

    std::string insert = LogTriggerBody(names, r, "INSERT");
    EXPECT_TRUE(insert.starts_with("FOR \"ORDERS\"\r\nACTIVE AFTER INSERT POSITION 32767\r\nAS\r\n"));
    // The declaration moves up above BEGIN. Nothing else of the condition remains for an insert,
    // so the body carries the placeholder remark instead.
    EXPECT_NE(insert.find("DECLARE VARIABLE VAR$REPLUSER CHAR(31);\r\ndeclare variable X integer;\n\r\nBEGIN"),
              std::string::npos);
    EXPECT_NE(insert.find("      /* no RELATION.CONDITION */"), std::string::npos);
    EXPECT_EQ(insert.find("VAR$OLDPKEY="), std::string::npos);
    EXPECT_EQ(insert.find("DELETE FROM"), std::string::npos);
    EXPECT_NE(insert.find("VALUES (:VAR$SCHEMAID,:VAR$ID,3,'N','B',NEW.\"PHOTO\");"), std::string::npos);
    EXPECT_EQ(insert.find("ODD"), std::string::npos);

    std::string update = LogTriggerBody(names, r, "UPDATE");
    EXPECT_NE(update.find("/* RELATION.CONDITION */\r\nIF (NEW.ID = OLD.ID) THEN VAR$COND = 0;"), std::string::npos);
    EXPECT_NE(update.find("ELSE IF (NEW.\"PHOTO\" IS NULL OR \"REPL$CMP_BLOBS\"(NEW.\"PHOTO\",OLD.\"PHOTO\")=0) THEN"),
              std::string::npos);
    // Blobs that the server compares byte for byte: lengths, then contents,
    // a text blob as a binary one.
    r.loggedFields[0].serverComparesBytes = true;
    // The fourth value is serverComparesBytes, which replaces the CMP_BLOBS call with plain SQL
    // comparisons.
    r.loggedFields.push_back({"NOTE", 5, TLogValueForm::Memo, true});
    const std::string compared = LogTriggerBody(names, r, "UPDATE");
    EXPECT_NE(
        compared.find("ELSE IF (NEW.\"PHOTO\" IS NULL OR OCTET_LENGTH(NEW.\"PHOTO\")<>OCTET_LENGTH(OLD.\"PHOTO\") OR "
                      "NEW.\"PHOTO\"<>OLD.\"PHOTO\") THEN"),
        std::string::npos);
    EXPECT_NE(
        compared.find("ELSE IF (NEW.\"NOTE\" IS NULL OR OCTET_LENGTH(NEW.\"NOTE\")<>OCTET_LENGTH(OLD.\"NOTE\") OR "
                      "CAST(NEW.\"NOTE\" AS BLOB SUB_TYPE 0)<>CAST(OLD.\"NOTE\" AS BLOB SUB_TYPE 0)) THEN"),
        std::string::npos);
    EXPECT_EQ(compared.find("CMP_BLOBS"), std::string::npos);
    r.loggedFields.pop_back();

    std::string del = LogTriggerBody(names, r, "DELETE");
    // Firebird fires triggers in ascending position and 32767 is the highest, so logging comes
    // after the relation's other BEFORE DELETE triggers at lower positions.
    EXPECT_NE(del.find("ACTIVE BEFORE DELETE POSITION 32767"), std::string::npos);
    EXPECT_NE(del.find("        DELETE FROM \"REPL$MAN\"\r\n"), std::string::npos);
    EXPECT_EQ(del.find("VAR$NEWPKEY="), std::string::npos);

    // The history trigger is built from the same definition but writes no field rows and does not
    // refer to the replication user.
    std::string history = HistoryTriggerBody(names, r, "INSERT");
    EXPECT_EQ(history.find("INTO \"REPL$FIELD\""), std::string::npos);
    EXPECT_EQ(history.find("REPLUSER"), std::string::npos);
}

// A relation whose field statements pass the contexts of one trigger: the
// first trigger logs the change and the first fields and hands its SEQID on;
// the parts, named after it, store the other fields of that SEQID.
TEST(RelationTriggers, WideRelationsSplitTheirWorkIntoParts) {
    TObjectNames names("REPL$", 3);
    TRelationTriggerDef r;
    r.schemaId = 4;
    r.groupId = 2;
    r.relationId = 9;
    r.relationName = "WIDE";
    r.keyFields = {"ID"};
    for (int i = 1; i <= 120; ++i) r.loggedFields.push_back({Format("F{}", i), i + 1, TLogValueForm::Integer});
    // Two contexts a field in insert and delete triggers, four in update triggers.
    EXPECT_EQ(TriggerPartCount(r, "INSERT", false), 2);
    // 120 fields at 4 contexts make 480, and at 2 contexts 240. The first update trigger below
    // stops after F50, which is 50 x 4 = 200 contexts; at 200 a trigger, 480 needs 3 parts and 240
    // needs 2.
    EXPECT_EQ(TriggerPartCount(r, "UPDATE", false), 3);
    EXPECT_EQ(TriggerPartCount(r, "DELETE", false), 2);
    EXPECT_EQ(TriggerPartCount(r, "INSERT", true), 1);
    EXPECT_EQ(TriggerPartCount(r, "UPDATE", true), 2);
    // The part index starts at 0, which keeps the trigger's own name; index 2 is the third part
    // and ends in _3.
    EXPECT_EQ(TriggerPartName("TG_U_REPL$WIDE_4_2_9", 0), "TG_U_REPL$WIDE_4_2_9");
    EXPECT_EQ(TriggerPartName("TG_U_REPL$WIDE_4_2_9", 2), "TG_U_REPL$WIDE_4_2_9_3");

    const std::vector<std::string> update = LogTriggerBodies(names, r, "UPDATE", "TG_U_REPL$WIDE_4_2_9");
    ASSERT_EQ(update.size(), 3u);
    // The lower position makes this trigger fire before the part at 32767, so the SEQID is stored
    // by the time the part reads it.
    EXPECT_NE(update[0].find("ACTIVE AFTER UPDATE POSITION 32766\r\n"), std::string::npos);
    // A USER_TRANSACTION variable outlives the row, so it is cleared on entry. Otherwise a row
    // that is not logged would leave an earlier row's SEQID in place, and the parts would add
    // their fields to the wrong change.
    EXPECT_NE(update[0].find("BEGIN\r\n  RDB$SET_CONTEXT('USER_TRANSACTION', 'TG_U_REPL$WIDE_4_2_9', NULL);"),
              std::string::npos);
    // The SEQID is handed on right after the insert that ends with the new key, so the parts see
    // one only when the change was logged.
    EXPECT_NE(update[0].find(":VAR$NEWPKEY);\r\n        RDB$SET_CONTEXT('USER_TRANSACTION', "
                             "'TG_U_REPL$WIDE_4_2_9', VAR$ID);\r\n"),
              std::string::npos);
    EXPECT_NE(update[0].find("NEW.\"F50\""), std::string::npos);
    EXPECT_EQ(update[0].find("NEW.\"F51\""), std::string::npos);
    // A part repeats neither the condition nor the key work of the first trigger; the null test on
    // VAR$ID alone decides whether it stores anything.
    EXPECT_TRUE(
        update[1].starts_with("FOR \"WIDE\"\r\nACTIVE AFTER UPDATE POSITION 32767\r\nAS\r\n"
                              "DECLARE VARIABLE VAR$ID INTEGER;\r\nDECLARE VARIABLE VAR$SCHEMAID INTEGER;\r\n"
                              "BEGIN\r\n  VAR$ID = RDB$GET_CONTEXT('USER_TRANSACTION', "
                              "'TG_U_REPL$WIDE_4_2_9');\r\n  IF (VAR$ID IS NOT NULL) THEN\r\n  BEGIN\r\n"
                              "    VAR$SCHEMAID = 4;\r\n    IF (NEW.\"F51\" IS NOT NULL OR OLD.\"F51\" IS NOT NULL)"))
        << update[1];
    EXPECT_NE(update[2].find("NEW.\"F120\""), std::string::npos);
    EXPECT_EQ(update[2].find("NEW.\"F100\""), std::string::npos);
    // The delete trigger's parts run before the row goes, like the trigger.
    const std::vector<std::string> del = LogTriggerBodies(names, r, "DELETE", "TG_D_REPL$WIDE_4_2_9");
    ASSERT_EQ(del.size(), 2u);
    EXPECT_NE(del[0].find("ACTIVE BEFORE DELETE POSITION 32766"), std::string::npos);
    EXPECT_NE(del[1].find("ACTIVE BEFORE DELETE POSITION 32767"), std::string::npos);

    // Work that fits one trigger keeps the one trigger as it stands.
    r.loggedFields.resize(100);
    // 100 fields at 2 contexts make 200, which still fits one insert trigger. Its text must equal
    // LogTriggerBody's exactly, with no SEQID handed on.
    EXPECT_EQ(LogTriggerBodies(names, r, "INSERT", "TG_I_REPL$WIDE_4_2_9"),
              std::vector<std::string>{LogTriggerBody(names, r, "INSERT")});
    EXPECT_NE(LogTriggerBody(names, r, "INSERT").find("POSITION 32767"), std::string::npos);
}

}  // namespace
}  // namespace mirro
