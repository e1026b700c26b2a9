#pragma once
// TEnvironmentDialog: edits the user environment values of a database
// ("Environment [<caption>]") as name=value lines in its Keys memo.
#include <QDialog>

class QPlainTextEdit;

namespace mirro::man {

class TEnvironmentDialog : public QDialog {
    Q_OBJECT
public:
    explicit TEnvironmentDialog(const QString& caption, QWidget* parent = nullptr);
    QPlainTextEdit* Keys;
};

}  // namespace mirro::man
