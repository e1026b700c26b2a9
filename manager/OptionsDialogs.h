#pragma once
// The dialogs that edit the OPTIONS bit sets of a relation and of a field
// through check boxes named "Options_" + bit number:
//   TSchemaRelationsOptionsDialog ("Relation options"): bits 0 and 1; bit 1
//       ("mangling") can be changed only for a table target (TargetType "T")
//   TSchemaFieldsConflictOptionsDialog ("Field conflict options"): bits 0 to
//       5 and 8; for a primary field (FieldType 1) only bits 0, 1 and 8 can be
//       changed, and the UPDATE-conflict boxes exclude each other
// SetOptions checks the boxes of the set bits; GetOptions gives the value with
// the bits of the boxes as they are checked (enabled or not) and every bit
// without a box as SetOptions gave it, so that bits this dialog does not show
// are kept.
#include <QDialog>

#include <cstdint>

class QCheckBox;
class QVBoxLayout;

namespace mirro::man {

class TOptionsDialog : public QDialog {
    Q_OBJECT
public:
    void SetOptions(int32_t value);
    int32_t GetOptions() const;
    QCheckBox* Option(int bit) const;

protected:
    TOptionsDialog(const QString& caption, QWidget* parent);
    QCheckBox* AddOption(int bit, const QString& caption, QVBoxLayout& layout);
    void Finish(QVBoxLayout& layout);
    virtual void UpdateEnabling() {}

private:
    QCheckBox* options_[16] = {};
    int32_t value_ = 0;
};

class TSchemaRelationsOptionsDialog : public TOptionsDialog {
    Q_OBJECT
public:
    explicit TSchemaRelationsOptionsDialog(QWidget* parent = nullptr);
    char TargetType = 'T';

protected:
    void UpdateEnabling() override;
};

class TSchemaFieldsConflictOptionsDialog : public TOptionsDialog {
    Q_OBJECT
public:
    explicit TSchemaFieldsConflictOptionsDialog(QWidget* parent = nullptr);
    uint8_t FieldType = 3;

protected:
    void UpdateEnabling() override;
};

}  // namespace mirro::man
