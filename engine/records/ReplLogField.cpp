/*
 * Gives typed access to one record value, held either in a result column or in a package stream,
 * and picks the letter of the data column that can store it. The column accessor chooses between a
 * replacement text, a carrying column and the column itself, and marks read errors as errors of
 * the source. The package accessor seeks to its value on each call, so accessors sharing a buffer
 * can be used in turn but all move the same stream position. Scaled numbers are kept as exact
 * decimals where possible, since a trip through a double could lose digits.
 */
#include "engine/records/ReplLogField.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <ibase.h>

#include "base/Exception.h"
#include "base/Format.h"
#include "db/IBXSQLVar.h"
#include "engine/package/PackageExtended.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageIO.h"
#include "engine/package/PackageValues.h"

namespace mirro {

namespace {

// 2147483647 passes, while 2147483648 raises an error instead of wrapping to a negative number.
int32_t NarrowInt(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw EConvertError(Format("Value {} out of range for a 32-bit integer", v));
    return static_cast<int32_t>(v);
}

// The decimal with the fewest decimals (0..18) whose nearest 80-bit number is
// x itself; false when there is none.
bool ShortestExactDecimal(const TExtended& x, TDecimal& result) {
    // Going upward makes the first hit the one with the fewest decimals: 2.5 fails at scale 0 and
    // matches at scale 1. One third matches at no scale, so the caller falls back to another form.
    for (int scale = 0; scale <= 18; ++scale) {
        TDecimal d;
        try {
            d = ExtendedToDecimal(x, scale);
        } catch (const EConvertError&) {
            return false;  // infinity, NaN, or past 64 bits (more decimals only make it larger)
        }
        if (DecimalToExtended(d) == x) {
            result = d;
            return true;
        }
    }
    return false;
}

// A double, or an exact decimal that the nearest double gives back at its
// scale: a value the double column of FIELD holds as it stands.
bool DoubleHoldsValue(const TVariant& value) {
    if (value.Kind() != TVarKind::Decimal && value.Kind() != TVarKind::String) return true;
    const std::string text = value.AsString();
    const size_t dot = text.find('.');
    // The number of digits after the point, so "12.50" has scale 2 and is compared with two
    // decimals.
    const int scale = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
    try {
        const TDecimal exact = StringToDecimal(text, scale);
        const double nearest = value.AsDouble();
        // The double is printed at the same scale and compared as a decimal. 0.1 comes back as 0.1
        // and passes; 9007199254740993 comes back as 9007199254740992 and fails. The finite test
        // comes first because infinity has no decimal text to parse.
        return std::isfinite(nearest) && StringToDecimal(fmt::format("{:.{}f}", nearest, scale), scale) == exact;
    } catch (const EConvertError&) {
        // A value that cannot be converted counts as not held, which sends it as text.
        return false;
    }
}

}  // namespace

uint8_t SQLTypeFieldCode(int sqlType, int scale, int subType) {
    switch (sqlType) {
        case SQL_VARYING:
        case SQL_TEXT:
            return kFieldTypeString;
        case SQL_DOUBLE:
        case SQL_FLOAT:
            return kFieldTypeFloat;
        case SQL_LONG:
            // Scale is the negated number of decimals: a NUMERIC(9,2) arrives with -2 and becomes
            // BCD, while -6 becomes float.
            return scale == 0 ? kFieldTypeInteger : scale < -4 ? kFieldTypeFloat : kFieldTypeBcd;
        case SQL_SHORT:
            return scale == 0 ? kFieldTypeSmallInt : kFieldTypeBcd;
        case SQL_INT64:
            return scale == 0 ? kFieldTypeLargeInt : scale < -4 ? kFieldTypeFloat : kFieldTypeBcd;
        case SQL_TIMESTAMP:
            return kFieldTypeDateTime;
        case SQL_TYPE_TIME:
            return kFieldTypeTime;
        case SQL_TYPE_DATE:
            return kFieldTypeDate;
        case SQL_BLOB:
            return subType == 1 ? kFieldTypeMemo : kFieldTypeBlob;
        default:
            return kFieldTypeNone;
    }
}

char LogFieldDataLetter(const TReplLogField& field) {
    // Must come first, because a null value can still report the type of its column or tag.
    if (field.GetIsNull()) return 'N';
    switch (field.GetDataType()) {
        case kFieldTypeSmallInt:
        case kFieldTypeInteger:
            return 'I';
        case kFieldTypeFloat:
            // Float fields may deliver an exact decimal, from a scaled column or a package, so the
            // value itself has to be tested and not just its type.
            return DoubleHoldsValue(field.GetAsVariant()) ? 'D' : 'S';
        case kFieldTypeDate:
        case kFieldTypeTime:
        case kFieldTypeDateTime:
            return 'T';
        case kFieldTypeBlob:
            return 'B';
        case kFieldTypeMemo:
            return 'M';
        // The text form ends at the first zero byte.
        default:
            return field.GetAsString().find('\0') == std::string::npos ? 'S' : 'B';
    }
}

// ---------------------------------------------------------------- TReplLogField_IBSQL

void TReplLogField_IBSQL::ClearText() {
    Text.reset();
    textCharset_ = connectionCharset_ = -1;
    // Without this, the converted text of the previous row would be returned for the new one.
    converted_.reset();
}

void TReplLogField_IBSQL::SetTextCharsets(int from, int to) {
    textCharset_ = from;
    connectionCharset_ = to;
    converted_.reset();
}

uint8_t TReplLogField_IBSQL::GetDataType() const {
    if (Column == nullptr) return kFieldTypeNone;
    // The replacement text outranks the column type, so a blob column with Text set is reported as
    // a string and not as a blob.
    if (Text) return kFieldTypeString;
    if (TextBlob && Column->SQLType() == SQL_BLOB) return kFieldTypeMemo;
    return SQLTypeFieldCode(Column->SQLType(), Column->SQLScale(), Column->SQLSubtype());
}

const TIBXSQLVAR* TReplLogField_IBSQL::Source() const {
    // A null Carried does not mean a null value; Column then supplies it. Whether the value is
    // null is decided by Column alone.
    return Carried != nullptr && !Carried->IsNull() ? Carried : Column;
}

std::string TReplLogField_IBSQL::GetAsString() const {
    if (Text) return *Text;
    if (Column == nullptr) return std::string();
    return ReadFromSource([&] {
        if (textCharset_ < 0) return Source()->AsString();
        // Conversion reads the blob column itself, even if Carried is set. The result is kept
        // because a further call would read the blob again; after a failed read nothing is kept
        // and the next call tries anew.
        if (!converted_) converted_ = Column->AsConvertedText(textCharset_, connectionCharset_);
        return *converted_;
    });
}

bool TReplLogField_IBSQL::GetTextBytes(std::string& bytes, int& charset) const {
    if (textCharset_ < 0 || Text || Column == nullptr || Column->IsNull()) return false;
    // The unconverted bytes may come from Carried, which avoids opening the blob. When false is
    // returned, both output arguments are unchanged.
    bytes = ReadFromSource([&] { return Source()->AsString(); });
    charset = textCharset_;
    return true;
}

TVariant TReplLogField_IBSQL::GetAsVariant() const {
    if (Column == nullptr || Column->IsNull()) return TVariant();
    if (Text) return TVariant::FromString(*Text);
    switch (GetDataType()) {
        case kFieldTypeBlob:
        case kFieldTypeMemo:
        case kFieldTypeLargeInt:
            // Going through GetAsString lets Carried and the character set conversion apply here
            // as well.
            return TVariant::FromString(GetAsString());
        default:
            return ReadFromSource([&] { return Column->AsVariant(); });
    }
}

int64_t TReplLogField_IBSQL::GetAsInt64() const {
    // The numeric and date getters read Column directly and take no account of Text or Carried.
    return Column == nullptr ? 0 : ReadFromSource([&] { return Column->AsInt64(); });
}
double TReplLogField_IBSQL::GetAsFloat() const {
    return Column == nullptr ? 0 : ReadFromSource([&] { return Column->AsDouble(); });
}
int32_t TReplLogField_IBSQL::GetAsInteger() const {
    return Column == nullptr ? 0 : ReadFromSource([&] { return Column->AsInteger(); });
}
TDateTime TReplLogField_IBSQL::GetAsDateTime() const {
    return Column == nullptr ? 0 : ReadFromSource([&] { return Column->AsDateTime(); });
}
bool TReplLogField_IBSQL::GetIsNull() const { return Column == nullptr || Column->IsNull(); }

// ---------------------------------------------------------------- TReplOffRecordBuffer

bool TReplOffRecordBuffer::HasValue(int index) const {
    // A negative index is refused before the cast to an unsigned type, and the offset is read only
    // once the index is known to be in range.
    return Stream != nullptr && index >= 0 && static_cast<size_t>(index) < Offsets.size() &&
           Offsets[static_cast<size_t>(index)] >= 0;
}

void TReplOffRecordBuffer::Reset(int count) {
    // Stream and offsets are replaced together, since old offsets would point into a stream that
    // no longer exists. Utf8 keeps its value.
    Stream = std::make_unique<TMemoryStream>();
    Offsets.assign(static_cast<size_t>(count < 0 ? 0 : count), -1);
}

TVariant ReadPackageFieldVariant(TStream& stream, bool utf8) {
    TPackageValue v = ReadPackageValue(stream, utf8);
    if (v.Letter == kValueFloat) {
        TDecimal d;
        // An 80-bit number nearest to 0.1 thus becomes the decimal 0.1. Without such a decimal,
        // control falls through to the value as read.
        if (ShortestExactDecimal(v.Extended, d)) return TVariant::FromDecimal(d);
    }
    // The exact decimal of a float field, at the scale of its text.
    if (v.Letter == kValueBcd && v.FieldType == kFieldTypeFloat) {
        const std::string text = v.Value.AsString();
        const size_t dot = text.find('.');
        return TVariant::FromDecimal(
            StringToDecimal(text, dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1)));
    }
    return v.Value;
}

// ---------------------------------------------------------------- TReplLogField_Offline

bool TReplLogField_Offline::ReadTag(char& letter, uint8_t& fieldType) const {
    if (Buffer == nullptr || !Buffer->HasValue(Index)) return false;
    TStream& s = *Buffer->Stream;
    const int64_t offset = Buffer->Offsets[static_cast<size_t>(Index)];
    s.SetPosition(offset);
    uint8_t tag[2];
    ReadPackageBytes(s, tag, 2);
    // Rewinding matters because ReadPackageValue expects to start at the tag and reads it again.
    s.SetPosition(offset);
    letter = static_cast<char>(tag[0]);
    fieldType = tag[1];
    return true;
}

uint8_t TReplLogField_Offline::GetDataType() const {
    char letter;
    uint8_t fieldType;
    // A null value with a tag still reports its field type; only a missing value gives none.
    return ReadTag(letter, fieldType) ? fieldType : kFieldTypeNone;
}

bool TReplLogField_Offline::GetIsNull() const {
    char letter;
    uint8_t fieldType;
    return !ReadTag(letter, fieldType) || letter == kValueNull;
}

TVariant TReplLogField_Offline::GetAsVariant() const {
    char letter;
    uint8_t fieldType;
    if (!ReadTag(letter, fieldType)) return TVariant();
    return ReadPackageFieldVariant(*Buffer->Stream, Buffer->Utf8);
}

std::string TReplLogField_Offline::GetAsString() const { return GetAsVariant().AsString(); }

int64_t TReplLogField_Offline::GetAsInt64() const {
    char letter;
    uint8_t fieldType;
    if (!ReadTag(letter, fieldType)) return 0;
    if (letter == kValueLargeInt) {
        TStream& s = *Buffer->Stream;
        // ReadTag left the position at the tag, so its two bytes are skipped to reach the integer.
        // This path avoids the variant altogether.
        SkipPackageBytes(s, 2);
        return ReadPackageI64(s);
    }
    return GetAsVariant().AsInt64();
}

double TReplLogField_Offline::GetAsFloat() const { return GetAsVariant().AsDouble(); }
// A stored 3000000000 raises EConvertError here, while GetAsInt64 returns it.
int32_t TReplLogField_Offline::GetAsInteger() const { return NarrowInt(GetAsVariant().AsInt64()); }
TDateTime TReplLogField_Offline::GetAsDateTime() const { return GetAsVariant().AsDateTime(); }

}  // namespace mirro
