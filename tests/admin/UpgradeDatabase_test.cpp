// Upgrading a replicated database of an older form to the current objects.
#include <gtest/gtest.h>

#include "admin/SystemObjects.h"
#include "engine/MirrovanError.h"
#include "tests/admin/MaintFixture.h"
#include "tests/support/Isql.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;

// The application table of both databases, with a foreign trigger whose name
// only looks like a replication trigger when "_" is taken as a wildcard.
constexpr const char* kApplication = R"SQL(
CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), PARENT_ID INTEGER, CODE VARCHAR(10),
  OTHER INTEGER);
SET TERM ^ ;
CREATE TRIGGER TGXD_REPL$KEEP FOR ITEMS AFTER DELETE AS BEGIN END^
SET TERM ; ^
COMMIT;
)SQL";

// Replication objects of an older release: DBID in the keys of CONFIG, LOG
// and MAN, unique constraints, an extra MAN index, packed foreign keys in
// NEWFKEY, no DISABLED/SRCDBID/REPLUSER, RESEND_FLAG, DBMASK_PENDING, STAMP,
// DESCRIPTION, CONFLICT columns, the old generator, old procedures and
// per-relation triggers, no ENVIRONMENT table.
constexpr const char* kOldObjects = R"SQL(
CREATE TABLE REPL$CONFIG (DBID INTEGER NOT NULL, SCHEMAID INTEGER NOT NULL, GROUPID INTEGER NOT NULL,
  RELATIONID INTEGER NOT NULL, RELATIONNAME VARCHAR(100), DBMASK INTEGER NOT NULL, SEPARATOR CHAR(1),
  PRIMARY KEY (DBID, SCHEMAID, GROUPID, RELATIONID));
CREATE TABLE REPL$LOG (DBID INTEGER NOT NULL, SCHEMAID INTEGER NOT NULL, GROUPID INTEGER NOT NULL,
  DBMASK INTEGER NOT NULL, SEQID INTEGER NOT NULL, RELATIONID INTEGER NOT NULL, REPLTYPE CHAR(1),
  OLDPKEY VARCHAR(255), NEWPKEY VARCHAR(255), NEWFKEY VARCHAR(255),
  PRIMARY KEY (DBID, SCHEMAID, GROUPID, SEQID), UNIQUE (SEQID));
CREATE TABLE REPL$MAN (DBID INTEGER NOT NULL, SCHEMAID INTEGER NOT NULL, GROUPID INTEGER NOT NULL,
  DBMASK INTEGER NOT NULL, SEQID INTEGER NOT NULL, RELATIONID INTEGER NOT NULL, REPLTYPE CHAR(1),
  OLDPKEY VARCHAR(255), NEWPKEY VARCHAR(255), NEWFKEY VARCHAR(255),
  PRIMARY KEY (DBID, SCHEMAID, GROUPID, SEQID), UNIQUE (SEQID));
CREATE INDEX I_REPL$MAN_SEQID ON REPL$MAN (SCHEMAID, SEQID);
CREATE TABLE REPL$FIELD (SCHEMAID INTEGER NOT NULL, SEQID INTEGER NOT NULL, MODE CHAR(1) NOT NULL,
  FIELDID INTEGER NOT NULL, DATATYPE CHAR(1) NOT NULL, DATA BLOB SUB_TYPE 0 SEGMENT SIZE 80,
  PRIMARY KEY (SCHEMAID, SEQID, MODE, FIELDID));
CREATE TABLE REPL$TRANSFER (TRANSFERID INTEGER NOT NULL, STATUS CHAR(1) NOT NULL, SCHEMAID INTEGER NOT NULL,
  GROUPID INTEGER NOT NULL, DBID INTEGER NOT NULL, STAMP TIMESTAMP, STAMP_SENT TIMESTAMP, STAMP_REC TIMESTAMP,
  STAMP_PROC TIMESTAMP, TRANSFERID_ACK INTEGER, OFFTRANSFER VARCHAR(10),
  PRIMARY KEY (SCHEMAID, TRANSFERID, STATUS, GROUPID, DBID));
CREATE GENERATOR GEN_REPL$SEQID;
SET GENERATOR GEN_REPL$SEQID TO 5000;
SET TERM ^ ;
CREATE PROCEDURE REPL$LOG2 (X INTEGER) AS BEGIN EXIT; END^
CREATE PROCEDURE REPL$FIELD2 (X INTEGER) AS BEGIN EXIT; END^
CREATE PROCEDURE REPL$LOG_DELETE (X INTEGER) AS BEGIN EXIT; END^
CREATE TRIGGER TG_I_REPL$LOG_SEQID FOR REPL$LOG BEFORE INSERT AS
BEGIN IF (NEW.SEQID IS NULL) THEN NEW.SEQID = GEN_ID(GEN_REPL$SEQID, 1); END^
CREATE TRIGGER TG_D_REPL$LOG_SEQID_1 FOR REPL$LOG AFTER DELETE AS BEGIN END^
CREATE TRIGGER TG_I_REPL$ITEMS_1_1_1 FOR ITEMS AFTER INSERT AS BEGIN END^
CREATE TRIGGER TG_U_REPL$ITEMS_OLD FOR ITEMS AFTER UPDATE AS BEGIN END^
SET TERM ; ^
INSERT INTO REPL$CONFIG VALUES (1, 1, 1, 1, 'ITEMS', 1, '|');
INSERT INTO REPL$LOG (DBID, SCHEMAID, GROUPID, DBMASK, SEQID, RELATIONID, REPLTYPE, NEWPKEY, NEWFKEY)
  VALUES (1, 1, 1, 1, 10, 1, 'I', '5', '12|A|');
INSERT INTO REPL$LOG (DBID, SCHEMAID, GROUPID, DBMASK, SEQID, RELATIONID, REPLTYPE, NEWPKEY, NEWFKEY)
  VALUES (1, 1, 1, 1, 11, 99, 'I', '6', '7|8');
INSERT INTO REPL$MAN (DBID, SCHEMAID, GROUPID, DBMASK, SEQID, RELATIONID, REPLTYPE, NEWPKEY)
  VALUES (1, 1, 1, 1, 3, 1, 'U', '5');
COMMIT;
)SQL";

// The replication objects of a database as comparable text.
std::string Metadata(TIBDatabase& db) {
    const char* queries[] = {
        // columns: type, length, nullability, default present
        "SELECT LIST(T, ' ') FROM (SELECT TRIM(RF.RDB$RELATION_NAME)||'.'||TRIM(RF.RDB$FIELD_NAME)||':'||"
        "F.RDB$FIELD_TYPE||':'||COALESCE(F.RDB$CHARACTER_LENGTH,F.RDB$FIELD_LENGTH)||':'||"
        "COALESCE(RF.RDB$NULL_FLAG,F.RDB$NULL_FLAG,0)||':'||IIF(RF.RDB$DEFAULT_SOURCE IS NULL,'-','D') AS T "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE "
        "WHERE RF.RDB$RELATION_NAME STARTING WITH 'REPL$' ORDER BY 1)",
        // key constraints with their columns in order
        "SELECT LIST(T, ' ') FROM (SELECT TRIM(RC.RDB$RELATION_NAME)||':'||TRIM(RC.RDB$CONSTRAINT_TYPE)||':'||"
        "S.RDB$FIELD_POSITION||':'||TRIM(S.RDB$FIELD_NAME) AS T FROM RDB$RELATION_CONSTRAINTS RC JOIN "
        "RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME=RC.RDB$INDEX_NAME WHERE RC.RDB$RELATION_NAME STARTING WITH "
        "'REPL$' ORDER BY 1)",
        "SELECT LIST(T, ' ') FROM (SELECT TRIM(RDB$INDEX_NAME)||':'||COALESCE(RDB$UNIQUE_FLAG,0) AS T FROM "
        "RDB$INDICES WHERE RDB$INDEX_NAME STARTING WITH 'I_' ORDER BY 1)",
        "SELECT LIST(T, ' ') FROM (SELECT TRIM(RDB$PROCEDURE_NAME)||':'||CHAR_LENGTH(RDB$PROCEDURE_SOURCE) AS T "
        "FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME STARTING WITH 'REPL$' ORDER BY 1)",
        "SELECT LIST(T, ' ') FROM (SELECT TRIM(RDB$TRIGGER_NAME)||':'||CHAR_LENGTH(RDB$TRIGGER_SOURCE) AS T "
        "FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 ORDER BY 1)",
        "SELECT LIST(T, ' ') FROM (SELECT TRIM(RDB$FUNCTION_NAME) AS T FROM RDB$FUNCTIONS "
        "WHERE RDB$FUNCTION_NAME STARTING WITH 'REPL$' ORDER BY 1)",
        "SELECT LIST(T, ' ') FROM (SELECT TRIM(RDB$GENERATOR_NAME) AS T FROM RDB$GENERATORS "
        "WHERE RDB$GENERATOR_NAME STARTING WITH 'REPL$' ORDER BY 1)",
    };
    std::string text;
    for (const char* sql : queries) text += Query(db, sql) + "\n";
    return text;
}

class UpgradeDatabase : public test::MaintFixture {
protected:
    void SetUp() override {
        MaintFixture::SetUp();
        Exec(*cfg,
             "INSERT INTO RELATIONS(SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME) VALUES "
             "(1,1,1,'ITEMS','ITEMS')");
        const char* fields[] = {"1,'ID',1", "2,'NAME',3", "4,'PARENT_ID',2", "7,'CODE',2", "9,'OTHER',2"};
        for (const char* f : fields)
            Exec(*cfg, Format("INSERT INTO FIELDS(SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME) "
                              "VALUES (1,1,1,{},'X')",
                              f));
        test::RunIsql(source.Name(), kApplication);
        test::RunIsql(source.Name(), kOldObjects);
        // A fresh install of the same schema, made in the second database
        // while database 1 points at it.
        test::RunIsql(target.Name(), kApplication);
        Exec(*cfg, "UPDATE DATABASES SET FILENAME=" + test::Literal(target.Name()) + " WHERE DBID=1");
        mirrovan.CreateSystemObjects(1, 255, 0, 0);
        Exec(*cfg, "UPDATE DATABASES SET FILENAME=" + test::Literal(source.Name()) + " WHERE DBID=1");
        auto fresh = test::Connect(target.Name());
        freshMetadata = Metadata(*fresh);
        log.Lines.clear();
    }

    std::string SourceQuery(const std::string& sql) {
        auto db = test::Connect(source.Name());
        return Query(*db, sql);
    }
    std::string SourceMetadata() {
        auto db = test::Connect(source.Name());
        return Metadata(*db);
    }
    void ExpectUpgraded() {
        EXPECT_EQ(SourceMetadata(), freshMetadata);
        EXPECT_EQ(SourceQuery("SELECT VAL FROM REPL$ENVIRONMENT WHERE NAME='_VERSION'"), "2.0.03");
        // The packed foreign keys of the log row are field rows now; the row
        // of a relation without CONFIG row keeps its keys only in the report.
        EXPECT_EQ(SourceQuery("SELECT LIST(T, ' ') FROM (SELECT SEQID||':'||MODE||':'||FIELDID||':'||DATATYPE||':'||"
                              "CAST(DATA AS VARCHAR(20)) AS T FROM REPL$FIELD ORDER BY SEQID, FIELDID)"),
                  "10:N:4:S:12 10:N:7:S:A");
        EXPECT_EQ(SourceQuery("SELECT LIST(SEQID) FROM (SELECT SEQID FROM REPL$LOG ORDER BY SEQID)"), "10,11");
        EXPECT_EQ(SourceQuery("SELECT LIST(T) FROM (SELECT SCHEMAID||':'||GROUPID||':'||RELATIONID||':'||DISABLED||"
                              "':'||SRCDBID AS T FROM REPL$CONFIG ORDER BY 1)"),
                  "1:1:1:N:1");
        EXPECT_EQ(SourceQuery("SELECT GEN_ID(REPL$GEN_SEQID, 0) FROM RDB$DATABASE"), "5000");
        EXPECT_EQ(SourceQuery("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME='TGXD_REPL$KEEP'"), "1");
        EXPECT_FALSE(mirrovan.ConfigTransaction().InTransaction());
    }

    std::string freshMetadata;
};

TEST_F(UpgradeDatabase, AnOldFormBecomesEqualToAFreshInstall) {
    // The keys were packed with the old CONFIG row's separator "|", which the
    // group's configured separator (code 5) no longer is.
    mirrovan.UpgradeDatabase(1);
    ExpectUpgraded();
    EXPECT_EQ(LogLines("Adding field \"REPL$CONFIG\".\"SRCDBID\"").size(), 1u);
    EXPECT_EQ(LogLines("Dropping field \"REPL$LOG\".\"NEWFKEY\"").size(), 1u);
    EXPECT_EQ(LogLines("Add PRIMARY KEY \"REPL$MAN\".\"SCHEMAID,GROUPID,SEQID\"").size(), 1u);
    EXPECT_EQ(LogLines("3||Foreign keys of \"REPL$LOG\" SEQID 11 not moved").size(), 1u);

    // Upgrading a current database adds nothing and changes nothing.
    log.Lines.clear();
    mirrovan.UpgradeDatabase(1);
    ExpectUpgraded();
    EXPECT_TRUE(LogLines("Adding field").empty());
    EXPECT_TRUE(LogLines("Add PRIMARY KEY").empty());
}

TEST_F(UpgradeDatabase, AFailedUpgradeCanBeRunAgain) {
    // The rerun finds the CONFIG rows rewritten from the configuration, whose
    // separator is the one the keys were packed with.
    Exec(*cfg, "UPDATE SCHEMADB SET SEPARATOR=124 WHERE SCHEMAID=1");
    // A field row that is already there makes moving the packed keys fail.
    {
        auto db = test::Connect(source.Name());
        Exec(*db, "INSERT INTO REPL$FIELD VALUES (1, 10, 'N', 4, 'S', 'old')");
    }
    EXPECT_ANY_THROW(mirrovan.UpgradeDatabase(1));
    EXPECT_FALSE(mirrovan.ConfigTransaction().InTransaction());
    // The work before the failure stays; the version record says unfinished.
    EXPECT_EQ(SourceQuery("SELECT VAL FROM REPL$ENVIRONMENT WHERE NAME='_VERSION'"), "");
    EXPECT_EQ(SourceQuery("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME='REPL$CONFIG' AND "
                          "RDB$FIELD_NAME IN ('DBID','SRCDBID')"),
              "1");
    EXPECT_EQ(SourceQuery("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME='NEWFKEY'"), "2");

    {
        auto db = test::Connect(source.Name());
        Exec(*db, "DELETE FROM REPL$FIELD");
    }
    mirrovan.UpgradeDatabase(1);
    ExpectUpgraded();
}

TEST_F(UpgradeDatabase, TextFilesAndMissingDatabasesAreRefused) {
    AddDatabase(5, source.Name(), "TEXTFILE", "REPL$", 1);
    EXPECT_THROW(mirrovan.UpgradeDatabase(5), EAbortSilently);
    try {
        mirrovan.UpgradeDatabase(9);
        FAIL() << "no error";
    } catch (const EMirrovanError& e) {
        EXPECT_STREQ(e.what(), "Database 9 not defined");
        EXPECT_EQ(e.Code(), 1);
    }
    EXPECT_EQ(SourceQuery("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME='NEWFKEY'"), "2");
}

}  // namespace
}  // namespace mirro
