#include "manager/OptionsDialogs.h"
#include "manager/TextBoxKeys.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace mirro::man {

TOptionsDialog::TOptionsDialog(const QString& caption, QWidget* parent) : QDialog(parent) {
    setWindowTitle(caption);
    CtrlTabMovesFocus(*this);
}

QCheckBox* TOptionsDialog::AddOption(int bit, const QString& caption, QVBoxLayout& layout) {
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(QString("Options_%1").arg(bit));
    options_[bit] = box;
    layout.addWidget(box);
    if (bit != 0) connect(box, &QCheckBox::clicked, this, [this] { UpdateEnabling(); });
    return box;
}

void TOptionsDialog::Finish(QVBoxLayout& layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout.addWidget(buttons);
}

QCheckBox* TOptionsDialog::Option(int bit) const { return bit >= 0 && bit < 16 ? options_[bit] : nullptr; }

void TOptionsDialog::SetOptions(int32_t value) {
    value_ = value;
    for (int n = 0; n < 16; ++n)
        if (options_[n] != nullptr) options_[n]->setChecked((value & (1 << n)) != 0);
    UpdateEnabling();
}

int32_t TOptionsDialog::GetOptions() const {
    int32_t value = value_;
    for (int n = 0; n < 16; ++n) {
        if (options_[n] == nullptr) continue;
        if (options_[n]->isChecked())
            value |= 1 << n;
        else
            value &= ~(1 << n);
    }
    return value;
}

TSchemaRelationsOptionsDialog::TSchemaRelationsOptionsDialog(QWidget* parent)
    : TOptionsDialog("Relation options", parent) {
    auto* layout = new QVBoxLayout(this);
    AddOption(0, "&Wipe log when deleted", *layout);
    AddOption(1, "Allow insert / update &mangling", *layout);
    auto* note = new QLabel(
        "If inserted record already exists then insert operation is changed to update and if updated record does not "
        "exist then operation is changed to insert. Extending conflict checking must be enabled in replication server.",
        this);
    note->setWordWrap(true);
    layout->addWidget(note);
    Finish(*layout);
}

void TSchemaRelationsOptionsDialog::UpdateEnabling() { Option(1)->setEnabled(TargetType == 'T'); }

TSchemaFieldsConflictOptionsDialog::TSchemaFieldsConflictOptionsDialog(QWidget* parent)
    : TOptionsDialog("Field conflict options", parent) {
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(
        "Field conflict occurs if target field value does not match old (or new) source field value. It means probably "
        "that target record was changed since last replication or synchronization. It's not valuable for primary key "
        "checking, they must match to find corresponding record. Extending conflict checking must be enabled in "
        "replication server.",
        this);
    note->setWordWrap(true);
    layout->addWidget(note);
    AddOption(0, "do not assign for insert", *layout);
    AddOption(1, "do not update field", *layout);
    auto* update = new QGroupBox("UPDATE conflicts", this);
    auto* updateLayout = new QVBoxLayout(update);
    AddOption(2, "update only when source field changed (for type 2 only)", *updateLayout);
    AddOption(3, "leave target field value", *updateLayout);
    AddOption(4, "do record update and report field conflict", *updateLayout);
    AddOption(5, "do not record update and report conflict", *updateLayout);
    layout->addWidget(update);
    auto* remove = new QGroupBox("DELETE conflicts", this);
    auto* removeLayout = new QVBoxLayout(remove);
    AddOption(8, "do not delete record", *removeLayout);
    layout->addWidget(remove);
    Finish(*layout);
}

void TSchemaFieldsConflictOptionsDialog::UpdateEnabling() {
    const bool notKey = FieldType != 1;
    const bool noUpdate = Option(1)->isChecked();
    Option(2)->setEnabled(notKey && !noUpdate);
    Option(3)->setEnabled(notKey && !noUpdate && !Option(4)->isChecked() && !Option(5)->isChecked());
    Option(4)->setEnabled(notKey && !noUpdate && !Option(5)->isChecked());
    Option(5)->setEnabled(notKey && !noUpdate);
}

}  // namespace mirro::man
