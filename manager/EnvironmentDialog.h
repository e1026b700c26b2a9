#pragma once
// TEnvironmentDialog: edits environment values ("Environment [<caption>]")
// as name=value lines in its Keys memo. With Save and Database given, OK
// saves them through Saving: an error keeps the dialog open with the lines
// as they were typed.
#include <QDialog>

#include <functional>

#include "manager/DialogSaving.h"

class QPlainTextEdit;

namespace mirro {
class TIBDatabase;
}

namespace mirro::man {

class TEnvironmentDialog : public QDialog {
    Q_OBJECT
public:
    explicit TEnvironmentDialog(const QString& caption, QWidget* parent = nullptr);
    QPlainTextEdit* Keys;
    TIBDatabase* Database = nullptr;
    std::function<void()> Save;
    TDialogSaving Saving;

protected:
    void done(int result) override;
};

}  // namespace mirro::man
