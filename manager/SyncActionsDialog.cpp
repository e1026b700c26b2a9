/*
 * Edits a relation's synchronization actions through a list, a panel of controls and a memo of
 * named conditions. EditedActions holds the data, and a row of List is the index of its action
 * there. ShowSelected carries the selected action into the controls, ControlsChanged carries them
 * back and RebuildList prints the lines anew. The methods that fill controls raise
 * updatingControls_ first, so that the signals they set off are not taken for edits. Text typed
 * into the memo counts only after ConditionsEdited.
 */
#include "manager/SyncActionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "manager/TextBoxKeys.h"

namespace mirro::man {

namespace {

// Cuts or pads to exactly the given width, so that the parts of the list lines stand in columns in
// the fixed-width font.
QString Fit(const QString& text, int width) { return text.left(width).leftJustified(width, ' '); }

QString Trimmed(const std::string& text) { return QString::fromUtf8(text.c_str()).trimmed(); }

QComboBox* ConditionCombo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    return combo;
}

}  // namespace

TSchemaRelationsSyncActionsDialog::TSchemaRelationsSyncActionsDialog(QWidget* parent) : QDialog(parent) {
    CtrlTabMovesFocus(*this);
    setObjectName("SchemaRelationsSyncActionsDialog");
    setWindowTitle("Sync actions designer");
    auto* layout = new QVBoxLayout(this);
    auto* views = new QHBoxLayout;
    auto* interbase = new QRadioButton("Interbase", this);
    auto* sqlLog = new QRadioButton("SQL log", this);
    interbase->setObjectName("Interbase");
    sqlLog->setObjectName("SqlLog");
    // Checked before toggled is connected, because SetView uses panels and a list that do not
    // exist yet.
    interbase->setChecked(true);
    auto* viewLabel = new QLabel("Database &type", this);
    viewLabel->setBuddy(interbase);
    views->addWidget(viewLabel);
    views->addWidget(interbase);
    views->addWidget(sqlLog);
    layout->addLayout(views);
    // The two radio buttons exclude each other, so this one signal reports a change in either
    // direction.
    connect(interbase, &QRadioButton::toggled, this, [this](bool on) { SetView(on ? 0 : 1); });

    auto* listRow = new QHBoxLayout;
    List = new QListWidget(this);
    List->setObjectName("List");
    List->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    listRow->addWidget(List);
    auto* listButtons = new QVBoxLayout;
    AddBtn = new QPushButton("&Add", this);
    DeleteBtn = new QPushButton("D&elete", this);
    AddBtn->setObjectName("AddBtn");
    DeleteBtn->setObjectName("DeleteBtn");
    listButtons->addWidget(AddBtn);
    listButtons->addWidget(DeleteBtn);
    listButtons->addStretch();
    listRow->addLayout(listButtons);
    layout->addLayout(listRow);
    connect(AddBtn, &QPushButton::clicked, this, [this] { AddAction(); });
    connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteAction(); });
    connect(List, &QListWidget::currentRowChanged, this, [this] { ShowSelected(); });

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    auto* form1 = new QFormLayout(Panel1);
    Loop = new QComboBox(Panel1);
    Loop->setObjectName("Loop");
    Loop->addItems({"loop source table", "loop target table"});
    form1->addRow("&Method", Loop);
    Where1_Src = ConditionCombo(Panel1, "Where1_Src");
    form1->addRow("&Condition (source)", Where1_Src);
    Where1_Tgt = ConditionCombo(Panel1, "Where1_Tgt");
    form1->addRow("Condition (target)", Where1_Tgt);
    Update = new QCheckBox("&UPDATE non equal records", Panel1);
    Insert = new QCheckBox("&INSERT new records", Panel1);
    Delete = new QCheckBox("&DELETE non existing records", Panel1);
    Update->setObjectName("Update");
    Insert->setObjectName("Insert");
    Delete->setObjectName("Delete");
    for (QCheckBox* box : {Update, Insert, Delete}) form1->addRow(QString(), box);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->addItems({"direct synchronization", "log differential SQL commands"});
    form1->addRow("&Log", ComboBox1);
    layout->addWidget(Panel1);

    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    auto* form2 = new QFormLayout(Panel2);
    ComboBox2 = new QComboBox(Panel2);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->addItems({"log to SQL log defined in DATABASES", "log to DB Log"});
    form2->addRow("&Log", ComboBox2);
    Where2_Src = ConditionCombo(Panel2, "Where2_Src");
    form2->addRow("&Condition", Where2_Src);
    layout->addWidget(Panel2);
    Panel2->hide();

    // Connected after the combo boxes are filled, since adding the first item already changes the
    // current index.
    for (QComboBox* combo : {Loop, ComboBox1, ComboBox2})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { ControlsChanged(); });
    for (QComboBox* combo : {Where1_Src, Where1_Tgt, Where2_Src})
        connect(combo, &QComboBox::editTextChanged, this, [this] { ControlsChanged(); });
    for (QCheckBox* box : {Update, Insert, Delete})
        connect(box, &QCheckBox::toggled, this, [this] { ControlsChanged(); });

    auto* conditionLabel = new QLabel("Conditional &defines (WHERE)", this);
    layout->addWidget(conditionLabel);
    Condition = new QPlainTextEdit(this);
    conditionLabel->setBuddy(Condition);
    Condition->setObjectName("Condition");
    Condition->setLineWrapMode(QPlainTextEdit::NoWrap);
    TabMovesFocus(*Condition);
    Condition->installEventFilter(this);
    layout->addWidget(Condition);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    ShowSelected();
}

// The memo gets only the conditions, printed from a second object without actions. loaded_ is
// taken last and from the parsed actions, not from the text, so Changed compares two texts printed
// in the same way.
void TSchemaRelationsSyncActionsDialog::LoadActions(const std::string& text) {
    ParseSyncActions(text, false, EditedActions);
    TSyncActions conditions;
    conditions.Conditions = EditedActions.Conditions;
    std::string printed;
    SyncActionsToText(conditions, printed);
    Condition->setPlainText(QString::fromUtf8(printed.c_str()));
    RebuildConditionNames();
    RebuildList();
    ShowSelected();
    loaded_ = SaveActions();
}

// Cancel skips the memo but does not undo control changes, which are already in EditedActions by
// then.
void TSchemaRelationsSyncActionsDialog::done(int result) {
    // A condition typed just before OK counts as the memo was left.
    if (result == QDialog::Accepted) ConditionsEdited();
    QDialog::done(result);
}

std::string TSchemaRelationsSyncActionsDialog::SaveActions() const {
    std::string text;
    SyncActionsToText(EditedActions, text);
    return text;
}

// Action 7 in view 0 with blank conditions gives "$7: ", "Loop target" padded to 13, "UPDATE
// DELETE" padded to 20, then "Direct": bits 4, 1 and 2 are set and bit 8 is not.
QString TSchemaRelationsSyncActionsDialog::ActionLine(const TSyncAction& action, int view) {
    const int bits = action.Action;
    QString line = "$" + QString::number(bits, 16).toUpper() + ": ";
    if (view == 0) {
        line += Fit((bits & 4) != 0 ? "Loop target" : "Loop source", 13);
        QString part;
        if (!Trimmed(action.WhereSrc).isEmpty() || !Trimmed(action.WhereTgt).isEmpty()) part += "WHERE ";
        if ((bits & 1) != 0) part += "UPDATE ";
        if ((bits & 2) != 0) part += (bits & 4) != 0 ? "DELETE" : "INSERT";
        // An action with neither bit 1 nor bit 2 shows "?" alone, even if it has a condition.
        if ((bits & 3) == 0) part = "?";
        line += Fit(part, 20);
        line += (bits & 8) != 0 ? "Differ.log" : "Direct";
    } else {
        line += Fit((bits & 8) != 0 ? "to DB log" : "to database log", 20);
        line += Fit(Trimmed(action.WhereSrc).isEmpty() ? "" : "WHERE ", 7);
    }
    return line;
}

// Clearing the list loses the current row, so it is remembered and restored if it still exists.
// updatingControls_ is a counter and not a flag because setCurrentRow can run ShowSelected, which
// raises and lowers it again inside this block.
void TSchemaRelationsSyncActionsDialog::RebuildList() {
    ++updatingControls_;
    const int selected = List->currentRow();
    List->clear();
    for (const TSyncAction& action : EditedActions.Actions) List->addItem(ActionLine(action, view_));
    if (selected >= 0 && selected < List->count()) List->setCurrentRow(selected);
    --updatingControls_;
}

void TSchemaRelationsSyncActionsDialog::SetView(int view) {
    view_ = view;
    Panel1->setVisible(view == 0);
    Panel2->setVisible(view == 1);
    RebuildList();
    ShowSelected();
}

// Without a selected action the controls keep their last values and are only disabled.
void TSchemaRelationsSyncActionsDialog::ShowSelected() {
    ++updatingControls_;
    const int row = List->currentRow();
    const bool selected = row >= 0 && row < static_cast<int>(EditedActions.Actions.size());
    Panel1->setEnabled(selected);
    Panel2->setEnabled(selected);
    DeleteBtn->setEnabled(selected);
    if (selected) {
        const TSyncAction& a = EditedActions.Actions[static_cast<size_t>(row)];
        Loop->setCurrentIndex((a.Action & 4) != 0 ? 1 : 0);
        ComboBox1->setCurrentIndex((a.Action & 8) != 0 ? 1 : 0);
        ComboBox2->setCurrentIndex(ComboBox1->currentIndex());
        Update->setChecked((a.Action & 1) != 0);
        // Bit 2 sets both boxes, since UpdateEnabling leaves only the one that fits the loop
        // direction enabled.
        Insert->setChecked((a.Action & 2) != 0);
        Delete->setChecked((a.Action & 2) != 0);
        Where1_Src->setEditText(QString::fromUtf8(a.WhereSrc.c_str()));
        Where1_Tgt->setEditText(QString::fromUtf8(a.WhereTgt.c_str()));
        Where2_Src->setEditText(QString::fromUtf8(a.WhereSrc.c_str()));
    }
    // ControlsChanged returns early while the counter is raised, so the enabling has to be set
    // here.
    UpdateEnabling();
    --updatingControls_;
}

void TSchemaRelationsSyncActionsDialog::UpdateEnabling() {
    Insert->setEnabled(Loop->currentIndex() == 0);
    Delete->setEnabled(Loop->currentIndex() == 1);
}

void TSchemaRelationsSyncActionsDialog::ControlsChanged() {
    if (updatingControls_ > 0) return;
    const int row = List->currentRow();
    if (row < 0 || row >= static_cast<int>(EditedActions.Actions.size())) return;
    // Must run before the bits are read, because a disabled box does not count. With action 3,
    // switching to the target loop disables Insert and enables Delete, which is checked as well,
    // so the result is 4 + 1 + 2 = 7 and the insert becomes a delete.
    UpdateEnabling();
    TSyncAction& a = EditedActions.Actions[static_cast<size_t>(row)];
    if (view_ == 0) {
        int bits = Loop->currentIndex() == 1 ? 4 : 0;
        if (Update->isChecked()) bits += 1;
        if ((Insert->isEnabled() && Insert->isChecked()) || (Delete->isEnabled() && Delete->isChecked())) bits += 2;
        if (ComboBox1->currentIndex() == 1) bits += 8;
        a.Action = bits;
        a.WhereSrc = Where1_Src->currentText().toStdString();
        a.WhereTgt = Where1_Tgt->currentText().toStdString();
    } else {
        a.WhereSrc = Where2_Src->currentText().toStdString();
        // This view writes only 1 or 8 + 1 = 9, so a change here drops bits 2 and 4, while
        // WhereTgt stays as it was.
        a.Action = ComboBox2->currentIndex() == 1 ? 9 : 1;
    }
    RebuildList();
}

// With a selected action, a copy goes in behind it and becomes current. Otherwise a default action
// is appended and nothing is selected, so another Add appends again.
void TSchemaRelationsSyncActionsDialog::AddAction() {
    auto& actions = EditedActions.Actions;
    const int row = List->currentRow();
    if (row >= 0 && row < static_cast<int>(actions.size())) {
        const TSyncAction copy = actions[static_cast<size_t>(row)];
        actions.insert(actions.begin() + row + 1, copy);
        RebuildList();
        List->setCurrentRow(row + 1);
    } else {
        actions.push_back(TSyncAction{});
        RebuildList();
        List->setCurrentRow(-1);
    }
    // The list signals only a change of row, so setting the row it already has would not refresh
    // the controls without this call.
    ShowSelected();
}

void TSchemaRelationsSyncActionsDialog::DeleteAction() {
    auto& actions = EditedActions.Actions;
    const int row = List->currentRow();
    if (row < 0 || row >= static_cast<int>(actions.size())) return;
    actions.erase(actions.begin() + row);
    RebuildList();
    // The following action moves up into the row and becomes current. After deleting row 2 of the
    // rows 0 to 2, min(2, 1) selects row 1, and with no actions left the result is -1, no
    // selection.
    List->setCurrentRow(std::min(row, static_cast<int>(actions.size()) - 1));
    ShowSelected();
}

// Only the conditions are taken over: actions typed into the memo are ignored, and the WHERE texts
// of existing actions do not follow a renamed condition.
void TSchemaRelationsSyncActionsDialog::ConditionsEdited() {
    TSyncActions parsed;
    ParseSyncActions(Condition->toPlainText().toStdString(), false, parsed);
    EditedActions.Conditions = parsed.Conditions;
    RebuildConditionNames();
}

// Clearing and refilling an editable combo box changes its edit text, so the text is saved and put
// back. Without the raised counter ControlsChanged would write the passing text into the selected
// action.
void TSchemaRelationsSyncActionsDialog::RebuildConditionNames() {
    ++updatingControls_;
    for (QComboBox* combo : {Where1_Src, Where1_Tgt, Where2_Src}) {
        const QString text = combo->currentText();
        combo->clear();
        for (const TSyncCondition& c : EditedActions.Conditions) combo->addItem(QString::fromUtf8(c.Name.c_str()));
        combo->setEditText(text);
    }
    --updatingControls_;
}

// The event is only watched and still goes on to the memo.
bool TSchemaRelationsSyncActionsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Condition && event->type() == QEvent::FocusOut) ConditionsEdited();
    return QDialog::eventFilter(watched, event);
}

}  // namespace mirro::man
