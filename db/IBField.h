#pragma once
// Fields of a TIBDataSet.
//   TFieldType   the field data types: string, smallint, integer, largeint,
//                float, BCD, date, time, datetime, blob, memo, boolean
//   TFieldDef    one field definition: Name, DataType, Size (string length,
//                BCD decimals, 8 for blobs), Precision (BCD), Required,
//                FieldNo (1-based, an index into the data set's map of field
//                numbers to result column positions), FixedChar
//   TField       reads and writes one column of the data set's current record.
// Reading: AsString, AsInteger, AsLargeInt, AsFloat/AsDouble, AsDecimal,
// AsDateTime, AsBoolean, AsVariant/Value; a null field reads as Null / "" / 0.
// Exact numbers stay exact: a BCD or float field over NUMERIC/DECIMAL keeps the
// scaled integer (AsVariant gives a TDecimal); only AsFloat rounds.
// Writing (Value/SetAsVariant, SetAs..., Clear) changes the record buffer and is
// allowed in the insert and edit states. As in the classic components, an empty
// text assigned to a string, memo or blob field marks the field null;
// SetNullFlag(false) afterwards keeps it as an empty, non-null text.
#include <cstdint>
#include <string>

#include "base/DateTime.h"
#include "base/Variant.h"

namespace mirro {

class TIBDataSet;

enum class TFieldType {
    Unknown,
    String,
    Smallint,
    Integer,
    Largeint,
    Float,
    BCD,
    Date,
    Time,
    DateTime,
    Blob,
    Memo,
    Boolean
};

const char* FieldTypeName(TFieldType type);

struct TFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::Unknown;
    int Size = 0;
    int Precision = 0;
    bool Required = false;
    int FieldNo = 0;
    bool FixedChar = false;
    bool InternalCalcField = false;
};

class TField {
public:
    TField(TIBDataSet* dataSet, const TFieldDef& def, int index);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TIBDataSet& DataSet() const { return *dataSet_; }
    const std::string& FieldName() const { return def_.Name; }
    TFieldType DataType() const { return def_.DataType; }
    int Size() const { return def_.Size; }
    int Precision() const { return def_.Precision; }
    bool Required() const { return def_.Required; }
    int FieldNo() const { return def_.FieldNo; }
    int Index() const { return index_; }
    bool IsBlob() const { return def_.DataType == TFieldType::Blob || def_.DataType == TFieldType::Memo; }
    bool IsString() const { return def_.DataType == TFieldType::String; }
    bool IsFixedChar() const { return def_.FixedChar; }  // CHAR(n), blank-padded

    bool IsNull() const;
    std::string AsString() const;
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    double AsDouble() const { return AsFloat(); }
    TDecimal AsDecimal() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    TVariant AsVariant() const;
    TVariant Value() const { return AsVariant(); }
    // The value before the current edit (the current value when not editing).
    TVariant OldValue() const;

    void SetAsVariant(const TVariant& value);
    void SetValue(const TVariant& value) { SetAsVariant(value); }
    void SetAsString(const std::string& value) { SetAsVariant(TVariant::FromString(value)); }
    void SetAsInteger(int32_t value) { SetAsVariant(TVariant::FromInt(value)); }
    void SetAsLargeInt(int64_t value) { SetAsVariant(TVariant::FromInt(value)); }
    void SetAsFloat(double value) { SetAsVariant(TVariant::FromDouble(value)); }
    void SetAsDecimal(const TDecimal& value) { SetAsVariant(TVariant::FromDecimal(value)); }
    void SetAsDateTime(TDateTime value);
    void SetAsBoolean(bool value) { SetAsVariant(TVariant::FromBool(value)); }
    void Clear() { SetAsVariant(TVariant::Null()); }
    // Sets or clears the null mark of the field in the current record buffer
    // without touching the stored value.
    void SetNullFlag(bool null);

    // The stored form of a value for this field's type (EConvertError when it
    // does not convert).
    TVariant Coerce(const TVariant& value) const;

private:
    TIBDataSet* dataSet_;
    TFieldDef def_;
    int index_;
};

}  // namespace mirro
