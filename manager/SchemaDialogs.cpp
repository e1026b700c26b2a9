/*
 * Builds the edit forms over three configuration tables, binding controls to columns by name and
 * reaching the row's values through the base dialog's field functions. The constructors create the
 * controls but leave the combo boxes fed from tables empty; the AfterOpen overrides fill those by
 * query. Checks that need other rows run in TableBeforePost, ahead of the base class's own step,
 * and throw to refuse the row. The source and target forms both edit SCHEMADB and load the same
 * kind of database list, whose types decide which database is accepted and which controls are
 * enabled.
 */
#include "manager/SchemaDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "base/Exception.h"
#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBService.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"

namespace mirro::man {

namespace {

// Builds the stored values of a combo box. They pair by position with the captions passed beside
// them, so "0..database", "1..text file" needs Ints({0, 1}) in that order.
std::vector<TVariant> Ints(std::initializer_list<int> values) {
    std::vector<TVariant> out;
    for (int v : values) out.push_back(TVariant::FromInt(v));
    return out;
}

// Reads the columns by position, so the query must select DBID, NAME and DBTYPE in this order. The
// three lists grow together, and one index addresses the same database in each.
void LoadDatabaseList(const std::vector<std::vector<TVariant>>& rows, TDatabaseList& list) {
    list = {};
    for (const auto& row : rows) {
        list.ids.push_back(static_cast<int32_t>(row[0].AsInt64()));
        list.names.push_back(QString::fromUtf8(row[1].AsString().c_str()).trimmed());
        list.types.push_back(static_cast<int32_t>(row[2].AsInt64()));
    }
}

}  // namespace

// Callers compare the result with 0, so an id missing from the list counts as not being a database
// of type 0.
int32_t TDatabaseList::TypeOf(int64_t dbId) const {
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == dbId) return types[i];
    return -1;
}

// Keeps the low 32 bits, so a mask held as a negative 32-bit integer prints in its unsigned form:
// -2147483648 gives $80000000, and 1 gives $00000001.
QString MaskText(int64_t mask) { return QString::asprintf("$%.8x", static_cast<unsigned>(mask & 0xffffffffu)); }

// Blanks around the text are ignored, and mask is written only on success, so the caller's value
// survives a failed parse.
bool ParseMask(const QString& text, int64_t& mask) {
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong value = t.startsWith('$') ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok, 10);
    if (!ok) return false;
    // Folds the number to a signed 32-bit value, the form TSchemaTargetDialog::TableNewRecord
    // writes: "$80000000" becomes -2147483648, so bit 31 compares equal whether typed or proposed.
    mask = static_cast<int32_t>(static_cast<uint32_t>(value));
    return true;
}

// ---------------------------------------------------------------- database

TSchemaDatabasesDialog::TSchemaDatabasesDialog(TMirrovan& mirrovan, QWidget* parent)
    : TSchemaTemplateDialog(mirrovan, "DATABASES", parent) {
    setObjectName("SchemaDatabasesDialog");
    setWindowTitle("Database properties");
    HelpContext = 31110;
    NoShift = true;
    BindEdit("DB&ID", "DBID");
    DBType = BindCombo("&Type", "DBTYPE", {"0..database", "1..text file"}, Ints({0, 1}));
    BindEdit("&Name", "NAME");
    FileName = BindEdit("&File name", "FILENAME");
    FileNameHint = new QLabel("Syntax:  \"server:path/db.gdb\"", Panel2);
    Form().addRow(QString(), FileNameHint);
    // editingFinished comes on Enter or when the edit loses the focus, so the check sees a
    // complete name and not each keystroke.
    connect(FileName, &QLineEdit::editingFinished, this, [this] { FileNameEntered(); });
    BindCombo("SQL &dialect", "SQLDIALECT", {"1", "2", "3"}, Ints({1, 2, 3}));
    AdminUser = BindEdit("Admin &user", "ADMINUSER");
    AdminPsw = BindPassword("Admin &password", "ADMINPSW", &AdminPswBtn);
    AdminRole = BindEdit("Admin &role", "ADMINROLE");
    // Stays empty here; AfterOpen fills it once the character sets can be queried.
    CharSet = BindCombo("&Char set", "CHARSET", {}, {});
    BindEdit("Object prefi&x", "OBJPREFIX");
    CustomFields = BindMemo("Custom fi&elds", "CUSTOMFIELDS");
    BindMemo("Co&mment", "COMMENT");
}

// Names in the system table are padded with blanks. The trimmed form serves as both caption and
// stored value, in line with the plain "NONE" that TableNewRecord sets.
void TSchemaDatabasesDialog::AfterOpen() {
    std::vector<QString> texts;
    std::vector<TVariant> values;
    for (const TVariant& name : Column("SELECT CAST(RDB$CHARACTER_SET_NAME AS VARCHAR(20)) AS RDB$CHARACTER_SET_NAME\n"
                                       "FROM RDB$CHARACTER_SETS")) {
        const QString trimmed = QString::fromUtf8(name.AsString().c_str()).trimmed();
        texts.push_back(trimmed);
        values.push_back(TVariant::FromString(trimmed.toStdString()));
    }
    SetComboItems(*CharSet, texts, values);
}

// The defaults are set after the base step, so they win over anything it puts into the same
// columns.
void TSchemaDatabasesDialog::TableNewRecord() {
    TSchemaTemplateDialog::TableNewRecord();
    SetFieldValue("SQLDIALECT", TVariant::FromInt(3));
    SetFieldValue("DBTYPE", TVariant::FromInt(0));
    SetFieldValue("CHARSET", TVariant::FromString("NONE"));
    SetFieldValue("ADMINUSER", TVariant::FromString("SYSDBA"));
    SetFieldValue("OBJPREFIX", TVariant::FromString("REPL$"));
}

void TSchemaDatabasesDialog::TableBeforePost() {
    // SCHEMADB rows refer to a database by its number, and a renumbering here would leave them
    // pointing at the old one. Changing 3 to 7 is therefore refused while any SCHEMADB row has
    // DBID 3; an unchanged number skips the query.
    if (FieldInt("DBID") != OldKeyValue) {
        const TVariant uses =
            Run(Format("SELECT COUNT(*) FROM {} WHERE DBID={}", ConfigTable("SCHEMADB"), OldKeyValue));
        if (!uses.IsNull() && uses.AsInt64() > 0) throw EMirrovanError("Database is used in schema", 2);
    }
    TSchemaTemplateDialog::TableBeforePost();
}

void TSchemaDatabasesDialog::DataChange() {
    // A null DBTYPE is tested first and counts as not being a database, so the login controls stay
    // disabled until type 0 is chosen.
    const bool database = !FieldValue("DBTYPE").IsNull() && FieldInt("DBTYPE") == 0;
    for (QWidget* w : std::initializer_list<QWidget*>{AdminUser, AdminPsw, AdminRole, CustomFields})
        w->setEnabled(database);
    FileNameHint->setVisible(database);
    // Must follow the loop above, because it reads the enabled state that the loop sets. A
    // password that is already scrambled keeps the button off, so it is not scrambled twice.
    AdminPswBtn->setEnabled(AdminPsw->isEnabled() && !TMirrovan::IsScrambled(FieldText("ADMINPSW")));
}

void TSchemaDatabasesDialog::FileNameEntered() {
    if (FieldValue("DBTYPE").IsNull() || FieldInt("DBTYPE") != 0) return;
    const std::string typed = FileName->text().toStdString();
    std::string server, file;
    // The check works on the name with its variables expanded, since a variable may itself supply
    // the server part.
    const std::string expanded = Mirrovan().ExpandVariables(typed, nullptr, "");
    if (TMirrovan::SplitDatabaseName(expanded, server, file) != TServiceProtocol::Local || file.empty()) return;
    // Splits the text again as typed, overwriting both results, so that the proposed name keeps
    // its variables instead of their present values.
    TMirrovan::SplitDatabaseName(typed, server, file);
    const QString text =
        QString(
            "You have probably entered database name as Local server database. This is not compatible to "
            "multi-threading. Use \"localhost:%1\" prefix to enable it.")
            .arg(QString::fromUtf8(file.c_str()));
    if (Ask(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) return;
    SetFieldValue("FILENAME", TVariant::FromString("localhost:" + file));
    LoadControls();
}

// ---------------------------------------------------------------- schema

TSchemaDialog::TSchemaDialog(TMirrovan& mirrovan, QWidget* parent)
    : TSchemaTemplateDialog(mirrovan, "SCHEMATA", parent) {
    setObjectName("SchemaDialog");
    setWindowTitle("Schema properties");
    HelpContext = 31210;
    NoShift = true;
    BindEdit("Schema&ID", "SCHEMAID");
    BindCombo("&Type", "SCHEMATYPE", {"0..replication", "1..record history"}, Ints({0, 1}));
    BindEdit("&Name", "NAME");
    KeepStatistic = BindCheck("&Keep statistic", "S_KEEP");
    BindMemo("Co&mment", "COMMENT");
}

void TSchemaDialog::TableNewRecord() {
    TSchemaTemplateDialog::TableNewRecord();
    SetFieldValue("SCHEMATYPE", TVariant::FromInt(0));
    // Sets each column whose name begins with "S_" to 0. S_KEEP matches that prefix too but holds
    // a Y/N flag, so its "N" has to be written after the loop or it would end up as 0.
    for (const std::string& c : Columns())
        if (c.rfind("S_", 0) == 0) SetFieldValue(c, TVariant::FromInt(0));
    SetFieldValue("S_KEEP", TVariant::FromString("N"));
}

void TSchemaDialog::TableBeforePost() {
    // The same guard as for databases: SCHEMADB rows carry the schema's number, so schema 2 cannot
    // become 5 while such rows exist for it.
    if (FieldInt("SCHEMAID") != OldKeyValue) {
        const TVariant uses =
            Run(Format("SELECT COUNT(*) FROM {} WHERE SCHEMAID={}", ConfigTable("SCHEMADB"), OldKeyValue));
        if (!uses.IsNull() && uses.AsInt64() > 0) throw EMirrovanError("Schema is used in SCHEMADB", 2);
    }
    TSchemaTemplateDialog::TableBeforePost();
}

void TSchemaDialog::DataChange() {
    // The statistic flag can be changed only in a replication schema, type 0; a null type disables
    // it as well.
    KeepStatistic->setEnabled(!FieldValue("SCHEMATYPE").IsNull() && FieldInt("SCHEMATYPE") == 0);
}

// ---------------------------------------------------------------- source

TSchemaSourceDialog::TSchemaSourceDialog(TMirrovan& mirrovan, QWidget* parent)
    : TSchemaTemplateDialog(mirrovan, "SCHEMADB", parent) {
    setObjectName("SchemaSourceDialog");
    setWindowTitle("Source database properties");
    HelpContext = 31220;
    NoShift = true;
    NoAutoNumber = true;
    ShowReadOnly(*BindEdit("Schema&ID", "SCHEMAID"), true);
    Database = BindCombo("S&ource database", "DBID", {}, {});
    BindEdit("Repl &user", "REPLUSER", true);
    BindPassword("Repl &password", "REPLPSW", &ReplPswBtn);
    BindEdit("Repl &role", "REPLROLE");
    BindEdit("&Separator", "SEPARATOR");
    BindCheck("&Disabled", "DISABLED");
    BindMemo("Co&mment", "COMMENT");
}

// Text files are listed along with databases; ValidateField is what refuses them once one is
// chosen.
void TSchemaSourceDialog::AfterOpen() {
    LoadDatabaseList(Rows("SELECT DBID, NAME, DBTYPE FROM " + ConfigTable("DATABASES") + " ORDER BY NAME"), databases_);
    std::vector<TVariant> values;
    for (int32_t id : databases_.ids) values.push_back(TVariant::FromInt(id));
    SetComboItems(*Database, databases_.names, values);
}

void TSchemaSourceDialog::TableNewRecord() {
    TSchemaTemplateDialog::TableNewRecord();
    // No database is preselected, so the user has to make the choice.
    SetFieldValue("DBID", TVariant::Null());
    SetFieldValue("REPLUSER", TVariant::FromString("REPL"));
    SetFieldValue("SEPARATOR", TVariant::FromInt(5));
    SetFieldValue("DISABLED", TVariant::FromString("N"));
    // Group 0 marks the row as the schema's source: the main window's SchemaQuery joins on
    // GROUPID=0 to find it, while new target groups are numbered from 1.
    SetFieldValue("GROUPID", TVariant::FromInt(0));
    SetFieldValue("DBMASK", TVariant::FromInt(0));
}

// Null passes, so the field may be empty during editing. An id that is not in the list has type -1
// and is refused just like a text file.
void TSchemaSourceDialog::ValidateField(const std::string& field, const TVariant& value) {
    if (field == "DBID" && !value.IsNull() && databases_.TypeOf(value.AsInt64()) != 0)
        throw Exception("\"Database\" type of source database is required");
}

void TSchemaSourceDialog::DataChange() { ReplPswBtn->setEnabled(!TMirrovan::IsScrambled(FieldText("REPLPSW"))); }

// ---------------------------------------------------------------- target

TSchemaTargetDialog::TSchemaTargetDialog(TMirrovan& mirrovan, QWidget* parent)
    : TSchemaTemplateDialog(mirrovan, "SCHEMADB", parent) {
    setObjectName("SchemaTargetDialog");
    setWindowTitle("Target database properties");
    HelpContext = 31410;
    NoShift = true;
    ShowReadOnly(*BindEdit("Schema&ID", "SCHEMAID"), true);
    GroupId = BindEdit("&Group ID", "GROUPID");
    GroupId->setObjectName("GroupId");
    Database = BindCombo("&Target database", "DBID", {}, {});
    QStringList masks;
    // One entry per bit. The shift is made on an unsigned value, so bit 31 causes no signed
    // overflow and is listed as $80000000.
    for (int bit = 0; bit < 32; ++bit) masks << MaskText(static_cast<int32_t>(static_cast<uint32_t>(1u) << bit));
    // The mask shows as "$%.8x"; typed text is a number, "$" marking hexadecimal.
    DBMask = BindEditableCombo("DB Mas&k", "DBMASK", masks,
                               {[](const TVariant& v) {
                                    if (v.IsNull()) return QString();
                                    if (v.Kind() == TVarKind::String) return QString::fromUtf8(v.AsString().c_str());
                                    return MaskText(v.AsInt64());
                                },
                                [](const QString& text) {
                                    // Text that is no number is kept as a string, which the
                                    // display function above shows back unchanged; empty text
                                    // becomes null.
                                    int64_t mask = 0;
                                    if (ParseMask(text, mask)) return TVariant::FromInt(mask);
                                    return text.isEmpty() ? TVariant::Null() : TVariant::FromString(text.toStdString());
                                }});
    BindEdit("Repl &user", "REPLUSER", true);
    BindPassword("Repl &password", "REPLPSW", &ReplPswBtn);
    BindEdit("Repl &role", "REPLROLE");
    BindCheck("&Disabled", "DISABLED");
    Separator = BindEdit("&Separator", "SEPARATOR");
    BindMemo("Co&mment", "COMMENT");
    QGroupBox* offline = BeginGroup("Offline");
    offline->setObjectName("Offline");
    AlternateDatabase = BindCombo("&Alternate database", "OFFDBID", {}, {});
    // Any plug-in name may be typed; the lists only offer the usual ones.
    BindEditableCombo("Transfer &library", "OFFTRANSFER", {"email", "ftp", "netdir", ""});
    BindEditableCombo("En&coder(s)", "OFFENCODER", {"cmdline"});
    Params = BindMemo("Param&eters", "OFFPARAMS");
    ParamsBtn = new QPushButton("*", Panel2);
    ParamsBtn->setObjectName("OFFPARAMSBtn");
    ParamsBtn->setMaximumWidth(30);
    ParamsBtn->setToolTip("Scramble the selected text");
    Form().addRow(QString(), ParamsBtn);
    EndGroup();
    connect(ParamsBtn, &QPushButton::clicked, this, [this] { ScrambleParams(); });
}

void TSchemaTargetDialog::AfterOpen() {
    LoadDatabaseList(Rows("SELECT DBID, NAME, DBTYPE FROM " + ConfigTable("DATABASES") + " ORDER BY NAME"), databases_);
    std::vector<TVariant> values;
    for (int32_t id : databases_.ids) values.push_back(TVariant::FromInt(id));
    SetComboItems(*Database, databases_.names, values);
    // The leading null entry lets the user clear the alternate database. It goes first in both
    // lists, so captions and ids stay paired by position.
    std::vector<QString> names{"<no database>"};
    std::vector<TVariant> ids{TVariant::Null()};
    names.insert(names.end(), databases_.names.begin(), databases_.names.end());
    ids.insert(ids.end(), values.begin(), values.end());
    SetComboItems(*AlternateDatabase, names, ids);
}

// The order matters: GROUPID has to be settled before the masks of that group are queried.
void TSchemaTargetDialog::TableNewRecord() {
    TSchemaTemplateDialog::TableNewRecord();
    SetFieldValue("DBID", TVariant::Null());
    // This value remains only when the group already uses all 32 bits and the loop below finds no
    // free one.
    SetFieldValue("DBMASK", TVariant::FromInt(1));
    const int64_t schemaId = FieldInt("SCHEMAID");
    // An editable edit means a new group, numbered one above the schema's highest. With only a
    // source row the maximum is 0 and the group becomes 1; with no rows at all it is 1 too. A
    // read-only edit keeps the group already in the row.
    if (!GroupId->isReadOnly()) {
        const TVariant max =
            Run(Format("SELECT MAX(GROUPID) FROM {} WHERE SCHEMAID={}", ConfigTable("SCHEMADB"), schemaId));
        SetFieldValue("GROUPID", TVariant::FromInt(max.IsNull() ? 1 : max.AsInt64() + 1));
    }
    // Collects the bits taken in the group, then proposes the lowest free one: masks 1, 2 and 8
    // give used = 11, so bit 2 is free and the new row gets 4.
    uint32_t used = 0;
    for (const TVariant& mask : Column(Format("SELECT DBMASK FROM {} WHERE SCHEMAID={} AND GROUPID={}",
                                              ConfigTable("SCHEMADB"), schemaId, FieldInt("GROUPID"))))
        if (!mask.IsNull()) used |= static_cast<uint32_t>(mask.AsInt64());
    for (int bit = 0; bit < 32; ++bit)
        if ((used & (1u << bit)) == 0) {
            SetFieldValue("DBMASK", TVariant::FromInt(static_cast<int32_t>(1u << bit)));
            break;
        }
    SetFieldValue("REPLUSER", TVariant::FromString("REPL"));
    SetFieldValue("SEPARATOR", TVariant::FromInt(5));
    SetFieldValue("DISABLED", TVariant::FromString("N"));
}

void TSchemaTargetDialog::TableBeforePost() {
    // Leaves out the row stored under the old DBID, so saving a row with its own mask unchanged
    // does not count as a duplicate.
    const TVariant same = Run(
        Format("SELECT COUNT(*) FROM {} WHERE SCHEMAID={} AND GROUPID={} AND DBID<>{} AND DBMASK={}",
               ConfigTable("SCHEMADB"), FieldInt("SCHEMAID"), FieldInt("GROUPID"), OldKeyValue, FieldInt("DBMASK")));
    if (!same.IsNull() && same.AsInt64() > 0) throw EMirrovanError("DBMASK is not unique in group", 2);
    TSchemaTemplateDialog::TableBeforePost();
}

void TSchemaTargetDialog::DataChange() {
    const TVariant dbId = FieldValue("DBID");
    // Null, an unlisted id and a text file all count as no database: the separator is then
    // disabled and the alternate database enabled.
    const bool database = !dbId.IsNull() && databases_.TypeOf(dbId.AsInt64()) == 0;
    Separator->setEnabled(database);
    AlternateDatabase->setEnabled(!database);
    ReplPswBtn->setEnabled(!TMirrovan::IsScrambled(FieldText("REPLPSW")));
}

void TSchemaTargetDialog::ScrambleParams() {
    QTextCursor cursor = Params->textCursor();
    const QString selection = cursor.selectedText();
    if (selection.isEmpty()) {
        Ask(QMessageBox::Information, "First select text to scramble. Part of line right to equation sign",
            QMessageBox::Ok);
        return;
    }
    // Qt returns a line break inside a selection as a Unicode paragraph or line separator, not as
    // a newline, so both are tested beside the control characters. This keeps the scrambled text
    // within one line.
    for (QChar ch : selection)
        if (ch.unicode() < 32 || ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator) {
            Ask(QMessageBox::Critical,
                "Selected text contains unallowed char in interval [#0..#32]. Do not select text in multiple lines.",
                QMessageBox::Ok);
            return;
        }
    if (Ask(QMessageBox::Question, QString("Encode text \"%1\" ?").arg(selection),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // insertText replaces the selection alone, so the part of the line left of the equation sign
    // stays readable.
    cursor.insertText(QString::fromUtf8(TMirrovan::ScramblePassword(selection.toStdString(), true).c_str()));
    Params->setTextCursor(cursor);
}

}  // namespace mirro::man
