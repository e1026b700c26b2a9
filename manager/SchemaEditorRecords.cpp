// The main window's record actions: insert, edit and delete of the
// configuration rows (with their dependent rows), and copying relation and
// field definitions from another group or relation.
#include <QAction>
#include <QLineEdit>

#include <map>

#include "base/Exception.h"
#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "manager/CopyFromDlg.h"
#include "manager/DataGrid.h"
#include "manager/ManagerModule.h"
#include "manager/RelationDialogs.h"
#include "manager/SchemaDialogs.h"
#include "manager/SchemaEditor.h"
#include "manager/SqlTemplates.h"

namespace mirro::man {

namespace {

// The integer of an edit's text; a text that is no integer fails.
int32_t EditInteger(const QLineEdit& edit) {
    // The ok flag is the only sign of failure, because toInt also returns 0 for a bad text. " 12 "
    // gives 12, while "", "abc" and "3000000000" (beyond int) end in the exception. The copy
    // actions read their edits before they run a statement, so a wrong number leaves the tables
    // untouched.
    bool ok = false;
    const int value = edit.text().trimmed().toInt(&ok);
    if (!ok) throw Exception("'" + edit.text().toStdString() + "' is not a valid integer value");
    return value;
}

// A null column becomes 0, so the result can go straight into SQL text. Where null has a meaning
// of its own it must be tested through FieldValue, as RecordDialog does for SRCSCHID.
int32_t IntField(const TGridDataSet& ds, const std::string& field) {
    const TVariant v = ds.FieldValue(field);
    return v.IsNull() ? 0 : static_cast<int32_t>(v.AsInt64());
}

// The expanded table name: the second line of a data set's select text.
std::string TableLine(const TGridDataSet& ds) {
    // The copy actions put this line as it stands behind INSERT INTO and FROM, so a select text
    // must keep the table name alone on its second line: "SELECT * FROM\nT\nWHERE ..." gives "T".
    // A text of one line gives an empty name.
    const std::vector<std::string> lines = SplitList(ds.SelectSQL, '\n');
    return lines.size() > 1 ? lines[1] : std::string();
}

}  // namespace

// Builds the actions from one table and gives each its code by name: a name found in the work map
// runs that method, any other name goes to RecordDialog. A new action that opens a dialog
// therefore needs a row here and a branch in RecordDialog; without the branch it would do nothing
// when triggered.
void TSchemaEditor::CreateRecordActions() {
    struct TDef {
        const char* name;
        const char* caption;
        const char* category;
        int tag;
        QKeySequence shortcut;
        const char* hint;
    };
    const QKeySequence insertKey(Qt::Key_Insert), enterKey(Qt::Key_Return), deleteKey("Ctrl+Del");
    const std::vector<TDef> defs{
        {"DatabasesInsertAction", "Insert...", "Databases", 2, insertKey, "Insert new database definition"},
        {"DatabasesEditAction", "Edit...", "Databases", 1, enterKey, "Edit database definition"},
        {"DatabasesDeleteAction", "Delete...", "Databases", 1, deleteKey, "Delete database definition"},
        {"SchemaInsertAction", "Insert...", "Schema", 2, insertKey, "Insert new schema definition"},
        {"SchemaEditAction", "Edit...", "Schema", 1, enterKey, "Edit schema definition"},
        {"SchemaDeleteAction", "Delete...", "Schema", 1, deleteKey, "Delete schema definition"},
        {"SchemaSourceAction", "Source database...", "Schema", 1, QKeySequence("Shift+Return"),
         "Edit source database configuration (for selected schema)"},
        {"Group1InsertAction", "Insert...", "SchemaDB1", 2, insertKey,
         "Create new group (insert 1st target database for selected schema)"},
        {"GroupInsertAction", "Insert...", "SchemaDB2", 2, insertKey, "Insert new target database to selected group"},
        {"GroupEditAction", "Edit...", "SchemaDB2", 1, enterKey, "Edit target database definition"},
        {"GroupDeleteAction", "Delete...", "SchemaDB2", 1, deleteKey,
         "Delete target database definition or delete group if last database remaining"},
        {"RelationsInsertAction", "Insert...", "Relations", 2, insertKey, "Insert new relation definition"},
        {"RelationsEditAction", "Edit...", "Relations", 1, enterKey, "Edit relation definition"},
        {"RelationsDeleteAction", "Delete...", "Relations", 1, deleteKey, "Delete relation definition"},
        {"RelationsCopyFromAction", "Copy from schema...", "Relations", 2, QKeySequence(),
         "Copy relation definitions from other group/schema (only new (source) relations will be merged)"},
        {"FieldsInsertAction", "Insert...", "Fields", 2, insertKey, "Insert new field definition"},
        {"FieldsEditAction", "Edit...", "Fields", 1, enterKey, "Edit field definition"},
        {"FieldsDeleteAction", "Delete...", "Fields", 1, deleteKey, "Delete field definition"},
        {"FieldsCopyFromAction", "Copy from relation...", "Fields", 2, QKeySequence(),
         "Copy field definitions from other relation (only new (source) fields will be merged)"},
    };
    const std::map<std::string, std::function<void()>> work{
        {"DatabasesDeleteAction", [this] { DatabasesDelete(); }},
        {"SchemaDeleteAction", [this] { SchemaDelete(); }},
        {"GroupDeleteAction", [this] { GroupDelete(); }},
        {"RelationsDeleteAction", [this] { RelationsDelete(); }},
        {"FieldsDeleteAction", [this] { FieldsDelete(); }},
        {"RelationsCopyFromAction", [this] { RelationsCopyFrom(); }},
        {"FieldsCopyFromAction", [this] { FieldsCopyFrom(); }},
    };
    for (const TDef& d : defs) {
        const std::string name = d.name;
        auto it = work.find(name);
        // The name is captured by value because the function is kept by the action and runs long
        // after this loop has ended.
        std::function<void()> execute = it != work.end() ? it->second : [this, name] { RecordDialog(name); };
        QAction* action = AddAction(name, d.caption, d.category, d.tag, d.shortcut, d.hint, execute);
        // Qt treats the main Return key and the Enter key of the number pad as two keys, so the
        // edit actions get both.
        if (d.shortcut == enterKey) action->setShortcuts({enterKey, QKeySequence(Qt::Key_Enter)});
    }
}

// Makes a delete run from the bottom up: each handler empties the dependent data sets before its
// own row goes. Deleting a schema clears its groups, each group clears its target databases and
// relations, and each relation clears its fields, because DeleteAllRecords deletes row by row and
// so starts the next handler. The delete methods below rely on these handlers and delete only the
// top row themselves.
void TSchemaEditor::InstallBeforeDelete() {
    DataSet("RelationsQuery").BeforeDelete = [this](TGridDataSet&) { DeleteAllRecords(DataSet("FieldsQuery")); };
    DataSet("SchemaDB1Query").BeforeDelete = [this](TGridDataSet&) {
        DeleteAllRecords(DataSet("SchemaDB2Query"));
        DeleteAllRecords(DataSet("RelationsQuery"));
    };
    DataSet("SchemaQuery").BeforeDelete = [this](TGridDataSet& schema) {
        DeleteAllRecords(DataSet("SchemaDB1Query"));
        // The source row of a schema that has no target group yet is removed
        // with the schema as well, so that no row is left without its schema.
        TIBDatabase& config = module_->IBCfgDB();
        // Runs in the window's transaction, like the other direct statements on that transaction,
        // so the source row and the rest of the schema are kept or rolled back together.
        TIBSQL q(&config, transaction_.get());
        q.SetSQL(
            Format("DELETE FROM {} WHERE SCHEMAID={} AND GROUPID=0",
                   TMirrovan::QuoteName(config.SQLDialect(), module_->Mirrovan().ConfigDatabasePrefix + "SCHEMADB"),
                   IntField(schema, "SCHEMAID")));
        q.ExecQuery();
    };
}

bool TSchemaEditor::ConfirmDelete() {
    return Ask(QMessageBox::Question, "Delete record?", QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Deletes one row at a time instead of with a single statement, so that BeforeDelete fires for
// each row and takes its dependent rows along. The loop ends only when the data set is empty or a
// delete throws; rows deleted before a failure stay deleted in the transaction.
void TSchemaEditor::DeleteAllRecords(TGridDataSet& dataSet) {
    TControlsDisabled disabled(dataSet);
    dataSet.First();
    while (!dataSet.IsEmpty()) dataSet.Delete();
}

// Reads the first row of a query and ignores further rows. One column comes back as a plain value,
// several columns as an array in select order, and no row as null, so a caller can't tell a
// missing row from a single null column.
TVariant TSchemaEditor::GetSQLValue(const std::string& sql) {
    TIBDatabase& config = module_->IBCfgDB();
    // Starting the transaction on demand lets callers ask for a value at any time; the method
    // leaves it running.
    if (!transaction_->InTransaction()) transaction_->StartTransaction();
    TIBSQL q(&config, transaction_.get());
    q.SetSQL(sql);
    q.ExecQuery();
    if (q.Eof()) return TVariant::Null();
    auto value = [&](size_t i) {
        const TIBXSQLVAR& f = q.Fields(i);
        if (f.IsNull()) return TVariant::Null();
        // A blob is turned into its text here, so that the caller gets the content and needs no
        // further access to the query, which ends with this method.
        if (f.IsBlob()) return TVariant::FromString(f.AsString());
        return f.AsVariant();
    };
    if (q.FieldCount() == 1) return value(0);
    std::vector<TVariant> items;
    for (size_t i = 0; i < q.FieldCount(); ++i) items.push_back(value(i));
    return TVariant::FromArray(std::move(items));
}

void TSchemaEditor::FieldsDelete() {
    if (!ConfirmDelete()) return;
    DataSet("FieldsQuery").Delete();
    Modified = true;
}

void TSchemaEditor::RelationsDelete() {
    if (!ConfirmDelete()) return;
    DataSet("RelationsQuery").Delete();
    Modified = true;
}

void TSchemaEditor::DatabasesDelete() {
    TIBDatabase& config = module_->IBCfgDB();
    TGridDataSet& databases = DataSet("DatabasesQuery");
    // Counts the rows of all schemas and groups, not only those of the selected schema. With DBID
    // 4 used by two rows the count is 2 and the action stops before the user is asked.
    const TVariant uses = GetSQLValue(
        Format("SELECT COUNT(*) FROM {} WHERE DBID={}",
               TMirrovan::QuoteName(config.SQLDialect(), module_->Mirrovan().ConfigDatabasePrefix + "SCHEMADB"),
               IntField(databases, "DBID")));
    if (!uses.IsNull() && uses.AsInt64() > 0) throw EMirrovanError("Delete this databases from SCHEMADB first", 1);
    if (!ConfirmDelete()) return;
    databases.Delete();
    Modified = true;
}

// The question depends on what goes with the schema: without a group it is the plain one,
// otherwise it warns of the groups and relations that the BeforeDelete handlers will remove.
void TSchemaEditor::SchemaDelete() {
    if (DataSet("SchemaDB1Query").IsEmpty()) {
        if (!ConfirmDelete()) return;
    } else if (Ask(QMessageBox::Question, "Delete all groups and relations?", QMessageBox::Yes | QMessageBox::No) !=
               QMessageBox::Yes) {
        return;
    }
    // Set before the delete, since the handlers may already have removed dependent rows when a
    // later step fails, and these still have to be committed or rolled back.
    Modified = true;
    DataSet("SchemaQuery").Delete();
}

// Deletes one target database of the group, and the group itself when that was its last one. With
// COUNT 3 only the one row goes and the relations stay, as two databases still use them; with
// COUNT 1 the relations would be left without a group, so they are deleted first after their own
// question.
void TSchemaEditor::GroupDelete() {
    TGridDataSet& groups = DataSet("SchemaDB1Query");
    TGridDataSet& relations = DataSet("RelationsQuery");
    if (IntField(groups, "COUNT") > 1 || relations.IsEmpty()) {
        if (!ConfirmDelete()) return;
    } else {
        if (Ask(QMessageBox::Question, "Delete all relations?", QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        // Set before the relations go, for the same reason as in SchemaDelete: a failure halfway
        // leaves deleted rows in the transaction.
        Modified = true;
        DeleteAllRecords(relations);
    }
    DataSet("SchemaDB2Query").Delete();
    Modified = true;
    // The delete went through SchemaDB2Query, so the group list has to be read again to show the
    // new COUNT or to drop a group that is now empty.
    groups.Close();
    groups.Open();
}

// Copies the fields of another relation into the selected one with a single statement. The dialog
// starts with the current schema and group and an empty relation, which must be filled in, because
// EditInteger refuses an empty text.
void TSchemaEditor::FieldsCopyFrom() {
    TGridDataSet& relations = DataSet("RelationsQuery");
    TCopyFromDlg dialog(this);
    dialog.SchemaId->setText(QString::number(IntField(relations, "SCHEMAID")));
    dialog.GroupId->setText(QString::number(IntField(relations, "GROUPID")));
    dialog.RelationId->setText("");
    if (ExecDialog(dialog) != QDialog::Accepted) return;
    const int32_t s0 = EditInteger(*dialog.SchemaId), g0 = EditInteger(*dialog.GroupId),
                  r0 = EditInteger(*dialog.RelationId);
    // The names ending in 0 are the source typed in the dialog; s, g and r are the target, taken
    // from the selected relation.
    const int32_t s = IntField(relations, "SCHEMAID"), g = IntField(relations, "GROUPID"),
                  r = IntField(relations, "RELATIONID");
    TGridDataSet& fields = DataSet("FieldsQuery");
    const std::string f = TableLine(fields);
    // The statement uses the database and transaction of the fields data set, so that the new rows
    // are visible when that data set is opened again below.
    TIBSQL q(fields.Database, fields.Transaction);
    q.SetParamCheck(false);
    // Only field numbers that the target lacks are inserted, and existing ones keep their
    // definition. With source fields 1, 2, 3 and target field 2, fields 1 and 3 are added; naming
    // the target itself as the source adds nothing.
    q.SetSQL("INSERT INTO " + f + "(SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME,OPTIONS)\n" +
             Format("SELECT {},{},{},FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME,OPTIONS FROM {}\n", s, g, r, f) +
             Format("WHERE SCHEMAID={} AND GROUPID={} AND RELATIONID={} AND FIELDID NOT IN\n", s0, g0, r0) +
             Format("(SELECT FIELDID FROM {} WHERE SCHEMAID={} AND GROUPID={} AND RELATIONID={})", f, s, g, r));
    q.ExecQuery();
    // A copy that found nothing new leaves Modified as it was, so it doesn't create a need to
    // commit.
    if (q.RowsAffected() > 0) Modified = true;
    fields.Close();
    fields.Open();
}

// Copies a whole group in two statements, the relations first and then their fields, so that the
// fields find their relation row in place. The relation edit is disabled because the copy takes
// all relations of the source group.
void TSchemaEditor::RelationsCopyFrom() {
    TGridDataSet& groups = DataSet("SchemaDB1Query");
    TCopyFromDlg dialog(this);
    dialog.SchemaId->setText(QString::number(IntField(groups, "SCHEMAID")));
    dialog.GroupId->setText(QString::number(IntField(groups, "GROUPID")));
    dialog.RelationId->setEnabled(false);
    if (ExecDialog(dialog) != QDialog::Accepted) return;
    const int32_t s0 = EditInteger(*dialog.SchemaId), g0 = EditInteger(*dialog.GroupId);
    const int32_t s = IntField(groups, "SCHEMAID"), g = IntField(groups, "GROUPID");
    TGridDataSet& relations = DataSet("RelationsQuery");
    TGridDataSet& fields = DataSet("FieldsQuery");
    const std::string rt = TableLine(relations);
    const std::string f = TableLine(fields);
    TIBSQL q(fields.Database, fields.Transaction);
    q.SetParamCheck(false);
    // The target's schema and group numbers are written as constants into the select list, while
    // RELATIONID is kept. A relation whose number the target already has is skipped, even if its
    // name differs.
    q.SetSQL("INSERT INTO " + rt +
             "(SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME,TARGETTYPE,DISABLED,CONDITION,SYNCACTIONS,SYNCORDER,"
             "OPTIONS,S_KEEP,COMMENT)\n" +
             Format("SELECT {},{},RELATIONID,RELATIONNAME,TARGETNAME,TARGETTYPE,DISABLED,CONDITION,SYNCACTIONS,"
                    "SYNCORDER,OPTIONS,S_KEEP,COMMENT FROM {}\n",
                    s, g, rt) +
             Format("WHERE SCHEMAID={} AND GROUPID={} AND RELATIONID NOT IN\n", s0, g0) +
             Format("(SELECT RELATIONID FROM {} WHERE SCHEMAID={} AND GROUPID={})", rt, s, g));
    q.ExecQuery();
    if (q.RowsAffected() > 0) Modified = true;
    TIBSQL q2(fields.Database, fields.Transaction);
    q2.SetParamCheck(false);
    // NOT IN compares a single value, so relation and field number are joined into one: relation
    // 3, field 12 becomes 3000012. This is unique as long as FIELDID stays below 1000000. The test
    // is made per field, so a relation that the target had before also receives the fields it
    // lacks.
    q2.SetSQL("INSERT INTO " + f + "(SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME,OPTIONS)\n" +
              Format("SELECT {},{},RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME,OPTIONS FROM {}\n", s, g, f) +
              Format("WHERE SCHEMAID={} AND GROUPID={} AND 1000000*RELATIONID+FIELDID NOT IN\n", s0, g0) +
              Format("(SELECT 1000000*RELATIONID+FIELDID FROM {} WHERE SCHEMAID={} AND GROUPID={})", f, s, g));
    q2.ExecQuery();
    if (q2.RowsAffected() > 0) Modified = true;
    relations.Close();
    relations.Open();
}

// A double click edits the current row, or inserts the first one when the grid is empty. The keys
// are the object names of the grids, so renaming a grid means changing this table too; a grid not
// listed ignores the double click.
void TSchemaEditor::GridDblClick(TDataGrid& grid) {
    static const std::map<std::string, std::pair<const char*, const char*>> actions{
        {"Databases_DBGrid", {"DatabasesInsertAction", "DatabasesEditAction"}},
        {"Schema_DBGrid2", {"SchemaInsertAction", "SchemaEditAction"}},
        {"SchemaDB2_DBGrid1", {"GroupInsertAction", "GroupEditAction"}},
        {"Relations_DBGrid3", {"RelationsInsertAction", "RelationsEditAction"}},
        {"Fields_DBGrid4", {"FieldsInsertAction", "FieldsEditAction"}},
    };
    auto it = actions.find(grid.objectName().toStdString());
    if (it == actions.end()) return;
    Action(grid.DataSet().IsEmpty() ? it->second.first : it->second.second).trigger();
}

// Opens the dialog that belongs to the action's name. Each branch calls hook and sets the type or
// read-only state before Insert or Edit, because these load the row and run the dialog before they
// return.
void TSchemaEditor::RecordDialog(const std::string& action) {
    TMirrovan& m = module_->Mirrovan();
    // Hands the window's own ways of running dialogs, showing errors and asking to the dialog,
    // replacing the defaults of its constructor.
    auto hook = [this](TSchemaTemplateDialog& d) {
        d.ExecDialog = ExecDialog;
        d.ShowError = ShowError;
        d.Ask = Ask;
        // A lost connection is handled inside the dialog as in the window.
        d.Saving = WindowSaving();
        // Only a row written leaves something to commit.
        d.RowSaved = [this] { Modified = true; };
    };
    TGridDataSet& schema = DataSet("SchemaQuery");
    if (action == "DatabasesInsertAction" || action == "DatabasesEditAction") {
        TSchemaDatabasesDialog d(m, this);
        hook(d);
        if (action == "DatabasesInsertAction") {
            d.Insert(DataSet("DatabasesQuery"), nullptr, "");
        } else if (d.Edit(DataSet("DatabasesQuery"), "")) {
            // The schema and target grids show database names and types.
            for (const char* name : {"SchemaQuery", "SchemaDB2Query"})
                if (!DataSet(name).IsEmpty()) DataSet(name).Refresh();
        }
    } else if (action == "SchemaInsertAction" || action == "SchemaEditAction") {
        TSchemaDialog d(m, this);
        hook(d);
        if (action == "SchemaInsertAction")
            d.Insert(schema, nullptr, "");
        else
            d.Edit(schema, "");
    } else if (action == "SchemaSourceAction") {
        TSchemaSourceDialog d(m, this);
        hook(d);
        d.SchemaType = IntField(schema, "SCHEMATYPE");
        // Whether the schema already has a source row decides between insert and edit. SCHEMAID is
        // passed as key so that the schema grid, which is read again afterwards, is placed on the
        // same schema and not searched by the last key column of the dialog's own table.
        if (schema.FieldValue("SRCSCHID").IsNull())
            d.Insert(schema, &schema, "SCHEMAID");
        else
            d.Edit(schema, "SCHEMAID");
    } else if (action == "Group1InsertAction") {
        // Checked before the dialog is built, so a schema of type 1 can't get a first target group
        // this way.
        if (IntField(schema, "SCHEMATYPE") == 1) throw Exception("Not available for record history");
        TSchemaTargetDialog d(m, this);
        hook(d);
        d.Insert(DataSet("SchemaDB1Query"), &schema, "");
    } else if (action == "GroupInsertAction" || action == "GroupEditAction") {
        TSchemaTargetDialog d(m, this);
        hook(d);
        // The group number is fixed here, since the row belongs to the group that is selected in
        // the window.
        TSchemaTemplateDialog::ShowReadOnly(*d.GroupId, true);
        TGridDataSet& groups = DataSet("SchemaDB1Query");
        if (action == "GroupInsertAction") {
            // A further target changes the group's COUNT, which GroupDelete relies on, so the
            // group row and the schema row are read again.
            if (d.Insert(DataSet("SchemaDB2Query"), &groups, "") && !groups.IsEmpty()) {
                groups.Refresh();
                schema.Refresh();
            }
        } else {
            d.Edit(DataSet("SchemaDB2Query"), "");
        }
    } else if (action == "RelationsInsertAction" || action == "RelationsEditAction") {
        TSchemaRelationsDialog d(m, this);
        hook(d);
        d.SchemaType = IntField(schema, "SCHEMATYPE");
        TGridDataSet& relations = DataSet("RelationsQuery");
        // The data set passed as master supplies the leading key columns of the new row: the
        // selected group for a relation, and the selected relation for a field further below.
        if (action == "RelationsInsertAction")
            d.Insert(relations, &DataSet("SchemaDB1Query"), "");
        else
            d.Edit(relations, "");
    } else if (action == "FieldsInsertAction" || action == "FieldsEditAction") {
        TSchemaFieldsDialog d(m, this);
        hook(d);
        d.SchemaType = IntField(schema, "SCHEMATYPE");
        TGridDataSet& fields = DataSet("FieldsQuery");
        if (action == "FieldsInsertAction")
            d.Insert(fields, &DataSet("RelationsQuery"), "");
        else
            d.Edit(fields, "");
    }
}

}  // namespace mirro::man
