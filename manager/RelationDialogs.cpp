#include "manager/RelationDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <exception>

#include "base/Format.h"
#include "manager/OptionsDialogs.h"
#include "manager/SyncActionsDialog.h"

namespace mirro::man {

namespace {

// The OPTIONS edit with its "..." button (out of the tab order).
QLineEdit* OptionsRow(QFormLayout& form, QWidget* parent, const QString& label, QPushButton** button) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(row);
    edit->setObjectName("OPTIONS");
    auto* dots = new QPushButton("...", row);
    dots->setObjectName("OPTIONSBtn");
    dots->setFocusPolicy(Qt::NoFocus);
    dots->setMaximumWidth(30);
    layout->addWidget(edit);
    layout->addWidget(dots);
    form.addRow(label, row);
    *button = dots;
    return edit;
}

std::vector<TVariant> Texts(std::initializer_list<const char*> values) {
    std::vector<TVariant> out;
    for (const char* v : values) out.push_back(TVariant::FromString(v));
    return out;
}

}  // namespace

// ---------------------------------------------------------------- relation

TSchemaRelationsDialog::TSchemaRelationsDialog(TMirrovan& mirrovan, QWidget* parent)
    : TSchemaTemplateDialog(mirrovan, "RELATIONS", parent) {
    setObjectName("SchemaRelationsDialog");
    setWindowTitle("Relation properties");
    HelpContext = 31510;
    BindEdit("&Index", "RELATIONID");
    BindEdit("&Source relation", "RELATIONNAME");
    TargetName = BindEdit("&Target relation", "TARGETNAME");
    QComboBox* type = BindCombo("T&arget type", "TARGETTYPE", {"T..table", "P..stored procedure"}, Texts({"T", "P"}));
    QLineEdit* order = BindEdit("S&ync.order", "SYNCORDER");
    // The OPTIONS edit stores the number typed into it.
    Options = OptionsRow(Form(), Panel2, "&Options", &OptionsBtn);
    NameField("OPTIONS", "&Options", Options);
    connect(Options, &QLineEdit::textEdited, this,
            [this](const QString& text) { UserSets("OPTIONS", TypedText("OPTIONS", text, TVariant::Null())); });
    connect(OptionsBtn, &QPushButton::clicked, this, [this] { EditOptions(); });
    BindCheck("&Disabled", "DISABLED");
    QCheckBox* keep = BindCheck("&Keep statistic", "S_KEEP");
    QPlainTextEdit* actions = BindMemo("Sync.acti&ons", "SYNCACTIONS");
    BindMemo("&Condition", "CONDITION");
    BindMemo("Co&mment", "COMMENT");
    ActionEditorBtn = new QPushButton("Action editor..", this);
    ActionEditorBtn->setObjectName("ActionEditorBtn");
    ButtonPanel->addWidget(ActionEditorBtn);
    connect(ActionEditorBtn, &QPushButton::clicked, this, [this] { EditSyncActions(); });
    targetControls_ = {TargetName, type, order, Options, OptionsBtn, keep, actions, ActionEditorBtn};
}

void TSchemaRelationsDialog::AfterOpen() {
    LastSourceName = Inserting ? std::string() : FieldText("RELATIONNAME");
    Options->setText(QString::fromUtf8(FieldText("OPTIONS").c_str()));
    for (QWidget* w : targetControls_) w->setEnabled(SchemaType == 0);
}

void TSchemaRelationsDialog::TableNewRecord() {
    TSchemaTemplateDialog::TableNewRecord();
    SetFieldValue("TARGETTYPE", TVariant::FromString("T"));
    SetFieldValue("DISABLED", TVariant::FromString("N"));
    SetFieldValue("OPTIONS", TVariant::FromInt(0));
    for (const std::string& c : Columns())
        if (c.rfind("S_", 0) == 0) SetFieldValue(c, TVariant::FromInt(0));
    SetFieldValue("S_KEEP", TVariant::FromString("N"));
}

void TSchemaRelationsDialog::FieldSet(const std::string& field) {
    if (field != "RELATIONNAME") return;
    const std::string source = FieldText("RELATIONNAME");
    if (FieldText("TARGETNAME") == LastSourceName) {
        SetFieldValue("TARGETNAME", FieldValue("RELATIONNAME"));
        TargetName->setText(QString::fromUtf8(source.c_str()));
    }
    LastSourceName = source;
}

void TSchemaRelationsDialog::RenumberKey(int32_t oldId, int32_t newId) {
    TSchemaTemplateDialog::RenumberKey(oldId, newId);
    const std::string where = Format("\nWHERE SCHEMAID={} AND GROUPID={} AND RELATIONID={}", FieldInt("SCHEMAID"),
                                     FieldInt("GROUPID"), oldId);
    if (newId == kDeletedKey)
        Run("DELETE FROM " + ConfigTable("FIELDS") + where);
    else
        Run(Format("UPDATE {} SET RELATIONID={}", ConfigTable("FIELDS"), newId) + where);
}

void TSchemaRelationsDialog::EditOptions() {
    try {
        TSchemaRelationsOptionsDialog dialog(this);
        const std::string type = FieldText("TARGETTYPE");
        dialog.TargetType = type.empty() ? ' ' : type[0];
        dialog.SetOptions(static_cast<int32_t>(IntegerOf("OPTIONS", Options->text())));
        if (ExecDialog(dialog) != QDialog::Accepted) return;
        SetFieldValue("OPTIONS", TVariant::FromInt(dialog.GetOptions()));
        Options->setText(QString::number(dialog.GetOptions()));
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TSchemaRelationsDialog::EditSyncActions() {
    try {
        TSchemaRelationsSyncActionsDialog designer(this);
        designer.LoadActions(FieldText("SYNCACTIONS"));
        if (ExecDialog(designer) != QDialog::Accepted || !designer.Changed()) return;
        SetFieldValue("SYNCACTIONS", TypedText("SYNCACTIONS", QString::fromUtf8(designer.SaveActions().c_str()),
                                               TVariant::FromString("")));
        LoadControls();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- field

TSchemaFieldsDialog::TSchemaFieldsDialog(TMirrovan& mirrovan, QWidget* parent)
    : TSchemaTemplateDialog(mirrovan, "FIELDS", parent) {
    setObjectName("SchemaFieldsDialog");
    setWindowTitle("Field properties");
    HelpContext = 31610;
    BindEdit("&Index", "FIELDID");
    BindEdit("&Source field", "FIELDNAME");
    TargetName = BindEdit("&Target field", "TARGETNAME");
    std::vector<TVariant> types;
    for (int t : {1, 2, 3}) types.push_back(TVariant::FromInt(t));
    BindCombo("&Field type", "FIELDTYPE", {"1..primary field", "2..foreign/required field", "3..common field"}, types);
    Options = OptionsRow(Form(), Panel2, "&Conflict options", &OptionsBtn);
    NameField("OPTIONS", "&Conflict options", Options);
    connect(Options, &QLineEdit::textEdited, this,
            [this](const QString& text) { UserSets("OPTIONS", TypedText("OPTIONS", text, TVariant::Null())); });
    connect(OptionsBtn, &QPushButton::clicked, this, [this] { EditOptions(); });
    Options->installEventFilter(this);
}

void TSchemaFieldsDialog::AfterOpen() {
    LastSourceName = Inserting ? std::string() : FieldText("FIELDNAME");
    Options->setText(QString::fromUtf8(FieldText("OPTIONS").c_str()));
    TargetName->setEnabled(SchemaType == 0);
}

void TSchemaFieldsDialog::TableNewRecord() {
    TSchemaTemplateDialog::TableNewRecord();
    SetFieldValue("FIELDTYPE", TVariant::FromInt(3));
    SetFieldValue("OPTIONS", TVariant::FromInt(0));
}

void TSchemaFieldsDialog::FieldSet(const std::string& field) {
    if (field != "FIELDNAME") return;
    const std::string source = FieldText("FIELDNAME");
    if (FieldText("TARGETNAME") == LastSourceName) {
        SetFieldValue("TARGETNAME", FieldValue("FIELDNAME"));
        TargetName->setText(QString::fromUtf8(source.c_str()));
    }
    LastSourceName = source;
}

void TSchemaFieldsDialog::DataChange() {
    Options->setEnabled(SchemaType == 0);
    OptionsBtn->setEnabled(Options->isEnabled());
}

bool TSchemaFieldsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Options && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
            EditOptions();
            return true;
        }
    }
    return TSchemaTemplateDialog::eventFilter(watched, event);
}

void TSchemaFieldsDialog::EditOptions() {
    try {
        TSchemaFieldsConflictOptionsDialog dialog(this);
        dialog.FieldType = static_cast<uint8_t>(FieldInt("FIELDTYPE"));
        dialog.SetOptions(static_cast<int32_t>(IntegerOf("OPTIONS", Options->text())));
        if (ExecDialog(dialog) != QDialog::Accepted) return;
        SetFieldValue("OPTIONS", TVariant::FromInt(dialog.GetOptions()));
        Options->setText(QString::number(dialog.GetOptions()));
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

}  // namespace mirro::man
