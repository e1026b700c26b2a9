#include "manager/EnvironmentDialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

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
    // Wide enough for its whole title beside the window frame's buttons.
    setMinimumWidth(std::max(420, fontMetrics().horizontalAdvance(windowTitle()) + 160));
    resize(minimumWidth(), 320);
}

}  // namespace mirro::man
