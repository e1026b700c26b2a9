/*
 * Builds a form of three text edits above OK and Cancel, which end the dialog through accept and
 * reject. Nothing is checked or converted here; the caller reads the public edits. The dialog is
 * the parent of its widgets, so Qt deletes them with it.
 */
#include "manager/CopyFromDlg.h"
#include "manager/TextBoxKeys.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace mirro::man {

TCopyFromDlg::TCopyFromDlg(QWidget* parent) : QDialog(parent) {
    CtrlTabMovesFocus(*this);
    setObjectName("CopyFromDlg");
    setWindowTitle("Copy from");
    SchemaId = new QLineEdit(this);
    SchemaId->setObjectName("SchemaId");
    GroupId = new QLineEdit(this);
    GroupId->setObjectName("GroupId");
    RelationId = new QLineEdit(this);
    RelationId->setObjectName("RelationId");
    auto* layout = new QFormLayout(this);
    // The ampersand marks a mnemonic, which QFormLayout ties to the edit in the same row.
    layout->addRow("&Schema ID", SchemaId);
    layout->addRow("&Group ID", GroupId);
    layout->addRow("&Relation ID", RelationId);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
}

}  // namespace mirro::man
