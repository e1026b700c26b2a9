// Statistics clearing on the configuration tables; backup and restore of a
// replicated database by its DATABASES id through the server's services.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "db/IBBackupService.h"
#include "engine/MirrovanError.h"
#include "tests/admin/MaintFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;

// Fills the statistics columns of schemas and relations with nonzero counters. The tests clear
// some of them through the replicator and then ask which keys have a counter sum of zero.
class Statistics : public test::MaintFixture {
protected:
    void SetUp() override {
        MaintFixture::SetUp();
        // The base fixture already has schema 1. Schema 3 is added so that clearing one schema can
        // be told from clearing all; the next statement then gives both the same nonzero counters.
        Exec(*cfg, "INSERT INTO SCHEMATA(SCHEMAID,NAME,S_INSERT,S_MSEC) VALUES (3,'S3',5,9)");
        Exec(*cfg, "UPDATE SCHEMATA SET S_INSERT=1,S_DELETE=2,S_UPDATE=3,S_ERROR=4,S_CONFLICT=5,S_MSEC=6");
        // Relations (schema, group, relation): (1,1,1) (1,1,2) (1,2,1) (3,1,1).
        for (const char* key : {"1,1,1", "1,1,2", "1,2,1", "3,1,1"})
            Exec(*cfg, Format("INSERT INTO RELATIONS(SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,S_INSERT,S_DELETE,"
                              "S_UPDATE,S_ERROR,S_CONFLICT,S_MSEC) VALUES ({},'T',1,2,3,4,5,6)",
                              key));
    }

    // The relation keys whose counters are all zero, in key order.
    std::string ZeroedRelations() {
        // The counters here are not negative, so a sum of zero means that all six are zero. LIST
        // over no rows gives null, which Query returns as "<null>"; that is the expected text when
        // nothing was cleared.
        return Query(*cfg,
                     "SELECT LIST(K, ' ') FROM (SELECT SCHEMAID||','||GROUPID||','||RELATIONID AS K FROM RELATIONS "
                     "WHERE S_INSERT+S_DELETE+S_UPDATE+S_ERROR+S_CONFLICT+S_MSEC=0 ORDER BY 1)");
    }
    std::string ZeroedSchemata() {
        return Query(*cfg,
                     "SELECT LIST(SCHEMAID, ' ') FROM (SELECT SCHEMAID FROM SCHEMATA "
                     "WHERE S_INSERT+S_DELETE+S_UPDATE+S_ERROR+S_CONFLICT+S_MSEC=0 ORDER BY 1)");
    }
};

TEST_F(Statistics, RelationCountersAreZeroedByIdsWhereZeroMatchesAny) {
    struct Case {
        int schema, group, relation;
        const char* zeroed;
    };
    // A zero id places no restriction. With {0,0,1}, for example, relation 1 is cleared in each
    // schema and group, giving 1,1,1 and 1,2,1 and 3,1,1, while 1,1,2 keeps its counters.
    const Case cases[] = {
        {1, 1, 2, "1,1,2"}, {1, 1, 0, "1,1,1 1,1,2"},       {1, 0, 0, "1,1,1 1,1,2 1,2,1"},
        {3, 0, 0, "3,1,1"}, {0, 0, 1, "1,1,1 1,2,1 3,1,1"}, {0, 0, 0, "1,1,1 1,1,2 1,2,1 3,1,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("{},{},{}", c.schema, c.group, c.relation));
        // Restores the counters cleared by the previous case, so that a case shows its own effect
        // alone.
        Exec(*cfg, "UPDATE RELATIONS SET S_INSERT=1,S_DELETE=2,S_UPDATE=3,S_ERROR=4,S_CONFLICT=5,S_MSEC=6");
        mirrovan.ClearRelationStatistics(c.schema, c.group, c.relation);
        EXPECT_FALSE(mirrovan.ConfigTransaction().InTransaction());
        EXPECT_EQ(ZeroedRelations(), c.zeroed);
        // Clearing relations leaves the schemas' own counters as they were.
        EXPECT_EQ(ZeroedSchemata(), "<null>");
    }
}

TEST_F(Statistics, SchemaCountersAreZeroedForOneOrAllSchemas) {
    mirrovan.ClearSchemaStatistics(3);
    EXPECT_EQ(ZeroedSchemata(), "3");
    EXPECT_EQ(ZeroedRelations(), "<null>");
    // Zero stands for all schemas. Schema 3 is already clear from the call above, so the new entry
    // in the result is schema 1.
    mirrovan.ClearSchemaStatistics(0);
    EXPECT_EQ(ZeroedSchemata(), "1 3");
}

TEST_F(Statistics, AnActiveConfigurationTransactionStaysOpen) {
    mirrovan.StartTransaction(mirrovan.ConfigTransaction());
    mirrovan.ClearSchemaStatistics(1);
    // The call works inside the transaction it finds and leaves ending it to the caller.
    EXPECT_TRUE(mirrovan.ConfigTransaction().InTransaction());
    mirrovan.Commit(mirrovan.ConfigTransaction(), false);
    EXPECT_EQ(ZeroedSchemata(), "1");
}

// A file in the server's test folder, removed at the end.
struct ServerFile {
    explicit ServerFile(const std::string& name) : path(std::string(test::kTestDatabaseDir) + "/" + name) {}
    // The result of unlink is ignored, so it does not matter if the file was never written.
    ~ServerFile() { unlink(path.c_str()); }
    bool Exists() const {
        struct stat st {};
        // The backup is written by the server but looked up by the test process, so both must see
        // the folder under the same path.
        return stat(path.c_str(), &st) == 0;
    }
    std::string path;
};

// Puts two rows into the source database and leaves no connection to it open, since the restore
// has to replace the file.
class BackupRestore : public test::MaintFixture {
protected:
    void SetUp() override {
        MaintFixture::SetUp();
        auto db = test::Connect(source.Name());
        Exec(*db, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
        Exec(*db, "INSERT INTO T VALUES (1, 'one')");
        Exec(*db, "INSERT INTO T VALUES (2, 'two')");
    }
    std::string SourceRows() {
        // A fresh connection for each call, as one opened before a restore would belong to the
        // replaced database.
        auto db = test::Connect(source.Name());
        return Query(*db, "SELECT LIST(ID || NAME, ',') FROM (SELECT ID, NAME FROM T ORDER BY ID)");
    }
};

TEST_F(BackupRestore, BackupThenRestoreByIdBringsTheRowsBack) {
    const std::string stem = test::UniqueTestFileName("maint", "");
    // Declared before the backup is made, so the file is removed even if an assertion ends the
    // test early.
    ServerFile file(stem + ".fbk");
    // The backup file name is given with a variable; it is expanded before use.
    mirrovan.Environment.Add("BCKSTEM=" + stem);
    const std::string given = std::string(test::kTestDatabaseDir) + "/$(BCKSTEM).fbk";

    mirrovan.BackupDatabaseById(1, given, TBackupOption::ConvertExtTables);
    ASSERT_TRUE(file.Exists());
    // The logged line must hold the expanded path, not the $(BCKSTEM) that was passed in.
    EXPECT_EQ(LogLines(Format("Backuping \"{}\" to \"{}\"", source.Name(), file.path)).size(), 1u);
    EXPECT_EQ(LogLines("Connecting service \"SOURCE\"").size(), 1u);
    // Verbose output of the service reaches the log.
    EXPECT_FALSE(LogLines("records written").empty());

    {
        // The inner block closes this connection before the restore, which cannot replace a
        // database that is in use.
        auto db = test::Connect(source.Name());
        Exec(*db, "DELETE FROM T");
    }
    mirrovan.RestoreDatabaseById(1, given, TRestoreOption::Replace, 4096);
    EXPECT_EQ(LogLines(Format("Restoring \"{}\" from \"{}\"", source.Name(), file.path)).size(), 1u);
    EXPECT_EQ(SourceRows(), "1one,2two");
    auto db = test::Connect(source.Name());
    // The page size passed to the restore is that of the new database.
    EXPECT_EQ(Query(*db, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), "4096");
}

TEST_F(BackupRestore, ATextFileDatabaseIsRefusedBeforeAnyFileIsWritten) {
    // The row points at the real source file and differs in its type, so the refusal must come
    // from DBTYPE and not from a missing file.
    AddDatabase(5, source.Name(), "TEXTFILE", "REPL$", 1);
    ServerFile file(test::UniqueTestFileName("maint", ".fbk"));
    try {
        mirrovan.BackupDatabaseById(5, file.path, 0);
        FAIL() << "no error";
    } catch (const EMirrovanError& e) {
        EXPECT_STREQ(e.what(), "\"Interbase\" type of the database required");
        EXPECT_EQ(e.Code(), 0);
    }
    EXPECT_FALSE(file.Exists());
    EXPECT_THROW(mirrovan.RestoreDatabaseById(5, file.path, TRestoreOption::Replace, 4096), EMirrovanError);
    // The refused restore was asked to replace the source database; its rows must still be there.
    EXPECT_EQ(SourceRows(), "1one,2two");
}

TEST_F(BackupRestore, AMissingDatabaseRowIsReported) {
    // The fixture has no DATABASES row with the id 9.
    EXPECT_THROW(mirrovan.BackupDatabaseById(9, "/tmp/never.fbk", 0), EMirrovanError);
}

TEST_F(BackupRestore, AFailingServiceActionReachesTheCaller) {
    AddDatabase(6, std::string("localhost:") + test::kTestDatabaseDir + "/no_such_database.fdb", "MISSING", "REPL$");
    ServerFile file(test::UniqueTestFileName("maint", ".fbk"));
    // The row itself is valid, but the server finds no such database. The error arises in the
    // service, so no particular exception type is asked for.
    EXPECT_ANY_THROW(mirrovan.BackupDatabaseById(6, file.path, 0));
}

}  // namespace
}  // namespace mirro
