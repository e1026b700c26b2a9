#include "manager/EnvironmentDialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace mirro::man {

TEnvironmentDialog::TEnvironmentDialog(const QString& caption, QWidget* parent) : QDialog(parent) {
    setObjectName("EnvironmentDialog");
    setWindowTitle(QString("Environment [%1]").arg(caption));
    Keys = new QPlainTextEdit(this);
    Keys->setObjectName("Keys");
    Keys->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Keys);
    layout->addWidget(buttons);
}

}  // namespace mirro::man
