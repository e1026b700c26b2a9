/*
 * Generates the SQL text for the replication objects: table bodies, triggers, procedures, indexes,
 * and the GRANT statements that go with them. Nothing is executed here; the functions return
 * strings built from their arguments. SystemObjectDefs calls the body builders and lists the
 * results in creation order, and SystemObjectNames derives the plain name list from the same
 * definitions. The grant functions name tables, functions and procedures by the same words as the
 * bodies, so a change to a body usually needs a matching change in the grants. TObjectNames turns
 * a word into the actual, dialect-quoted object name throughout.
 */
#include "admin/SystemObjectsText.h"

#include "base/Format.h"
#include "engine/EngineText.h"
#include "engine/Identifiers.h"
#include "udf/UdfDeclarations.h"

namespace mirro {

// Takes a word such as LOG, turns it into the object name through Name() and then quotes it. A
// name that is already complete belongs in Quote(), otherwise Name() would be applied to it twice.
std::string TObjectNames::Quoted(std::string_view word) const { return QuoteName(dialect_, Name(word)); }

// Quotes a finished name as it stands, without Name(). RoutineGrantStatements needs this because
// it receives full trigger and procedure names.
std::string TObjectNames::Quote(std::string_view name) const { return QuoteName(dialect_, name); }

// Gives the SQL keyword for a kind. RoutineGrantStatements puts it before the grantee name, as in
// TO TRIGGER or TO PROCEDURE, so the words have to stay valid SQL.
const char* SysObjKindWord(TSysObjKind kind) {
    switch (kind) {
        case TSysObjKind::Table:
            return "TABLE";
        case TSysObjKind::Procedure:
            return "PROCEDURE";
        case TSysObjKind::Trigger:
            return "TRIGGER";
        case TSysObjKind::ExternalFunction:
            return "EXTERNAL FUNCTION";
        case TSysObjKind::Generator:
            return "GENERATOR";
        case TSysObjKind::Role:
            return "ROLE";
        case TSysObjKind::Index:
            return "INDEX";
    }
    // Reached just for a value that matches none of the cases above; the caller then gets an empty
    // word, not a null pointer.
    return "";
}

// Puts CR LF between lines but not after the last one, so two lines give one separator and an
// empty list gives an empty string.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

namespace {

// Text subtype, used for DESCRIPTION in MAN; the CONFLICT column next to it is declared as a plain
// BLOB.
const char* kTextBlob = "BLOB SUB_TYPE TEXT SEGMENT SIZE 80";

// Column list shared by LOG and MAN, so that a row can be copied between them with INSERT ...
// SELECT. DBMASK_PENDING needs its default of 0: the procedures leave it out when they insert, and
// their bit operations count on a value that is not null. The one keyLength fills both {0} places,
// so the old and new key columns are equally wide.
std::string LogColumns(int32_t keyLength) {
    return Format(
        "SCHEMAID INTEGER NOT NULL, GROUPID INTEGER NOT NULL, DBMASK INTEGER NOT NULL, "
        "DBMASK_PENDING INTEGER DEFAULT 0 NOT NULL, SEQID INTEGER NOT NULL, RELATIONID INTEGER NOT NULL, "
        "REPLTYPE CHAR(1), STAMP TIMESTAMP DEFAULT 'NOW' NOT NULL, OLDPKEY VARCHAR({0}), NEWPKEY VARCHAR({0})",
        keyLength);
}

}  // namespace

// The key puts GROUPID between SCHEMAID and SEQID, while the procedures look rows up by SCHEMAID
// and SEQID alone. SystemObjectDefs therefore adds an index on just these two columns.
std::string LogTableBody(int32_t keyLength) {
    return "(" + LogColumns(keyLength) + ", PRIMARY KEY (SCHEMAID, GROUPID, SEQID))";
}

// LOG's columns plus two nullable blobs, which LOG_DELETE fills or extends when it moves a change
// here.
std::string ManTableBody(int32_t keyLength) {
    return "(" + LogColumns(keyLength) + ", DESCRIPTION " + kTextBlob +
           ", CONFLICT BLOB, PRIMARY KEY (SCHEMAID, GROUPID, SEQID))";
}

// Holds the field values of a change, one row per MODE and FIELDID. There is no GROUPID, so LOG,
// MAN and HISTORY rows reach their values through SCHEMAID and SEQID only. DATATYPE tells how the
// bytes in DATA were encoded; FIELD_INSERT writes that pair and FIELD2 decodes it.
std::string FieldTableBody() {
    return "(SCHEMAID INTEGER NOT NULL, SEQID INTEGER NOT NULL, MODE CHAR(1) NOT NULL, FIELDID INTEGER NOT NULL, "
           "DATATYPE CHAR(1) NOT NULL, DATA BLOB SUB_TYPE 0 SEGMENT SIZE 80, "
           "PRIMARY KEY (SCHEMAID, SEQID, MODE, FIELDID))";
}

// The key allows at most one row per schema, group and relation. The single-row SELECTs in LOG2
// and in LOG's delete trigger depend on that, since a second match would raise an error in them.
std::string ConfigTableBody() {
    return "(SCHEMAID INTEGER NOT NULL, GROUPID INTEGER NOT NULL, RELATIONID INTEGER NOT NULL, "
           "RELATIONNAME VARCHAR(100), DBMASK INTEGER NOT NULL, REPLUSER VARCHAR(31) NOT NULL, "
           "SEPARATOR CHAR(1), DISABLED CHAR(1) NOT NULL, SRCDBID INTEGER NOT NULL, "
           "PRIMARY KEY (SCHEMAID, GROUPID, RELATIONID))";
}

// STATUS is part of the key, so the source row and the target row of one transfer can exist side
// by side under the same TRANSFERID.
std::string TransferTableBody() {
    return "(TRANSFERID INTEGER NOT NULL, STATUS CHAR(1) NOT NULL /* S..source, T..target */, "
           "SCHEMAID INTEGER NOT NULL, GROUPID INTEGER NOT NULL, DBID INTEGER NOT NULL, STAMP TIMESTAMP, "
           "STAMP_SENT TIMESTAMP, STAMP_REC TIMESTAMP, STAMP_PROC TIMESTAMP, TRANSFERID_ACK INTEGER, "
           "OFFTRANSFER VARCHAR(10), RESEND_FLAG CHAR(1) DEFAULT 'N' NOT NULL, "
           "PRIMARY KEY (SCHEMAID, TRANSFERID, STATUS, GROUPID, DBID))";
}

// SEQID is outside the key: there is one position per schema, group and DBID, and it is moved by
// updating the row. LOG's delete trigger advances the row with DBID 0.
std::string SnapshotTableBody() {
    return "(SCHEMAID INTEGER NOT NULL, GROUPID INTEGER NOT NULL, DBID INTEGER NOT NULL, SEQID INTEGER NOT NULL, "
           "PRIMARY KEY (SCHEMAID, GROUPID, DBID))";
}

// Unlike in SNAPSHOT, SEQID belongs to the key here, so one database can have many rows, one for
// each sequence number.
std::string AppliedTableBody() {
    return "(SCHEMAID INTEGER NOT NULL, GROUPID INTEGER NOT NULL, DBID INTEGER NOT NULL, SEQID INTEGER NOT NULL, "
           "TRANSFERID INTEGER DEFAULT 0 NOT NULL, PRIMARY KEY (SCHEMAID, GROUPID, DBID, SEQID))";
}

// Has key columns only, so a row carries no information beyond its existence, and the primary key
// refuses a second row for the same schema, group and database.
std::string RunLockTableBody() {
    return "(SCHEMAID INTEGER NOT NULL, GROUPID INTEGER NOT NULL, DBID INTEGER NOT NULL, "
           "PRIMARY KEY (SCHEMAID, GROUPID, DBID))";
}

// Name and value pairs; NAME is unique and VAL may be null.
std::string EnvironmentTableBody() { return "(NAME VARCHAR(50) NOT NULL, VAL VARCHAR(1024), PRIMARY KEY (NAME))"; }

// Has its own column list because it carries no database masks and uses VERTYPE in place of
// REPLTYPE. keyLength sizes both key columns, as in LOG.
std::string HistoryTableBody(int32_t keyLength) {
    return Format(
        "(SCHEMAID INTEGER NOT NULL, GROUPID INTEGER NOT NULL, RELATIONID INTEGER NOT NULL, SEQID INTEGER NOT NULL, "
        "STAMP TIMESTAMP DEFAULT 'NOW' NOT NULL, VERTYPE CHAR(1), OLDPKEY VARCHAR({0}), NEWPKEY VARCHAR({0}), "
        "PRIMARY KEY (SCHEMAID, GROUPID, RELATIONID, SEQID))",
        keyLength);
}

// Shared by LOG and HISTORY. It must run before the insert, since it changes NEW. A SEQID supplied
// by the caller is kept, which lets a row moved between LOG and MAN stay linked to its FIELD rows;
// a null one is drawn from GEN_SEQID.
std::string SequenceTriggerBody(const TObjectNames& names, std::string_view tableWord, bool nowAsUtc, bool postEvent) {
    std::vector<std::string> lines{"FOR " + names.Quoted(tableWord),
                                   "ACTIVE BEFORE INSERT POSITION 0",
                                   "AS",
                                   "BEGIN",
                                   "  IF (NEW.SEQID IS NULL) THEN",
                                   "    NEW.SEQID = GEN_ID(" + names.Quoted("GEN_SEQID") + ",1);"};
    // Stands outside the IF above, which governs one statement only, so the assignment does not
    // depend on how SEQID was set. It replaces the column's 'NOW' default.
    if (nowAsUtc) lines.push_back("  NEW.STAMP = " + names.Quoted("NOWUTC") + "();");
    // The event name sits inside a single-quoted SQL literal, so quotes in the prefix have to be
    // doubled. Listeners receive the event when the inserting transaction commits.
    if (postEvent) lines.push_back("  POST_EVENT '" + EscapeSQLQuotes(names.Prefix()) + "REPLICATENOW';");
    lines.push_back("END");
    return JoinLines(lines);
}

// Moves the SNAPSHOT position with DBID 0 forward when the user named in CONFIG deletes a LOG row;
// deletions by other users leave it alone. The test SEQID<OLD.SEQID keeps it from going back: with
// 10 stored, deleting 12 sets 12, and deleting 11 afterwards changes nothing. Without a CONFIG row
// the variable stays null, the comparison is not true and no update runs. USER is compared as it
// stands, so REPLUSER must be stored in the server's upper-case form.
std::string LogDeleteTriggerBody(const TObjectNames& names) {
    return JoinLines({
        "FOR " + names.Quoted("LOG"),
        "ACTIVE AFTER DELETE POSITION 0",
        "AS",
        "  DECLARE VARIABLE VAR$REPLUSER CHAR(31);",
        "BEGIN",
        "  SELECT REPLUSER FROM " + names.Quoted("CONFIG"),
        "  WHERE SCHEMAID=OLD.SCHEMAID AND GROUPID=OLD.GROUPID AND RELATIONID=OLD.RELATIONID",
        "  INTO VAR$REPLUSER;",
        "  IF (USER=VAR$REPLUSER) THEN",
        "    UPDATE " + names.Quoted("SNAPSHOT") +
            " SET SEQID=OLD.SEQID WHERE SCHEMAID=OLD.SCHEMAID AND GROUPID=OLD.GROUPID AND DBID=0 AND "
            "SEQID<OLD.SEQID;",
        "END",
    });
}

// Deletes the field values of a change once neither table refers to it. It is created twice, for
// LOG with MAN as the other table and the reverse. While a row with the same SCHEMAID and SEQID
// remains in the other table, the values stay. That is why LOG_DELETE and MAN_DELETE write the
// destination row before they remove the source row; in the opposite order the values would be
// lost during the move.
std::string FieldCleanupTriggerBody(const TObjectNames& names, std::string_view tableWord, std::string_view otherWord) {
    return JoinLines({
        "FOR " + names.Quoted(tableWord),
        "ACTIVE AFTER DELETE POSITION 0",
        "AS",
        "DECLARE VARIABLE VAR$N INTEGER;",
        "BEGIN",
        "  SELECT COUNT(*) FROM " + names.Quoted(otherWord) +
            " WHERE SCHEMAID=OLD.SCHEMAID AND SEQID=OLD.SEQID INTO VAR$N;",
        "  IF (VAR$N = 0) THEN",
        "    DELETE FROM " + names.Quoted("FIELD") + " WHERE SCHEMAID=OLD.SCHEMAID AND SEQID=OLD.SEQID;",
        "END",
    });
}

// Needs no count in another table, unlike the LOG and MAN variant: HISTORY draws its numbers from
// the same GEN_SEQID as LOG, so generated numbers do not coincide and the FIELD rows belong to
// this history row alone.
std::string HistoryFieldTriggerBody(const TObjectNames& names) {
    return JoinLines({
        "FOR " + names.Quoted("HISTORY"),
        "ACTIVE AFTER DELETE POSITION 0",
        "AS",
        "BEGIN",
        "  DELETE FROM " + names.Quoted("FIELD") + " WHERE SCHEMAID=OLD.SCHEMAID AND SEQID=OLD.SEQID;",
        "END",
    });
}

// Selectable procedure that returns LOG rows together with the relation name and separator from
// CONFIG. The result columns have to stay in step with the SELECT list and the INTO list below.
// The input parameters carry a P because the outputs already use the column names.
std::string Log2ProcedureBody(const TObjectNames& names, int32_t keyLength) {
    std::vector<std::string> lines{
        "(PSCHEMAID INTEGER, PGROUPID INTEGER)",
        Format("RETURNS (SCHEMAID INTEGER, GROUPID INTEGER, DBMASK INTEGER, DBMASK_PENDING INTEGER, SEQID INTEGER, "
               "RELATIONID INTEGER, REPLTYPE CHAR(1), STAMP TIMESTAMP, OLDPKEY VARCHAR({0}), NEWPKEY VARCHAR({0}), "
               "SEPARATOR CHAR(1), RELATIONNAME VARCHAR(100))",
               keyLength),
        "AS",
        "BEGIN",
    };
    // Zero in a parameter means no restriction, and each combination gets its own query with a
    // fixed WHERE clause. For example, (3,0) fails the first test and takes the second branch,
    // filtering on the schema only. A null parameter makes its test not true and so acts like
    // zero. The order matters: the test for both values must come first, or the schema branch
    // would catch that case and ignore the group.
    const std::pair<const char*, const char*> branches[] = {
        {"  IF (PSCHEMAID<>0 AND PGROUPID<>0) THEN", "WHERE SCHEMAID=:pschemaid AND GROUPID=:pgroupid"},
        {"  ELSE IF (PSCHEMAID<>0) THEN", "WHERE SCHEMAID=:pschemaid"},
        {"  ELSE IF (PGROUPID<>0) THEN", "WHERE GROUPID=:pgroupid"},
        {"  ELSE", "/*all*/"},
    };
    // Writes the same loop four times, changing only the test and the filter; the ELSE words in
    // the tests join the pieces into one IF chain.
    for (const auto& [test, filter] : branches) {
        lines.push_back(test);
        lines.push_back(
            "    FOR SELECT SCHEMAID,GROUPID,DBMASK,DBMASK_PENDING,SEQID,RELATIONID,REPLTYPE,STAMP,OLDPKEY,NEWPKEY "
            "FROM " +
            names.Quoted("LOG"));
        lines.push_back(std::string("        ") + filter);
        lines.push_back("        ORDER BY SCHEMAID, GROUPID, SEQID");
        lines.push_back(
            "        INTO :schemaid,:groupid,:dbmask,:dbmask_pending,:seqid,:relationid,:repltype,:stamp,:oldpkey,"
            ":newpkey DO");
        lines.push_back("    BEGIN");
        // A SELECT INTO that finds no row leaves its variables as they were. Without these resets,
        // a LOG row that has no CONFIG entry would be returned with the name and separator of the
        // previous row.
        lines.push_back("      relationname = NULL;");
        lines.push_back("      separator = NULL;");
        lines.push_back("      SELECT RELATIONNAME,SEPARATOR FROM " + names.Quoted("CONFIG"));
        lines.push_back("      WHERE SCHEMAID=:schemaid AND GROUPID=:groupid AND RELATIONID=:relationid");
        lines.push_back("      INTO :relationname,:separator;");
        lines.push_back("      SUSPEND;");
        lines.push_back("    END");
    }
    lines.push_back("END");
    return JoinLines(lines);
}

// Takes databases out of a LOG row's mask. ACTIONTYPE 0 drops them, 1 moves them to DBMASK_PENDING
// and 2 hands them over to MAN with the description and conflict data. RESULT is a sum: 1 for LOG
// updated, 2 for LOG deleted, 16 for a MAN mask extended, 32 for a MAN row inserted. It stays 0
// when nothing matched.
std::string LogDeleteProcedureBody(const TObjectNames& names) {
    const std::string log = names.Quoted("LOG");
    const std::string man = names.Quoted("MAN");
    const std::string bitOr = names.Quoted("BIT_OR");
    const std::string bitAnd = names.Quoted("BIT_AND");
    const std::string bitNot = names.Quoted("BIT_NOT");
    const std::string concat = names.Quoted("CONCAT_BLOBS");
    // The colon marks a parameter or variable; the bare name is the column. Inside SQL statements
    // both have the same spelling, so without the colon the condition would compare a column with
    // itself.
    const std::string row = " WHERE SCHEMAID=:SCHEMAID AND SEQID=:SEQID";
    // DBMASK is first cut down to bits the row really has, counting pending ones for actions 0 and
    // 2; null means all of them. With DBMASK 6, nothing pending and argument 2, action 1 leaves
    // mask 4 and pending 2, RESULT 1. Action 0 with 2 then clears the pending bit, and action 0
    // with 4 empties both masks, so the row is deleted with RESULT 2. Action 2 writes MAN first,
    // because the INSERT reads the LOG row and the cleanup trigger looks for the MAN row.
    // Variables are set to null before a SELECT so that a missing row can be recognised.
    return JoinLines({
        "(SCHEMAID INTEGER, SEQID INTEGER, DBMASK INTEGER, ACTIONTYPE INTEGER, DESCRIPTION BLOB, CONFLICT BLOB)",
        "RETURNS (RESULT INTEGER)",
        "AS",
        "DECLARE VARIABLE VAR$DBMASK INTEGER;",
        "DECLARE VARIABLE VAR$DBMASK_PENDING INTEGER;",
        "DECLARE VARIABLE VAR$DBMASK2 INTEGER;",
        "DECLARE VARIABLE VAR$DBMASK_PENDING2 INTEGER;",
        "DECLARE VARIABLE VAR$DESCRIPTION BLOB;",
        "DECLARE VARIABLE VAR$CONFLICT BLOB;",
        "BEGIN",
        "  RESULT = 0;",
        "  SELECT DBMASK,DBMASK_PENDING FROM " + log + row + " INTO VAR$DBMASK,VAR$DBMASK_PENDING;",
        "  IF (VAR$DBMASK IS NULL) THEN",
        "    VAR$DBMASK = 0;",
        "  ELSE IF (ACTIONTYPE IN (0,2)) THEN",
        "    VAR$DBMASK = " + bitOr + "(VAR$DBMASK,VAR$DBMASK_PENDING);",
        "  IF (DBMASK IS NULL) THEN",
        "    DBMASK = VAR$DBMASK;",
        "  ELSE",
        "    DBMASK = " + bitAnd + "(VAR$DBMASK,DBMASK);",
        "  VAR$DBMASK = NULL;",
        "  VAR$DBMASK_PENDING = NULL;",
        "  IF (ACTIONTYPE = 2) THEN",
        "  BEGIN",
        "    SELECT DBMASK,DESCRIPTION,CONFLICT FROM " + man + row + " INTO VAR$DBMASK,VAR$DESCRIPTION,VAR$CONFLICT;",
        "    IF (VAR$DBMASK IS NOT NULL) THEN",
        "    BEGIN",
        "      VAR$DBMASK2 = " + bitOr + "(VAR$DBMASK,DBMASK);",
        "      IF (VAR$DBMASK2<>VAR$DBMASK) THEN",
        "        RESULT = RESULT + 16;",
        "      IF (DESCRIPTION IS NOT NULL) THEN",
        "      BEGIN",
        "        IF (VAR$DESCRIPTION IS NULL) THEN",
        "          VAR$DESCRIPTION = DESCRIPTION;",
        "        ELSE",
        "          VAR$DESCRIPTION = " + concat + "(VAR$DESCRIPTION,DESCRIPTION);",
        "      END",
        "      IF (CONFLICT IS NOT NULL) THEN",
        "      BEGIN",
        "        IF (VAR$CONFLICT IS NULL) THEN",
        "          VAR$CONFLICT = CONFLICT;",
        "        ELSE",
        "          VAR$CONFLICT = " + concat + "(VAR$CONFLICT,CONFLICT);",
        "      END",
        "      IF (VAR$DBMASK2<>VAR$DBMASK OR DESCRIPTION IS NOT NULL OR CONFLICT IS NOT NULL) THEN",
        "        UPDATE " + man + " SET DBMASK=:VAR$DBMASK2,DESCRIPTION=:VAR$DESCRIPTION,CONFLICT=:VAR$CONFLICT" + row +
            ";",
        "    END",
        "    ELSE",
        "    BEGIN",
        "      INSERT INTO " + man +
            "(SCHEMAID,GROUPID,DBMASK,SEQID,RELATIONID,REPLTYPE,STAMP,OLDPKEY,NEWPKEY,DESCRIPTION,CONFLICT) "
            "SELECT SCHEMAID,GROUPID,:DBMASK,SEQID,RELATIONID,REPLTYPE,STAMP,OLDPKEY,NEWPKEY,:DESCRIPTION,:CONFLICT "
            "FROM " +
            log + row + ";",
        "      VAR$DBMASK = NULL;",
        "      SELECT DBMASK FROM " + man + row + " INTO VAR$DBMASK;",
        "      IF (VAR$DBMASK IS NOT NULL) THEN",
        "        RESULT = RESULT + 32;",
        "    END",
        "  END",
        "  VAR$DBMASK = NULL;",
        "  SELECT DBMASK,DBMASK_PENDING FROM " + log + row + " INTO VAR$DBMASK,VAR$DBMASK_PENDING;",
        "  IF (VAR$DBMASK IS NOT NULL) THEN",
        "  BEGIN",
        "    VAR$DBMASK2 = " + bitAnd + "(VAR$DBMASK," + bitNot + "(DBMASK));",
        "    IF (ACTIONTYPE = 1) THEN",
        "      VAR$DBMASK_PENDING2 = " + bitOr + "(VAR$DBMASK_PENDING,DBMASK);",
        "    ELSE",
        "      VAR$DBMASK_PENDING2 = " + bitAnd + "(VAR$DBMASK_PENDING," + bitNot + "(DBMASK));",
        "    IF (VAR$DBMASK2<>0 OR VAR$DBMASK_PENDING2<>0) THEN",
        "    BEGIN",
        "      IF (VAR$DBMASK2<>VAR$DBMASK OR VAR$DBMASK_PENDING2<>VAR$DBMASK_PENDING) THEN",
        "      BEGIN",
        "        RESULT = RESULT + 1;",
        "        UPDATE " + log + " SET DBMASK=:VAR$DBMASK2,DBMASK_PENDING=:VAR$DBMASK_PENDING2" + row + ";",
        "      END",
        "    END",
        "    ELSE",
        "    BEGIN",
        "      DELETE FROM " + log + row + ";",
        "      RESULT = RESULT + 2;",
        "    END",
        "  END",
        "END",
    });
}

// Counterpart of LOG_DELETE for MAN. ACTIONTYPE 1 puts the chosen databases back into LOG before
// taking them out of MAN; with other values they are just removed. RESULT uses the same sums, with
// the tables exchanged: 1 and 2 report MAN updated or deleted, 16 and 32 report LOG extended or
// inserted.
std::string ManDeleteProcedureBody(const TObjectNames& names) {
    const std::string log = names.Quoted("LOG");
    const std::string man = names.Quoted("MAN");
    const std::string bitOr = names.Quoted("BIT_OR");
    const std::string bitAnd = names.Quoted("BIT_AND");
    const std::string bitNot = names.Quoted("BIT_NOT");
    // Used for both tables, since a change keeps its SCHEMAID and SEQID when it moves. GROUPID is
    // not needed to find it.
    const std::string row = " WHERE SCHEMAID=:SCHEMAID AND SEQID=:SEQID";
    // Example with ACTIONTYPE 1, MAN mask 6, LOG mask 1 and argument 2: LOG becomes 3, MAN becomes
    // 4, and RESULT is 16+1=17. With a null argument all of 6 moves, LOG becomes 7, the MAN row is
    // deleted and RESULT is 18. If LOG has no such row, a new one is inserted with the moved bits,
    // giving 32 in place of 16. Where the LOG mask grows, the moved bits are also cleared from
    // DBMASK_PENDING, so a database is not both due and pending.
    return JoinLines({
        "(SCHEMAID INTEGER, SEQID INTEGER, DBMASK INTEGER, ACTIONTYPE INTEGER)",
        "RETURNS (RESULT INTEGER)",
        "AS",
        "DECLARE VARIABLE VAR$DBMASK INTEGER;",
        "DECLARE VARIABLE VAR$DBMASK2 INTEGER;",
        "BEGIN",
        "  RESULT = 0;",
        "  SELECT DBMASK FROM " + man + row + " INTO VAR$DBMASK;",
        "  IF (VAR$DBMASK IS NULL) THEN",
        "    VAR$DBMASK = 0;",
        "  IF (DBMASK IS NULL) THEN",
        "    DBMASK = VAR$DBMASK;",
        "  ELSE",
        "    DBMASK = " + bitAnd + "(VAR$DBMASK,DBMASK);",
        "  VAR$DBMASK = NULL;",
        "  IF (ACTIONTYPE = 1) THEN",
        "  BEGIN",
        "    SELECT DBMASK FROM " + log + row + " INTO VAR$DBMASK;",
        "    IF (VAR$DBMASK IS NOT NULL) THEN",
        "    BEGIN",
        "      VAR$DBMASK2 = " + bitOr + "(VAR$DBMASK,DBMASK);",
        "      IF (VAR$DBMASK2<>VAR$DBMASK) THEN",
        "      BEGIN",
        "        RESULT = RESULT + 16;",
        "        UPDATE " + log + " SET DBMASK=:VAR$DBMASK2,DBMASK_PENDING=" + bitAnd + "(DBMASK_PENDING," + bitNot +
            "(:DBMASK))" + row + ";",
        "      END",
        "    END",
        "    ELSE",
        "    BEGIN",
        "      INSERT INTO " + log +
            "(SCHEMAID,GROUPID,DBMASK,SEQID,RELATIONID,REPLTYPE,STAMP,OLDPKEY,NEWPKEY) "
            "SELECT SCHEMAID,GROUPID,:DBMASK,SEQID,RELATIONID,REPLTYPE,STAMP,OLDPKEY,NEWPKEY FROM " +
            man + row + ";",
        "      VAR$DBMASK = NULL;",
        "      SELECT DBMASK FROM " + log + row + " INTO VAR$DBMASK;",
        "      IF (VAR$DBMASK IS NOT NULL) THEN",
        "        RESULT = RESULT + 32;",
        "    END",
        "  END",
        "  VAR$DBMASK = NULL;",
        "  SELECT DBMASK FROM " + man + row + " INTO VAR$DBMASK;",
        "  IF (VAR$DBMASK IS NOT NULL) THEN",
        "  BEGIN",
        "    VAR$DBMASK2 = " + bitAnd + "(VAR$DBMASK," + bitNot + "(DBMASK));",
        "    IF (VAR$DBMASK2<>0) THEN",
        "    BEGIN",
        "      IF (VAR$DBMASK2<>VAR$DBMASK) THEN",
        "      BEGIN",
        "        UPDATE " + man + " SET DBMASK=:VAR$DBMASK2" + row + ";",
        "        RESULT = RESULT + 1;",
        "      END",
        "    END",
        "    ELSE",
        "    BEGIN",
        "      DELETE FROM " + man + row + ";",
        "      RESULT = RESULT + 2;",
        "    END",
        "  END",
        "END",
    });
}

// Adds a change to LOG or, if the schema and SEQID are already there, merges only the database
// mask and keeps the other columns. RESULT is 2 for a new row, 1 for an extended mask and 0 for no
// change. With mask 5 stored, argument 1 gives 0, while argument 2 stores 7 and gives 1. The two
// key parameters have lengths of their own, separate from the keyLength of the table columns.
std::string LogInsertProcedureBody(const TObjectNames& names, int32_t oldKeyLength, int32_t newKeyLength) {
    const std::string log = names.Quoted("LOG");
    const std::string row = " WHERE SCHEMAID=:SCHEMAID AND SEQID=:SEQID";
    return JoinLines({
        Format("(SCHEMAID INTEGER, GROUPID INTEGER, DBMASK INTEGER, SEQID INTEGER, RELATIONID INTEGER, "
               "REPLTYPE CHAR(1), STAMP TIMESTAMP, OLDPKEY VARCHAR({}), NEWPKEY VARCHAR({}))",
               oldKeyLength, newKeyLength),
        "RETURNS (RESULT INTEGER)",
        "AS",
        "DECLARE VARIABLE VAR$DBMASK INTEGER;",
        "DECLARE VARIABLE VAR$DBMASK2 INTEGER;",
        "BEGIN",
        "  RESULT = 0;",
        "  SELECT DBMASK FROM " + log + row + " INTO VAR$DBMASK;",
        "  IF (VAR$DBMASK IS NOT NULL) THEN",
        "  BEGIN",
        "    VAR$DBMASK2 = " + names.Quoted("BIT_OR") + "(VAR$DBMASK,DBMASK);",
        "    IF (VAR$DBMASK2<>VAR$DBMASK) THEN",
        "    BEGIN",
        "      RESULT = 1;",
        "      UPDATE " + log + " SET DBMASK=:VAR$DBMASK2" + row + ";",
        "    END",
        "  END",
        "  ELSE",
        "  BEGIN",
        "    INSERT INTO " + log +
            "(SCHEMAID,GROUPID,DBMASK,SEQID,RELATIONID,REPLTYPE,STAMP,OLDPKEY,NEWPKEY) "
            "VALUES(:SCHEMAID,:GROUPID,:DBMASK,:SEQID,:RELATIONID,:REPLTYPE,:STAMP,:OLDPKEY,:NEWPKEY);",
        "    RESULT = 2;",
        "  END",
        "END",
    });
}

// DATA_S is declared CHARACTER SET NONE like the string parameters of the
// functions: 32765 bytes hold any string value in every database character
// set (a VARCHAR(32765) of the database's own set would not fit in UTF8).
std::string FieldInsertProcedureBody(const TObjectNames& names) {
    // The first value wins: if the field already has a row for this MODE, the procedure exits
    // without touching it. Otherwise the nested IFs pick the parameter for DATATYPE and encode it
    // into DATA_B, each ELSE belonging to the nearest open IF. 'B' passes through all of them and
    // stores DATA_B as supplied, 'M' copies DATA_M, and an unknown letter is stored as 'N' with
    // null data. A null DATATYPE is turned into 'N' beforehand, since comparisons with null are
    // not true and the column does not accept null.
    return JoinLines({
        "(SCHEMAID INTEGER, SEQID INTEGER, MODE CHAR(1), FIELDID INTEGER, DATATYPE CHAR(1), DATA_N INTEGER, "
        "DATA_B BLOB, DATA_M BLOB, DATA_I INTEGER, DATA_T TIMESTAMP, DATA_D DOUBLE PRECISION, "
        "DATA_S VARCHAR(32765) CHARACTER SET NONE)",
        "AS",
        "DECLARE VARIABLE VAR$N INTEGER;",
        "BEGIN",
        "  SELECT COUNT(*) FROM " + names.Quoted("FIELD") +
            " WHERE SCHEMAID=:SCHEMAID AND SEQID=:SEQID AND MODE=:MODE AND FIELDID=:FIELDID INTO VAR$N;",
        "  IF (VAR$N > 0) THEN",
        "    EXIT;",
        "  IF (DATATYPE IS NULL) THEN",
        "    DATATYPE = 'N';",
        "  IF (DATATYPE<>'B') THEN",
        "    IF (DATATYPE<>'M') THEN",
        "      IF (DATATYPE<>'I') THEN",
        "        IF (DATATYPE<>'T') THEN",
        "          IF (DATATYPE<>'D') THEN",
        "            IF (DATATYPE<>'S') THEN",
        "            BEGIN",
        "              DATA_B = NULL;",
        "              DATATYPE = 'N';",
        "            END",
        "            ELSE",
        "              DATA_B = " + names.Quoted("STRING_TO_BLOB") + "(DATA_S);",
        "          ELSE",
        "            DATA_B = " + names.Quoted("DOUBLE_TO_BLOB") + "(DATA_D);",
        "        ELSE",
        "          DATA_B = " + names.Quoted("TIMESTAMP_TO_BLOB") + "(DATA_T);",
        "      ELSE",
        "        DATA_B = " + names.Quoted("INTEGER_TO_BLOB") + "(DATA_I);",
        "    ELSE",
        "      DATA_B = DATA_M;",
        "  INSERT INTO " + names.Quoted("FIELD") +
            "(SCHEMAID, SEQID, MODE, FIELDID, DATATYPE, DATA) VALUES (:SCHEMAID, :SEQID, :MODE, :FIELDID, "
            ":DATATYPE, :DATA_B);",
        "END",
    });
}

// Reads back what FIELD_INSERT stored: each row of the change has its blob decoded into the output
// column that fits DATATYPE, while DATA_B carries the raw blob for every type. The ELSE branches
// are needed because output variables keep their values between SUSPENDs; an integer row followed
// by a string row would otherwise return the old integer again. Rows are selected by schema and
// SEQID only, so the caller gets all modes and fields.
std::string Field2ProcedureBody(const TObjectNames& names) {
    return JoinLines({
        "(PSCHEMAID INTEGER, PSEQID INTEGER, PMODE CHAR(1) /* not used */, PFIELDID INTEGER /* not used */)",
        "RETURNS (SCHEMAID INTEGER, SEQID INTEGER, MODE CHAR(1), FIELDID INTEGER, DATATYPE CHAR(1), "
        "DATA_N INTEGER, DATA_B BLOB, DATA_M BLOB, DATA_I INTEGER, DATA_D DOUBLE PRECISION, DATA_T TIMESTAMP, "
        "DATA_S VARCHAR(32765) CHARACTER SET NONE)",
        "AS",
        "BEGIN",
        "  Data_N = NULL;",
        "  FOR SELECT SCHEMAID,SEQID,FIELDID,MODE,DATATYPE,DATA FROM " + names.Quoted("FIELD"),
        "      WHERE SCHEMAID=:pschemaid AND SEQID=:pseqid",
        "      ORDER BY SCHEMAID,SEQID,MODE,FIELDID",
        "      INTO :schemaid,:seqid,:fieldid,:mode,:datatype,:data_b DO",
        "  BEGIN",
        "    IF (datatype = 'T') THEN",
        "      Data_T = " + names.Quoted("BLOB_TO_TIMESTAMP") + "(:data_b);",
        "    ELSE",
        "      Data_T = NULL;",
        "    IF (datatype = 'I') THEN",
        "      Data_I = " + names.Quoted("BLOB_TO_INTEGER") + "(:data_b);",
        "    ELSE",
        "      Data_I = NULL;",
        "    IF (datatype = 'D') THEN",
        "      Data_D = " + names.Quoted("BLOB_TO_DOUBLE") + "(:data_b);",
        "    ELSE",
        "      Data_D = NULL;",
        "    IF (datatype = 'S') THEN",
        "      Data_S = " + names.Quoted("BLOB_TO_STRING") + "(:data_b);",
        "    ELSE",
        "      Data_S = NULL;",
        "    IF (datatype = 'M') THEN",
        "      Data_M = Data_B;",
        "    ELSE",
        "      Data_M = NULL;",
        "    SUSPEND;",
        "  END",
        "END",
    });
}

// The same six procedures are created in SystemObjectDefs and granted in
// ReplicationGranteeStatements; a procedure added or renamed has to be changed in all three
// places.
const std::vector<std::string> kLogProcedureWords{"LOG2",       "LOG_DELETE", "LOG_INSERT",
                                                  "MAN_DELETE", "FIELD2",     "FIELD_INSERT"};

// Derived from the declaration table that SystemObjectDefs also loops over, so the function grants
// follow the created functions without a second list.
std::vector<std::string> FunctionWords() {
    std::vector<std::string> words;
    for (const udf::UdfDeclaration& d : udf::kUdfDeclarations) words.push_back(udf::UdfObjectWord(d.entry));
    return words;
}

// The order is the creation order, and an object has to come after whatever its body mentions.
// Tables precede their indexes and triggers, the external functions precede the routines that call
// them, and GEN_SEQID precedes the insert triggers. Moving an entry up can make its CREATE
// statement fail on a fresh database.
std::vector<TSysObjDef> SystemObjectDefs(const TObjectNames& names, const TSysObjOptions& o) {
    using K = TSysObjKind;
    std::vector<TSysObjDef> defs;
    // Must be called after the table's own entry. The body names the table and the two columns by
    // which the procedures and cleanup triggers search.
    auto index = [&](std::string_view tableWord) {
        defs.push_back(
            {K::Index, "I_" + names.Name(tableWord) + "_SEQID", names.Quoted(tableWord) + "(SCHEMAID,SEQID)"});
    };
    // A generator needs nothing after its name, hence the empty body.
    defs.push_back({K::Generator, names.Name("GEN_TRANSFERID"), ""});
    defs.push_back({K::Table, names.Name("TRANSFER"), TransferTableBody()});
    defs.push_back({K::Table, names.Name("SNAPSHOT"), SnapshotTableBody()});
    defs.push_back({K::Table, names.Name("ENVIRONMENT"), EnvironmentTableBody()});
    defs.push_back({K::Table, names.Name("APPLIED"), AppliedTableBody()});
    defs.push_back({K::Table, names.Name("RUNLOCK"), RunLockTableBody()});
    for (const udf::UdfDeclaration& d : udf::kUdfDeclarations)
        defs.push_back({K::ExternalFunction, names.Name(udf::UdfObjectWord(d.entry)), udf::UdfDeclarationBody(d)});
    defs.push_back({K::Table, names.Name("FIELD"), FieldTableBody()});
    defs.push_back({K::Table, names.Name("LOG"), LogTableBody(o.keyLength)});
    index("LOG");
    defs.push_back({K::Table, names.Name("MAN"), ManTableBody(o.keyLength)});
    index("MAN");
    // Placed after both LOG and MAN, because each of the two triggers counts rows in the other
    // table.
    defs.push_back({K::Trigger, "TG_D_" + names.Name("LOG_FIELD"), FieldCleanupTriggerBody(names, "LOG", "MAN")});
    defs.push_back({K::Trigger, "TG_D_" + names.Name("MAN_FIELD"), FieldCleanupTriggerBody(names, "MAN", "LOG")});
    defs.push_back({K::Generator, names.Name("GEN_SEQID"), ""});
    // Only inserts into LOG post the event; the HISTORY trigger further down passes false.
    defs.push_back(
        {K::Trigger, "TG_I_" + names.Name("LOG_SEQID"), SequenceTriggerBody(names, "LOG", o.nowAsUtc, true)});
    defs.push_back({K::Table, names.Name("CONFIG"), ConfigTableBody()});
    // Reads CONFIG and updates SNAPSHOT, so it waits until here although its own table LOG was
    // defined much earlier.
    defs.push_back({K::Trigger, "TG_D_" + names.Name("LOG_SEQID"), LogDeleteTriggerBody(names)});
    defs.push_back({K::Procedure, names.Name("LOG2"), Log2ProcedureBody(names, o.keyLength)});
    defs.push_back({K::Procedure, names.Name("LOG_DELETE"), LogDeleteProcedureBody(names)});
    defs.push_back({K::Procedure, names.Name("MAN_DELETE"), ManDeleteProcedureBody(names)});
    defs.push_back(
        {K::Procedure, names.Name("LOG_INSERT"), LogInsertProcedureBody(names, o.logOldKeyLength, o.logNewKeyLength)});
    defs.push_back({K::Procedure, names.Name("FIELD_INSERT"), FieldInsertProcedureBody(names)});
    defs.push_back({K::Procedure, names.Name("FIELD2"), Field2ProcedureBody(names)});
    // HISTORY and its index and triggers exist on a source database only. The name list and the
    // grant functions take the same flag, and it must have the same value there, or they would
    // refer to a table that was never created.
    if (o.source) {
        defs.push_back({K::Table, names.Name("HISTORY"), HistoryTableBody(o.keyLength)});
        index("HISTORY");
        defs.push_back({K::Trigger, "TG_D_" + names.Name("HISTORY_FIELD"), HistoryFieldTriggerBody(names)});
        defs.push_back({K::Trigger, "TG_I_" + names.Name("HISTORY_SEQID"),
                        SequenceTriggerBody(names, "HISTORY", o.nowAsUtc, false)});
    }
    return defs;
}

// Builds the complete definitions and keeps just the names, in creation order. Default key lengths
// and time options are enough, because they affect the bodies alone; source is the one option that
// changes which objects are listed.
std::vector<std::string> SystemObjectNames(const TObjectNames& names, bool source) {
    TSysObjOptions options;
    options.source = source;
    std::vector<std::string> result;
    for (const TSysObjDef& def : SystemObjectDefs(names, options)) result.push_back(def.name);
    return result;
}

// Lists what the routine bodies above touch, so that the routines can work through their own
// rights. The braces hold, in order, the tables with full access, whether GEN_SEQID is used, the
// functions, and the tables that are only read. Tables and functions are given as words and quoted
// later, whereas the routine's own name is already complete. NOWUTC is listed whether or not the
// trigger was built with nowAsUtc; the function is created in both cases.
std::vector<TRoutineGrantDef> SystemRoutineGrants(const TObjectNames& names, bool source) {
    using K = TSysObjKind;
    std::vector<TRoutineGrantDef> grants{
        {K::Trigger, "TG_D_" + names.Name("LOG_FIELD"), {{"MAN", "FIELD"}, false, {}, {}}},
        {K::Trigger, "TG_D_" + names.Name("MAN_FIELD"), {{"LOG", "FIELD"}, false, {}, {}}},
        {K::Trigger, "TG_I_" + names.Name("LOG_SEQID"), {{}, true, {"NOWUTC"}, {}}},
        {K::Trigger, "TG_D_" + names.Name("LOG_SEQID"), {{"CONFIG", "SNAPSHOT"}, false, {}, {}}},
        {K::Procedure, names.Name("LOG2"), {{"LOG", "CONFIG"}, false, {}, {}}},
        {K::Procedure,
         names.Name("LOG_DELETE"),
         {{"LOG", "MAN"}, false, {"BIT_OR", "BIT_AND", "BIT_NOT", "CONCAT_BLOBS"}, {}}},
        {K::Procedure, names.Name("MAN_DELETE"), {{"LOG", "MAN"}, false, {"BIT_OR", "BIT_AND", "BIT_NOT"}, {}}},
        {K::Procedure, names.Name("LOG_INSERT"), {{"LOG"}, false, {"BIT_OR"}, {}}},
        {K::Procedure,
         names.Name("FIELD_INSERT"),
         {{"FIELD"}, false, {"STRING_TO_BLOB", "DOUBLE_TO_BLOB", "TIMESTAMP_TO_BLOB", "INTEGER_TO_BLOB"}, {}}},
        {K::Procedure,
         names.Name("FIELD2"),
         {{"FIELD"}, false, {"BLOB_TO_TIMESTAMP", "BLOB_TO_INTEGER", "BLOB_TO_DOUBLE", "BLOB_TO_STRING"}, {}}},
    };
    if (source) {
        grants.push_back({K::Trigger, "TG_D_" + names.Name("HISTORY_FIELD"), {{"FIELD"}, false, {}, {}}});
        grants.push_back({K::Trigger, "TG_I_" + names.Name("HISTORY_SEQID"), {{}, true, {"NOWUTC"}, {}}});
    }
    return grants;
}

// Needs of a trigger on a replicated relation. With history it gets HISTORY in place of LOG and
// MAN; the other rights are the same. ENVIRONMENT and SNAPSHOT go into readTables, so they are
// granted with SELECT and not ALL.
TRoutineNeeds RelationTriggerNeeds(bool history) {
    TRoutineNeeds needs;
    needs.tables = history ? std::vector<std::string>{"CONFIG", "HISTORY", "FIELD"}
                           : std::vector<std::string>{"CONFIG", "LOG", "MAN", "FIELD"};
    needs.seqGenerator = true;
    needs.functions = FunctionWords();
    needs.readTables = {"ENVIRONMENT", "SNAPSHOT"};
    return needs;
}

std::vector<std::string> RoutineGrantStatements(const TObjectNames& names, TSysObjKind kind, std::string_view name,
                                                const TRoutineNeeds& needs) {
    // The kind word is required here: without TRIGGER or PROCEDURE in front, the server would take
    // the name for a user or role.
    const std::string grantee = std::string(SysObjKindWord(kind)) + " " + names.Quote(name);
    std::vector<std::string> statements;
    for (const std::string& table : needs.tables)
        statements.push_back("GRANT ALL ON " + names.Quoted(table) + " TO " + grantee + ";");
    // Drawing a number with GEN_ID is a right of its own and is not covered by the table grants.
    if (needs.seqGenerator)
        statements.push_back("GRANT USAGE ON GENERATOR " + names.Quoted("GEN_SEQID") + " TO " + grantee + ";");
    for (const std::string& function : needs.functions)
        statements.push_back("GRANT EXECUTE ON FUNCTION " + names.Quoted(function) + " TO " + grantee + ";");
    for (const std::string& table : needs.readTables)
        statements.push_back("GRANT SELECT ON " + names.Quoted(table) + " TO " + grantee + ";");
    return statements;
}

// Rights for the account or role that runs the replication, as opposed to those of the routines.
// quotedGrantee goes into the statements unchanged, so the caller has to quote it and add any
// keyword it needs.
std::vector<std::string> ReplicationGranteeStatements(const TObjectNames& names, std::string_view quotedGrantee,
                                                      bool source) {
    const std::string to = " TO " + std::string(quotedGrantee) + ";";
    std::vector<std::string> statements;
    for (const char* table : {"TRANSFER", "LOG", "MAN", "CONFIG", "FIELD"})
        statements.push_back("GRANT ALL ON " + names.Quoted(table) + to);
    for (const char* procedure : {"LOG2", "LOG_DELETE", "MAN_DELETE", "LOG_INSERT", "FIELD_INSERT", "FIELD2"})
        statements.push_back("GRANT EXECUTE ON PROCEDURE " + names.Quoted(procedure) + to);
    statements.push_back("GRANT ALL ON " + names.Quoted("ENVIRONMENT") + to);
    statements.push_back("GRANT ALL ON " + names.Quoted("SNAPSHOT") + to);
    statements.push_back("GRANT ALL ON " + names.Quoted("APPLIED") + to);
    statements.push_back("GRANT ALL ON " + names.Quoted("RUNLOCK") + to);
    // Must match the source flag used at creation, as this GRANT fails where HISTORY does not
    // exist.
    if (source) statements.push_back("GRANT ALL ON " + names.Quoted("HISTORY") + to);
    for (const char* generator : {"GEN_SEQID", "GEN_TRANSFERID"})
        statements.push_back("GRANT USAGE ON GENERATOR " + names.Quoted(generator) + to);
    // Covers all declared functions, so a newly declared one is granted here without a change to
    // this code.
    for (const std::string& function : FunctionWords())
        statements.push_back("GRANT EXECUTE ON FUNCTION " + names.Quoted(function) + to);
    return statements;
}

}  // namespace mirro
