// Creating and upgrading the configuration database.
#include <cstring>
#include <vector>

#include "admin/ConfigTables.h"
#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/ConfigVersion.h"
#include "engine/Mirrovan.h"
#include "engine/ObjectKinds.h"

namespace mirro {

namespace {

constexpr int kConfigPageSize = 4096;

// Whether a failed attach failed because the database file does not exist.
// The server reports an I/O error of the "open" operation and the system's
// text of the missing file; a file that cannot be opened for any other reason
// (rights, locks) and every other error (login, network) do not count.
bool IsMissingFileError(const EIBInterBaseError& e) {
    return e.HasGDSCode(isc_io_error) && e.HasGDSCode(isc_io_open_err) &&
           std::string(e.what()).find(std::strerror(ENOENT)) != std::string::npos;
}

// The text blob that replaces RELATIONS.SYNCACTIONS is filled under this name
// and renamed once the old column is gone.
constexpr const char* kSyncActionsTemp = "SYNCACTIONS_BLOB";

struct TSyncActionsRow {
    int32_t schemaId;
    int32_t groupId;
    int32_t relationId;
    std::string text;
};

}  // namespace

void TMirrovan::CreateConfigDatabase(bool createFile) {
    TIBDatabase& database = CfgDatabase();
    if (!database.Connected()) {
        try {
            database.Open();
        } catch (const EIBInterBaseError& e) {
            if (!createFile || !IsMissingFileError(e)) throw;
            VerboseLog(Format("Creating {} \"{}\"", "DATABASE", database.DatabaseName()));
            // An empty character set leaves the server's default.
            database.CreateDatabase(kConfigPageSize, database.Params().Value("lc_ctype"));
            database.Close();
            database.Open();
        }
    }
    bool environmentCreated = false;
    for (const TConfigTableDef& table : kConfigTableDefs) {
        bool created = CreateObject(database, kObjTable, ConfigDatabasePrefix + table.word, table.columns);
        if (std::strcmp(table.word, kCfgEnvironment) == 0) environmentCreated = created;
    }
    if (environmentCreated) SetEnvironmentValue(database, ConfigDatabasePrefix, kConfigVersion, kVersionVariable);
}

void TMirrovan::UpgradeConfigDatabase() {
    TIBDatabase& database = CfgDatabase();
    if (!database.Connected()) database.Open();
    const std::string version = GetEnvironmentValue(&database, ConfigDatabasePrefix, "", kVersionVariable);

    // A table that does not exist has nothing to upgrade; CreateConfigDatabase
    // below creates it in its current form.
    auto exists = [&](const char* word) { return RelationExists(database, ConfigDatabasePrefix + word); };
    auto has = [&](const char* word, const char* field) {
        return FieldExists(database, ConfigDatabasePrefix + word, field);
    };
    auto logField = [&](const char* action, const char* word, const char* field) {
        VerboseLog(Format("{} field \"{}\".\"{}\"", action, ConfigDatabasePrefix + word, field));
    };
    auto alter = [&](const char* word, const std::string& clause) {
        ExecSQL(database, "ALTER TABLE " + ConfigTableName(word) + " " + clause);
    };
    auto addField = [&](const char* word, const char* field, const char* clause) {
        if (!exists(word) || has(word, field)) return;
        logField("Adding", word, field);
        alter(word, clause);
    };
    // A yes/no column folded into bit 0 of OPTIONS, then dropped.
    auto foldIntoOptions = [&](const char* word, const char* field) {
        if (!exists(word) || !has(word, field)) return;
        logField("Updating", word, "OPTIONS");
        ExecSQL(database,
                "UPDATE " + ConfigTableName(word) + " " + Format("SET OPTIONS=1 WHERE {}='Y' AND OPTIONS=0", field));
        logField("Dropping", word, field);
        alter(word, Format("DROP {}", field));
    };

    addField(kCfgDatabases, "DBTYPE", "ADD DBTYPE         INTEGER DEFAULT 0 NOT NULL");
    addField(kCfgDatabases, "CUSTOMFIELDS", "ADD CUSTOMFIELDS   BLOB SUB_TYPE TEXT SEGMENT SIZE 80");
    addField(kCfgSchemata, "SCHEMATYPE", "ADD SCHEMATYPE     INTEGER DEFAULT 0 NOT NULL");
    addField(kCfgFields, "OPTIONS", "ADD OPTIONS INTEGER DEFAULT 0 NOT NULL");
    foldIntoOptions(kCfgFields, "UPDATEDISABLED");
    addField(kCfgRelations, "OPTIONS", "ADD OPTIONS INTEGER DEFAULT 0 NOT NULL");
    foldIntoOptions(kCfgRelations, "WIPELOGONDELETE");
    if (exists(kCfgRelations)) {
        // Either the text column is still there, or an earlier upgrade
        // stopped after dropping it and left the blob under its temporary name.
        bool pending = false;
        if (has(kCfgRelations, "SYNCACTIONS")) {
            std::string typeName;
            int32_t length = 0, subType = 0;
            pending = GetFieldType(database, ConfigDatabasePrefix + kCfgRelations, "SYNCACTIONS", typeName, length,
                                   subType) &&
                      typeName != "BLOB";
        } else {
            pending = has(kCfgRelations, kSyncActionsTemp);
        }
        if (pending) ConvertSyncActionsToBlob(database);
    }
    if (exists(kCfgSchemaDb) && has(kCfgSchemaDb, "SYNCDISABLED")) {
        logField("Dropping", kCfgSchemaDb, "SYNCDISABLED");
        alter(kCfgSchemaDb, "DROP SYNCDISABLED");
    }
    if (version.empty() && exists(kCfgDatabases)) {
        // Without a version record: every database whose file name does not end
        // in GDB or FDB is a text-file target.
        logField("Updating", kCfgDatabases, "DBTYPE");
        ExecSQL(database, "UPDATE " + ConfigTableName(kCfgDatabases) + " " +
                              "  SET DBTYPE = 1 WHERE UPPER(FILENAME) NOT LIKE '%GDB' AND UPPER(FILENAME) NOT LIKE "
                              "'%FDB'");
    }

    CreateConfigDatabase(false);
    SetEnvironmentValue(database, ConfigDatabasePrefix, kConfigVersion, kVersionVariable);
}

// Turns the text column RELATIONS.SYNCACTIONS into a text blob, keeping every
// non-blank text as it was (blanks around it included); blank texts end NULL.
// The blob is added under a temporary name and filled before the text column
// is dropped, and each step commits on its own: whichever step fails, the
// texts stay in one of the two columns, and the next upgrade goes on from the
// step that failed (filling the blob again while the text column exists).
void TMirrovan::ConvertSyncActionsToBlob(TIBDatabase& database) {
    const std::string word = kCfgRelations;
    const std::string table = ConfigTableName(word);
    const std::string shown = ConfigDatabasePrefix + word;
    const std::string temp = kSyncActionsTemp;
    TIBTransaction& transaction = database.DefaultTransaction();
    const bool hasText = FieldExists(database, shown, "SYNCACTIONS");
    const bool hasTemp = FieldExists(database, shown, temp);
    auto restart = [&] {
        if (transaction.InTransaction()) Commit(transaction, false);
        StartTransaction(transaction);
    };
    try {
        if (hasText) {
            if (!hasTemp) {
                VerboseLog(Format("Adding field \"{}\".\"{}\"", shown, "SYNCACTIONS"));
                restart();
                ExecSQL(database, "ALTER TABLE " + table + " ADD " + temp + " BLOB SUB_TYPE TEXT SEGMENT SIZE 80",
                        &transaction);
            }
            restart();
            std::vector<TSyncActionsRow> rows;
            {
                TIBSQL select(&database, &transaction);
                select.SetSQL("SELECT * FROM " + table + " WHERE SYNCACTIONS IS NOT NULL AND SYNCACTIONS<>''");
                SQLExecQuery(select);
                while (!select.Eof()) {
                    std::string text = select.FieldByName("SYNCACTIONS").AsString();
                    if (!Trim(text).empty())
                        rows.push_back({select.FieldByName("SCHEMAID").AsInteger(),
                                        select.FieldByName("GROUPID").AsInteger(),
                                        select.FieldByName("RELATIONID").AsInteger(), text});
                    SQLNext(select);
                }
                SQLClose(select, false);
            }
            VerboseLog(Format("Updating field \"{}\".\"{}\"", shown, "SYNCACTIONS"));
            // What an interrupted upgrade may have written is written again.
            ExecSQL(database, "UPDATE " + table + " SET " + temp + "=NULL WHERE " + temp + " IS NOT NULL",
                    &transaction);
            TIBSQL update(&database, &transaction);
            update.SetSQL("UPDATE " + table + " SET " + temp +
                          "=:SyncActions WHERE SCHEMAID=:SchemaId AND GROUPID=:GroupId AND RELATIONID=:RelationId");
            for (const TSyncActionsRow& row : rows) {
                update.ParamByName("SchemaId").SetAsInteger(row.schemaId);
                update.ParamByName("GroupId").SetAsInteger(row.groupId);
                update.ParamByName("RelationId").SetAsInteger(row.relationId);
                update.ParamByName("SyncActions").SetAsString(row.text);
                SQLExecQuery(update);
            }
            restart();
            VerboseLog(Format("Dropping field \"{}\".\"{}\"", shown, "SYNCACTIONS"));
            ExecSQL(database, "ALTER TABLE " + table + " " + "DROP SYNCACTIONS", &transaction);
        }
        restart();
        ExecSQL(database, "ALTER TABLE " + table + " ALTER COLUMN " + temp + " TO SYNCACTIONS", &transaction);
        Commit(transaction, false);
    } catch (...) {
        if (transaction.InTransaction()) {
            try {
                Rollback(transaction, false, true);
            } catch (...) {
                // the first error is the one to report
            }
        }
        throw;
    }
}

}  // namespace mirro
