// The main window's administration actions: the configuration database, the
// replication objects, users and data of the replicated databases, backup,
// restore and cloning, statistics, environment values and the log.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>

#include "base/Exception.h"
#include "db/IBBackupService.h"
#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "manager/EnvironmentDialog.h"
#include "manager/EnvironmentRows.h"
#include "manager/ManagerModule.h"
#include "manager/SchemaEditor.h"
#include "manager/SettingsDialog.h"
#include "manager/Terminal.h"

namespace mirro::man {

namespace {

// Raises the module's SkipVersionCheck for its lifetime.
class TSkipVersionCheck {
public:
    // SkipVersionCheck is a counter, not a flag, so guards may overlap: the check counts as
    // skipped until the last of them is gone. Lowering it in the destructor also covers an
    // exception thrown by the guarded call.
    explicit TSkipVersionCheck(TMirroDataModule2& module) : module_(module) { ++module_.SkipVersionCheck; }
    ~TSkipVersionCheck() { --module_.SkipVersionCheck; }
    TSkipVersionCheck(const TSkipVersionCheck&) = delete;
    TSkipVersionCheck& operator=(const TSkipVersionCheck&) = delete;

private:
    TMirroDataModule2& module_;
};

// A null field reads as 0, which the callers rely on: an empty DBTYPE counts as a database and not
// as a text file, and an empty SCHEMATYPE is not 1. The value is cut to 32 bits.
int32_t IntOf(const TGridDataSet& ds, const std::string& field) {
    const TVariant v = ds.FieldValue(field);
    return v.IsNull() ? 0 : static_cast<int32_t>(v.AsInt64());
}

// The text goes into prompts and captions between quotes, so blanks at either end are trimmed off
// and a null gives an empty name.
QString TextOf(const TGridDataSet& ds, const std::string& field) {
    const TVariant v = ds.FieldValue(field);
    return v.IsNull() ? QString() : QString::fromUtf8(v.AsString().c_str()).trimmed();
}

const char* const kNotForTextFile = "Not available for text file";

}  // namespace

bool TSchemaEditor::EditEnvironment(TIBDatabase& database, const std::string& prefix, const QString& caption,
                                    TIBTransaction* pending, const std::function<void()>& connect) {
    // The Save callback below refers to the local rows, dialog and flag, so it is valid only while
    // this method runs. That holds because ExecDialog returns before they are destroyed.
    TEnvironmentDialog dialog(caption, this);
    TEnvironmentRows rows(database, prefix, pending);
    QString text;
    // Each line ends with a line feed, so two loaded rows give a text that splits into three
    // entries on saving, the last one empty.
    for (const std::string& line : rows.Load()) text += QString::fromUtf8(line.c_str()) + "\n";
    dialog.Keys->setPlainText(text);
    bool changed = false;
    dialog.Database = &database;
    // With a connect callback the rows belong to a separate connection, and a loss of it is
    // handled by ConnectionSaving. Without one they belong to the window's own configuration
    // connection, whose loss WindowSaving handles.
    dialog.Saving = connect ? ConnectionSaving(database, connect) : WindowSaving();
    dialog.Save = [&] {
        // Every line, empty ones too, so that an error names the line as the
        // box counts it.
        std::vector<std::string> edited;
        for (const QString& line : dialog.Keys->toPlainText().split('\n')) edited.push_back(line.toStdString());
        changed = rows.Save(edited);
    };
    // True needs both: the dialog was accepted and the last Save that returned reported a change.
    // The configuration action uses this result to decide whether the window has something to
    // commit.
    return ExecDialog(dialog) == QDialog::Accepted && changed;
}

void TSchemaEditor::CreateAdminActions() {
    ChooseBackupFile = [this](bool save) {
        const QString filter = "Database backup (*.gbk);;All files (*.*)";
        QString file =
            save ? QFileDialog::getSaveFileName(this, "Select database backup file", lastBackupFile_, filter)
                 : QFileDialog::getOpenFileName(this, "Select database backup to restore", lastBackupFile_, filter);
        // Only a name without any suffix is extended: "base" becomes "base.gbk", while "base.old"
        // stays as typed. A cancelled dialog returns an empty name, which must stay empty because
        // the callers take it as the sign to stop.
        if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty()) file += ".gbk";
        return file;
    };
    // The handlers below hold references to this object and to the data sets, and run long after
    // this method has returned, so those objects must live as long as the actions. The small
    // helper lambdas are captured by value, since they are locals here.
    TMirrovan& m = module_->Mirrovan();
    auto warn = [this](const QString& text) {
        return Ask(QMessageBox::Warning, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    auto confirm = [this](const QString& text) {
        return Ask(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    auto backupFile = [this](bool save) {
        const QString file = ChooseBackupFile(save);
        // The path is remembered only when a file was chosen, so a cancelled dialog does not lose
        // the starting place for the next one. Backup and restore share it.
        if (!file.isEmpty()) lastBackupFile_ = file;
        return file.toStdString();
    };

    // ---- configuration database and log
    AddAction("CreateDatabaseAction", "Create database", "", 0, {}, "Create configuration database", [this, &m] {
        {
            // The guard ends with the inner block, before the database is opened, so the opening
            // runs with the version check as it was before. The upgrade action is built the same
            // way.
            TSkipVersionCheck skip(*module_);
            m.CreateConfigDatabase(true);
        }
        OpenDatabaseActionExecute();
    });
    AddAction("UpgradeDatabaseAction", "Upgrade database", "", 0, {}, "Upgrade configuration database",
              [this, &m, confirm] {
                  // The upgrade alters the tables and rewrites the version row.
                  if (!confirm("Do you want to upgrade the configuration database to the current version?")) return;
                  {
                      TSkipVersionCheck skip(*module_);
                      m.UpgradeConfigDatabase();
                  }
                  OpenDatabaseActionExecute();
              });
    AddAction("ConfigEnvironmentAction", "Environment...", "", 0, {}, "Setup configuration database environment values",
              [this, &m] {
                  // Earlier changes are settled first, so that a later rollback of the environment
                  // rows does not take unrelated edits with it. Cancel in that prompt ends the
                  // action.
                  if (!AskCommit()) return;
                  // The rows change in the window's transaction: the user
                  // commits or rolls them back with the other changes.
                  if (!transaction_->InTransaction()) transaction_->StartTransaction();
                  if (EditEnvironment(module_->IBCfgDB(), m.ConfigDatabasePrefix, "Config DB", transaction_.get()))
                      Modified = true;
              });
    AddAction("BackupDatabaseAction", "Backup...", "", 0, {}, "", [this, &m, backupFile] {
        // Pending changes are committed or rolled back before the file is chosen, so the backup is
        // not made while the window still holds undecided edits. Cancel in either prompt stops
        // before anything is written.
        if (!AskCommit()) return;
        const std::string file = backupFile(true);
        if (file.empty()) return;
        m.BackupDatabase(module_->IBCfgDB(), "Configuration database", file, TBackupOption::ConvertExtTables);
    });
    AddAction("RestoreDatabaseAction", "Restore...", "", 0, {}, "", [this, &m, backupFile, warn] {
        // There is no commit prompt here because EnableConnectionActions leaves this action
        // enabled only while the configuration database is closed, when the window has no changes
        // pending.
        const std::string file = backupFile(false);
        if (file.empty()) return;
        if (!warn("This operation overwrites configuration database!\r\nAll data will be lost.")) return;
        TIBDatabase& config = module_->IBCfgDB();
        // The restore gets the database object without Open() being called here, so the hook is
        // run by hand to prepare the object first. It may be unset, and calling an empty function
        // would throw, hence the test.
        if (config.BeforeConnect) config.BeforeConnect(config);
        m.RestoreDatabase(config, "Configuration database", file, TRestoreOption::Replace, 4096);
    });
    AddAction("ConfigAction", "Settings...", "", 0, {}, "Show settings dialog", [this] {
        // The dialog is given the window's own prompt, dialog and error callbacks, so whatever it
        // shows goes through the same channels as the window's messages.
        TManSettingsDialog dialog(module_->Mirrovan(), this);
        dialog.Ask = Ask;
        dialog.ExecDialog = ExecDialog;
        dialog.ShowError = ShowError;
        if (ExecDialog(dialog) != QDialog::Accepted) return;
        // These steps run only for an accepted dialog. An open configuration connection is left as
        // it is, and the message tells the user that its changed settings count from the next
        // opening.
        LoadManagerSettings();
        if (module_->IBCfgDB().Connected())
            Ask(QMessageBox::Information, "Changed DB settings takes effect after database reopenning",
                QMessageBox::Ok);
        module_->LoadConfiguration(false, false);
    });
    AddAction("ClearLogAction", "Clear log", "", 0, {}, "Clear replication log window",
              [this] { dbLog_->ClearLines(); });
    AddAction("AboutAction", "About...", "", 0, {}, "Show about dialog", [this] {
        // qVersion() gives the version of the Qt library loaded at run time, which can differ from
        // the one the program was built with.
        QMessageBox about(QMessageBox::Information, "About",
                          QString("Mirrovan Manager, replication manager for Linux (Qt %1)\nVersion %2(Build %3)")
                              .arg(qVersion(), "2.0", "10.1"),
                          QMessageBox::Ok, this);
        about.setObjectName("AboutBox");
        ExecDialog(about);
    });

    // ---- a database row
    TGridDataSet& databases = DataSet("DatabasesQuery");
    // The helpers read the current row at the moment they are called, not when the actions are
    // created, so each run of an action works on the row selected then.
    auto dbId = [&databases] { return IntOf(databases, "DBID"); };
    auto dbIsTextFile = [&databases] { return IntOf(databases, "DBTYPE") != 0; };
    // "Databases" and the 1 are the category and tag that Databases_DBGridEnter tests: the action
    // is enabled only on page 1, with a grid of that name prefix focused and at least one row in
    // it. The handlers therefore expect a current row.
    AddAction("DatabasesEnvironmentAction", "Environment...", "Databases", 1, {},
              "Setup replication database environment values", [this, &m, &databases, dbId, dbIsTextFile] {
                  if (dbIsTextFile()) throw Exception(kNotForTextFile);
                  TIBDatabase connection;
                  std::string prefix;
                  // The id is taken once, so a reconnect from within the dialog goes to the same
                  // database whatever row is current by then.
                  const int32_t id = dbId();
                  // This call both opens the connection and fills in the prefix, so it must come
                  // before EditEnvironment, which needs the two of them to load the rows.
                  m.ConnectAdminDatabase(connection, id, prefix);
                  EditEnvironment(connection, prefix, QString("DB \"%1\"").arg(TextOf(databases, "NAME")), nullptr,
                                  [&m, &connection, id] {
                                      // The prefix is needed again only as an output argument. The
                                      // rows object was already built with the first one.
                                      std::string again;
                                      m.ConnectAdminDatabase(connection, id, again);
                                  });
              });
    AddAction("DatabasesUpgradeAction", "Upgrade database", "Databases", 1, {}, "Upgrade database",
              [this, &m, &databases, dbId, confirm] {
                  if (!confirm(QString("Do you want to upgrade the replication objects of database \"%1\" to the "
                                       "current version?")
                                   .arg(TextOf(databases, "NAME"))))
                      return;
                  // The question comes before the commit prompt, so a user who declines the
                  // upgrade keeps the pending changes undecided. Only then is AskCommit allowed to
                  // commit them or roll them back.
                  if (AskCommit()) m.UpgradeDatabase(dbId());
              });
    AddAction("DatabasesCreateObjectsAction", "Create system objects", "Databases", 1, {},
              "Create system objects in database", [this, &m, dbId] {
                  if (AskCommit()) m.CreateSystemObjectsForDatabase(dbId(), KeyLength);
              });
    AddAction("DatabasesDropObjectsAction", "Drop system objects", "Databases", 1, {},
              "Drop system objects in database", [this, &m, dbId, confirm] {
                  if (!confirm("Do you want delete system objects of all defined schemas? All replication data will be "
                               "lost."))
                      return;
                  // The last argument separates the two drop actions: false here removes the
                  // system objects as a whole, true in the next action removes the triggers only.
                  // Only the whole removal asks for confirmation.
                  if (AskCommit()) m.DropSystemObjectsForDatabase(dbId(), false);
              });
    AddAction("DatabasesDropTriggersAction", "Drop triggers", "Databases", 1, {}, "Drop system triggers in database",
              [this, &m, dbId, dbIsTextFile] {
                  if (dbIsTextFile()) throw Exception(kNotForTextFile);
                  if (AskCommit()) m.DropSystemObjectsForDatabase(dbId(), true);
              });
    AddAction("DatabasesCreateServerObjectsAction", "Add server user", "Databases", 1, {},
              "Create server objects (users) in database", [this, &m, dbId] {
                  if (AskCommit()) m.CreateServerObjectsForDatabase(dbId());
              });
    AddAction("DatabasesDropServerObjectsAction", "Remove server user", "Databases", 1, {},
              "Drop server objects (users) from database", [this, &m, dbId] {
                  if (AskCommit()) m.DropServerObjectsForDatabase(dbId());
              });
    AddAction("DatabasesBackupAction", "Backup...", "Databases", 1, {},
              "Backup database to transportable backup format", [this, &m, dbId, backupFile] {
                  if (!AskCommit()) return;
                  // An empty name means the file dialog was cancelled, and the backup is not
                  // started.
                  const std::string file = backupFile(true);
                  if (!file.empty()) m.BackupDatabaseById(dbId(), file, TBackupOption::ConvertExtTables);
              });
    AddAction("DatabasesRestoreAction", "Restore...", "Databases", 1, {}, "Restore database from backup",
              [this, &m, &databases, dbId, dbIsTextFile, backupFile, warn] {
                  // The checks go from cheap to final: the row's type, pending changes, the file,
                  // then the warning that names the database. Any of them can end the action, and
                  // the restore starts only after the last.
                  if (dbIsTextFile()) throw Exception(kNotForTextFile);
                  if (!AskCommit()) return;
                  const std::string file = backupFile(false);
                  if (file.empty()) return;
                  if (!warn(QString("This operation overwrites database \"%1\"!\r\nAll data will be lost.")
                                .arg(TextOf(databases, "NAME"))))
                      return;
                  m.RestoreDatabaseById(dbId(), file, TRestoreOption::Replace, 4096);
              });

    // ---- the source side of a group
    TGridDataSet& groups = DataSet("SchemaDB1Query");
    TGridDataSet& schema = DataSet("SchemaQuery");
    // As with the database rows, the ids of the source side are read when an action runs. The
    // schema id alone addresses a source database, and the group id is added where the work is
    // limited to one group.
    auto sId = [&groups] { return IntOf(groups, "SCHEMAID"); };
    auto gId = [&groups] { return IntOf(groups, "GROUPID"); };
    AddAction("GroupGenerateAction", "Generate PK,FK and data fields", "SchemaDB1", 1, {},
              "Read relations from source database (only new data will be merged)", [this, &m, &groups, sId, gId] {
                  if (!AskCommit()) return;
                  // The rows are written and committed by the operation
                  // itself: nothing is left for the window to commit.
                  m.GenerateRelations(sId(), gId());
                  TGridDataSet& relations = DataSet("RelationsQuery");
                  // Both sets are closed so that the generated rows are read from the database on
                  // reopening. The groups are opened before the relations, the same order as in
                  // OpenDatabaseActionExecute.
                  groups.Close();
                  relations.Close();
                  groups.Open();
                  relations.Open();
              });
    AddAction("GroupCreateObjectsAction", "Create system objects", "SchemaDB1", 1, {},
              "Create system objects in source database", [this, &m, sId] {
                  // Zeros for group and database select the source side. For schema 3 this passes
                  // 3, KeyLength, 0, 0, whereas the target action for group 2 and database 7
                  // passes 3, KeyLength, 2, 7. The drop, trigger and server user calls follow the
                  // same pattern.
                  if (AskCommit()) m.CreateSystemObjects(sId(), KeyLength, 0, 0);
              });
    const QString dropSchemaObjects =
        "Do you want delete system objects of selected schema? All replication data will be lost.";
    AddAction("GroupDropObjectsAction", "Drop system objects", "SchemaDB1", 1, {},
              "Drop system objects in source database", [this, &m, sId, confirm, dropSchemaObjects] {
                  if (!confirm(dropSchemaObjects)) return;
                  if (AskCommit()) m.DropSystemObjects(sId(), 0, 0, false);
              });
    AddAction("GroupDropTriggersAction", "Drop triggers", "SchemaDB1", 1, {}, "Drop system triggers in source database",
              [this, &m, sId] {
                  if (AskCommit()) m.DropSystemObjects(sId(), 0, 0, true);
              });
    const QString cleanTargets = "All replication records concerning to target database(s) will be deleteted!";
    AddAction("GroupCleanData", "Clean source data...", "SchemaDB1", 1, {},
              "Wipe replication data in source database concerning to group",
              [this, &m, &schema, sId, gId, warn, cleanTargets] {
                  if (!AskCommit()) return;
                  // Schema type 1 has no targets, as DataSource2DataChange shows by switching off
                  // the target grid, so its warning speaks of record history. Any other type, and
                  // a null one, gets the text about target databases.
                  if (!warn(IntOf(schema, "SCHEMATYPE") == 1 ? QString("All record history data will be deleteted!")
                                                             : cleanTargets))
                      return;
                  // A database id of 0 cleans for the whole group. The action of the same caption
                  // on the target grid passes the id of one target instead.
                  m.CleanSystemData(sId(), gId(), 0);
              });
    AddAction("GroupCreateServerObjectsAction", "Add server users", "SchemaDB1", 1, {},
              "Create server objects (users) in source database", [this, &m, sId] {
                  if (AskCommit()) m.CreateServerObjects(sId(), 0, 0);
              });
    AddAction("GroupDropServerObjectsAction", "Remove server users", "SchemaDB1", 1, {},
              "Drop server objects (users) from source database", [this, &m, sId] {
                  if (AskCommit()) m.DropServerObjects(sId(), 0, 0);
              });

    // ---- a target database of a group
    TGridDataSet& targets = DataSet("SchemaDB2Query");
    // Target actions need all three ids, since a target is a database within a group of a schema.
    // They come from the target row itself and not from the schema or group grids.
    auto tS = [&targets] { return IntOf(targets, "SCHEMAID"); };
    auto tG = [&targets] { return IntOf(targets, "GROUPID"); };
    auto tD = [&targets] { return IntOf(targets, "DBID"); };
    auto targetIsTextFile = [&targets] { return IntOf(targets, "DBTYPE") != 0; };
    AddAction("Group2CreateObjectsAction", "Create system objects", "SchemaDB2", 1, {},
              "Create system objects in target database", [this, &m, tS, tG, tD] {
                  if (AskCommit()) m.CreateSystemObjects(tS(), KeyLength, tG(), tD());
              });
    AddAction("Group2DropObjectsAction", "Drop system objects", "SchemaDB2", 1, {},
              "Drop system objects in target database", [this, &m, tS, tG, tD, confirm, dropSchemaObjects] {
                  if (!confirm(dropSchemaObjects)) return;
                  if (AskCommit()) m.DropSystemObjects(tS(), tG(), tD(), false);
              });
    AddAction("Group2DropTriggersAction", "Drop triggers", "SchemaDB2", 1, {}, "Drop triggers from target database",
              [this, &m, tS, tG, tD] {
                  if (AskCommit()) m.DropSystemObjects(tS(), tG(), tD(), true);
              });
    AddAction("Group2CleanData", "Clean source data...", "SchemaDB2", 1, {},
              "Wipe replication data in source database concerning to target database",
              [this, &m, tS, tG, tD, warn, cleanTargets] {
                  if (!AskCommit()) return;
                  if (!warn(cleanTargets)) return;
                  // Although started from a target row, this works on the source database: the
                  // three ids select which target's replication records are wiped there.
                  m.CleanSystemData(tS(), tG(), tD());
              });
    AddAction("Group2CreateStoredProcAction", "Create stored procedures", "SchemaDB2", 1, {},
              "Create stored procedure skeletons for 'P' field in target database",
              [this, &m, tS, tG, tD, targetIsTextFile] {
                  // A text file cannot hold stored procedures, so such a target is refused before
                  // the user is asked about pending changes.
                  if (targetIsTextFile()) throw Exception(kNotForTextFile);
                  if (AskCommit()) m.CreateStoredProcedures(tS(), tG(), tD());
              });
    AddAction("Group2CreateServerObjectsAction", "Add server user", "SchemaDB2", 1, {},
              "Create server objects (users) in target database", [this, &m, tS, tG, tD] {
                  if (AskCommit()) m.CreateServerObjects(tS(), tG(), tD());
              });
    AddAction("Group2DropServerObjectsAction", "Remove server user", "SchemaDB2", 1, {},
              "Drop server objects (users) from target database", [this, &m, tS, tG, tD] {
                  if (AskCommit()) m.DropServerObjects(tS(), tG(), tD());
              });
    // The loop registers two actions that differ in name, texts and the flag handed to
    // CloneDatabase. The flag is captured by value, so each handler keeps its own: false clones
    // the data too, true the structure only.
    for (const bool empty : {false, true}) {
        AddAction(empty ? "Group2CloneEmptySourceDatabaseAction" : "Group2CloneSourceDatabaseAction",
                  empty ? "Clone empty from source..." : "Clone from source...", "SchemaDB2", 1, {},
                  empty ? "Clone source database structure but do not clone data"
                        : "Clone source database and delete source replication data",
                  [this, &m, &schema, &targets, tS, tG, tD, targetIsTextFile, warn, empty] {
                      if (targetIsTextFile()) throw Exception(kNotForTextFile);
                      if (!AskCommit()) return;
                      // Both names are filled in by one arg() call, which replaces the markers in
                      // a single pass. A database name that itself contains "%2" is therefore
                      // shown as it is.
                      if (!warn(QString("Source database \"%1\" is to be cloned to target database \"%2\".\r\nIt "
                                        "overwrites current target database and its data will be lost!")
                                    .arg(TextOf(schema, "SRCNAME"), TextOf(targets, "NAME"))))
                          return;
                      m.CloneDatabase(tS(), tG(), tD(), empty);
                  });
    }

    // ---- statistics
    AddAction("StatClearSchemaAction", "Clear schema statistics", "Statistics", 1, {},
              "Clear statistics for selected schema", [this, &m] {
                  TGridDataSet& ds = DataSet("StatSchemaQuery");
                  // The id is read before the data set is closed, because it comes from the
                  // current row. The schema's own figures and those of its relations are cleared
                  // by separate calls, and reopening shows the result.
                  const int32_t id = IntOf(ds, "SCHEMAID");
                  m.ClearSchemaStatistics(id);
                  m.ClearRelationStatistics(id, 0, 0);
                  ds.Close();
                  ds.Open();
              });
    AddAction("StatClearGroupAction", "Clear group statistics", "Statistics", 1, {},
              "Clear statistics for all relations in selected group", [this, &m] {
                  TGridDataSet& ds = DataSet("StatSchemaDB1Query");
                  // Zeros widen the range. With schema 5, group 2 and relation 9, the schema
                  // action passes 5, 0, 0, this one 5, 2, 0 and the relation action 5, 2, 9.
                  m.ClearRelationStatistics(IntOf(ds, "SCHEMAID"), IntOf(ds, "GROUPID"), 0);
                  ds.Close();
                  ds.Open();
              });
    AddAction("StatClearRelationAction", "Clear relation statistics", "Statistics", 1, {},
              "Clear statistics for selected relation", [this, &m] {
                  TGridDataSet& ds = DataSet("StatRelationsQuery");
                  // All three ids narrow the clearing to the selected relation. Like the other
                  // statistics actions it has no commit prompt or confirmation.
                  m.ClearRelationStatistics(IntOf(ds, "SCHEMAID"), IntOf(ds, "GROUPID"), IntOf(ds, "RELATIONID"));
                  ds.Close();
                  ds.Open();
              });
}

}  // namespace mirro::man
