#pragma once
// The record dialogs of the DATABASES, SCHEMATA and SCHEMADB rows:
//   TSchemaDatabasesDialog  a database ("Database properties")
//   TSchemaDialog           a schema ("Schema properties")
//   TSchemaSourceDialog     a schema's source row, group 0 ("Source database
//                           properties"); no number is proposed
//   TSchemaTargetDialog     a target row of a group ("Target database
//                           properties"); a new group when its GroupId edit is
//                           left editable
// All refuse a primary-key number that is taken (NoShift). Each sets the
// defaults of a new row, checks the row before it is saved, enables its
// controls by the row's values, and scrambles a stored password with its "*"
// button (a typed password beginning with "~" is stored empty).
#include <QLabel>

#include "manager/SchemaTemplateDialog.h"

class QGroupBox;

namespace mirro::man {

class TSchemaDatabasesDialog : public TSchemaTemplateDialog {
    Q_OBJECT
public:
    explicit TSchemaDatabasesDialog(TMirrovan& mirrovan, QWidget* parent = nullptr);
    // The file name as typed: for a database of type 0 that names a database
    // of the local server, offers the "localhost:" prefix.
    void FileNameEntered();

    QComboBox* DBType = nullptr;
    QLineEdit* FileName = nullptr;
    QLabel* FileNameHint = nullptr;
    QComboBox* CharSet = nullptr;
    QLineEdit* AdminUser = nullptr;
    QLineEdit* AdminPsw = nullptr;
    QPushButton* AdminPswBtn = nullptr;
    QLineEdit* AdminRole = nullptr;
    QPlainTextEdit* CustomFields = nullptr;

protected:
    void TableNewRecord() override;
    void TableBeforePost() override;
    void DataChange() override;
    void AfterOpen() override;
};

class TSchemaDialog : public TSchemaTemplateDialog {
    Q_OBJECT
public:
    explicit TSchemaDialog(TMirrovan& mirrovan, QWidget* parent = nullptr);
    QCheckBox* KeepStatistic = nullptr;

protected:
    void TableNewRecord() override;
    void TableBeforePost() override;
    void DataChange() override;
};

// The database lists of the source and target dialogs.
struct TDatabaseList {
    std::vector<int32_t> ids;
    std::vector<QString> names;
    std::vector<int32_t> types;
    // DBTYPE of a database, -1 when it is not listed.
    int32_t TypeOf(int64_t dbId) const;
};

class TSchemaSourceDialog : public TSchemaTemplateDialog {
    Q_OBJECT
public:
    explicit TSchemaSourceDialog(TMirrovan& mirrovan, QWidget* parent = nullptr);
    int32_t SchemaType = 0;
    QComboBox* Database = nullptr;
    QPushButton* ReplPswBtn = nullptr;

protected:
    void TableNewRecord() override;
    void DataChange() override;
    void AfterOpen() override;
    void ValidateField(const std::string& field, const TVariant& value) override;

private:
    TDatabaseList databases_;
};

class TSchemaTargetDialog : public TSchemaTemplateDialog {
    Q_OBJECT
public:
    explicit TSchemaTargetDialog(TMirrovan& mirrovan, QWidget* parent = nullptr);
    // The main window makes it read-only when the target joins an existing group.
    QLineEdit* GroupId = nullptr;
    QComboBox* Database = nullptr;
    QComboBox* DBMask = nullptr;
    QLineEdit* Separator = nullptr;
    QComboBox* AlternateDatabase = nullptr;
    QPlainTextEdit* Params = nullptr;
    QPushButton* ReplPswBtn = nullptr;
    QPushButton* ParamsBtn = nullptr;
    // The "*" of the parameters: scrambles the selected part of the text.
    void ScrambleParams();

protected:
    void TableNewRecord() override;
    void TableBeforePost() override;
    void DataChange() override;
    void AfterOpen() override;

private:
    TDatabaseList databases_;
};

// "$%.8x" of a mask and its reverse ("$" marks hexadecimal); false when the
// text is no number.
QString MaskText(int64_t mask);
bool ParseMask(const QString& text, int64_t& mask);

}  // namespace mirro::man
