#pragma once
// TCopyFromDlg ("Copy from"): asks for the schema, group and relation ids of
// the rows that the copy actions merge from. The edits hold the ids as text;
// a text that is no integer fails when the action converts it.
#include <QDialog>

class QLineEdit;

namespace mirro::man {

class TCopyFromDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCopyFromDlg(QWidget* parent = nullptr);
    QLineEdit* SchemaId;
    QLineEdit* GroupId;
    QLineEdit* RelationId;
};

}  // namespace mirro::man
