/*
 * Builds the line editor with OK and Cancel and ties saving to the closing of the dialog. Both
 * accept and reject end in done, so that one override can hold the dialog open.
 */
#include "manager/EnvironmentDialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "manager/TextBoxKeys.h"

namespace mirro::man {

TEnvironmentDialog::TEnvironmentDialog(const QString& caption, QWidget* parent) : QDialog(parent) {
    CtrlTabMovesFocus(*this);
    setObjectName("EnvironmentDialog");
    setWindowTitle(QString("Environment [%1]").arg(caption));
    Keys = new QPlainTextEdit(this);
    Keys->setObjectName("Keys");
    // Each name=value line stays on one visible line, however long.
    Keys->setLineWrapMode(QPlainTextEdit::NoWrap);
    TabMovesFocus(*Keys);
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

void TEnvironmentDialog::done(int result) {
    // Returning before QDialog::done keeps the dialog open. Cancel skips the save; without Save or
    // Database, OK just closes and the caller can read Keys.
    if (result == QDialog::Accepted && Save && Database != nullptr && !Saving.Run(*Database, Save)) return;
    QDialog::done(result);
}

}  // namespace mirro::man
