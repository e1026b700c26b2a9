/*
 * Moves values between a data set's record buffers and typed callers. The typed getters convert
 * what AsVariant returns, and AsVariant asks the data set for the field's column on each call. The
 * typed setters lead to SetAsVariant, which needs the edit or insert state, has Coerce turn the
 * value into the field's stored form and then sets value and null mark together. SetNullFlag
 * changes the mark directly, without the state check.
 */
#include "db/IBField.h"

#include <limits>

#include "base/Exception.h"
#include "db/IBDataSet.h"
#include "db/IBError.h"

namespace mirro {

const char* FieldTypeName(TFieldType type) {
    switch (type) {
        case TFieldType::Unknown:
            return "Unknown";
        case TFieldType::String:
            return "String";
        case TFieldType::Smallint:
            return "Smallint";
        case TFieldType::Integer:
            return "Integer";
        case TFieldType::Largeint:
            return "Largeint";
        case TFieldType::Float:
            return "Float";
        case TFieldType::BCD:
            return "BCD";
        case TFieldType::Date:
            return "Date";
        case TFieldType::Time:
            return "Time";
        case TFieldType::DateTime:
            return "DateTime";
        case TFieldType::Blob:
            return "Blob";
        case TFieldType::Memo:
            return "Memo";
        case TFieldType::Boolean:
            return "Boolean";
    }
    return "?";
}

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// A plain decimal text ("-12.345") as an exact decimal; anything else (an
// exponent, too many digits) as a double.
TVariant ExactNumber(const std::string& text) {
    // Trimmed first, so blanks around a number do not push it onto the double path. For "-12.345"
    // the loop counts 5 digits and 3 decimals, and the text becomes a decimal of scale 3.
    std::string s = Trim(text);
    size_t i = 0, digits = 0, decimals = 0;
    bool dot = false, plain = !s.empty();
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    for (; i < s.size() && plain; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            ++digits;
            if (dot) ++decimals;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            plain = false;
        }
    }
    // A number of 18 digits fits a 64-bit scaled integer whatever the digits are; one of 19 may
    // not. Leading zeros count too, and a text without digits, such as "-", also takes the double
    // conversion.
    if (plain && digits > 0 && digits <= 18)
        return TVariant::FromDecimal(StringToDecimal(s, static_cast<int>(decimals)));
    return TVariant::FromDouble(TVariant::FromString(text).AsDouble());
}

// Reads the scale off the text form: "12.34" has 5 characters and its dot at index 2, so 5 - 2 - 1
// = 2. Without a dot the scale is 0.
int DecimalScaleOf(const TVariant& v) {
    std::string text = v.AsString();
    auto dot = text.find('.');
    return dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
}

}  // namespace

TField::TField(TIBDataSet* dataSet, const TFieldDef& def, int index) : dataSet_(dataSet), def_(def), index_(index) {}

bool TField::IsNull() const {
    int col = dataSet_->ColumnOf(*this);
    // A field without a result column reads as null; the test also keeps a negative column from
    // being used as an index.
    return col < 0 || dataSet_->current_.nulls[static_cast<size_t>(col)];
}

TVariant TField::AsVariant() const {
    if (IsNull()) return TVariant::Null();
    return dataSet_->current_.values[static_cast<size_t>(dataSet_->ColumnOf(*this))];
}

TVariant TField::OldValue() const {
    int col = dataSet_->ColumnOf(*this);
    if (col < 0) return TVariant::Null();
    // old_ is consulted only in the Edit state; in the other states the current record answers.
    const TRecordBuffer& rec = dataSet_->State() == TDataSetState::Edit ? dataSet_->old_ : dataSet_->current_;
    return rec.nulls[static_cast<size_t>(col)] ? TVariant::Null() : rec.values[static_cast<size_t>(col)];
}

std::string TField::AsString() const { return AsVariant().AsString(); }

int64_t TField::AsLargeInt() const { return AsVariant().AsInt64(); }

int32_t TField::AsInteger() const {
    // Checked in 64 bits, because the narrowing cast would change a large value silently:
    // 3000000000 raises an error instead of turning negative.
    int64_t v = AsLargeInt();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw EConvertError("Value " + std::to_string(v) + " of field \"" + def_.Name +
                            "\" is out of the integer range");
    return static_cast<int32_t>(v);
}

double TField::AsFloat() const { return AsVariant().AsDouble(); }

TDecimal TField::AsDecimal() const {
    // An integer gets scale 0 and a decimal keeps the scale it has. The remaining kinds carry no
    // scale, so a BCD field supplies its declared decimals and other fields use 4.
    TVariant v = AsVariant();
    switch (v.Kind()) {
        case TVarKind::Null:
            return TDecimal{};
        case TVarKind::Int:
            return TDecimal{v.AsInt64(), 0};
        case TVarKind::Decimal:
            return v.AsDecimal(DecimalScaleOf(v));
        default:
            return v.AsDecimal(def_.DataType == TFieldType::BCD ? def_.Size : 4);
    }
}

TDateTime TField::AsDateTime() const { return AsVariant().AsDateTime(); }

bool TField::AsBoolean() const { return AsVariant().AsBool(); }

TVariant TField::Coerce(const TVariant& value) const {
    if (value.IsNull()) return value;
    switch (def_.DataType) {
        case TFieldType::String:
        case TFieldType::Memo:
        case TFieldType::Blob:
            return value.Kind() == TVarKind::String ? value : TVariant::FromString(value.AsString());
        case TFieldType::Smallint:
        case TFieldType::Integer: {
            int64_t v = value.AsInt64();
            // The limits follow the declared type: 40000 is accepted by an Integer field but
            // raises EConvertError for a Smallint one.
            int64_t lo = def_.DataType == TFieldType::Smallint ? -32768 : std::numeric_limits<int32_t>::min();
            int64_t hi = def_.DataType == TFieldType::Smallint ? 32767 : std::numeric_limits<int32_t>::max();
            if (v < lo || v > hi)
                throw EConvertError("Value " + std::to_string(v) + " is out of the range of field \"" + def_.Name +
                                    "\"");
            return TVariant::FromInt(v);
        }
        case TFieldType::Largeint:
            return TVariant::FromInt(value.AsInt64());
        case TFieldType::Float:
        case TFieldType::BCD:
            switch (value.Kind()) {
                case TVarKind::Int:
                case TVarKind::Decimal:
                    return value;
                case TVarKind::Double:
                    // A double has no scale of its own, so a BCD field applies its Size; integers
                    // and decimals above pass unchanged and stay exact, even in a Float field.
                    return def_.DataType == TFieldType::BCD ? TVariant::FromDecimal(value.AsDecimal(def_.Size)) : value;
                case TVarKind::String:
                    return ExactNumber(value.AsString());
                case TVarKind::Bool:
                    return TVariant::FromInt(value.AsBool() ? 1 : 0);
                default:
                    return TVariant::FromDouble(value.AsDouble());
            }
        case TFieldType::Date:
            return TVariant::FromDateTime(value.AsDateTime(), TDateKind::Date);
        case TFieldType::Time:
            return TVariant::FromDateTime(value.AsDateTime(), TDateKind::Time);
        case TFieldType::DateTime:
            return TVariant::FromDateTime(value.AsDateTime(), TDateKind::TimeStamp);
        case TFieldType::Boolean:
            return TVariant::FromBool(value.AsBool());
        case TFieldType::Unknown:
            break;
    }
    return value;
}

void TField::SetAsVariant(const TVariant& value) {
    TDataSetState state = dataSet_->State();
    if (state != TDataSetState::Edit && state != TDataSetState::Insert)
        throw EIBClientError("Data set is not in edit or insert mode");
    int col = dataSet_->ColumnOf(*this);
    if (col < 0) throw EIBClientError("Field \"" + def_.Name + "\" has no column");
    // Converted before the buffer is touched, so a value that does not convert leaves the record
    // as it was.
    TVariant stored = Coerce(value);
    bool null = stored.IsNull();
    // The classic components store an empty text as null.
    if (!null && (IsString() || IsBlob()) && stored.AsString().empty()) null = true;
    // An empty text is stored even when it is marked null, so that SetNullFlag(false) can bring it
    // back as a non-null text.
    dataSet_->current_.values[static_cast<size_t>(col)] = stored;
    dataSet_->current_.nulls[static_cast<size_t>(col)] = null;
}

void TField::SetAsDateTime(TDateTime value) {
    TDateKind kind = def_.DataType == TFieldType::Date   ? TDateKind::Date
                     : def_.DataType == TFieldType::Time ? TDateKind::Time
                                                         : TDateKind::TimeStamp;
    SetAsVariant(TVariant::FromDateTime(value, kind));
}

void TField::SetNullFlag(bool null) {
    int col = dataSet_->ColumnOf(*this);
    if (col < 0) return;
    auto c = static_cast<size_t>(col);
    dataSet_->current_.nulls[c] = null;
    // After Clear the stored value is itself Null, so lifting the mark alone would still read as
    // Null. Text and blob fields get an empty string in its place.
    if (!null && dataSet_->current_.values[c].IsNull() && (IsString() || IsBlob()))
        dataSet_->current_.values[c] = TVariant::FromString("");
}

}  // namespace mirro
