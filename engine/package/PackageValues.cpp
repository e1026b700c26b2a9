/*
 * Writes, measures, reads, skips and copies the tagged values of a package. The field type picks
 * the letter when writing, while reading goes by the letter found in the tag. PackageValueSize is
 * the base of reading, skipping and copying: it checks the letter and the bounds without moving
 * the stream, and the others move only after it succeeds. The payload sizes it lists must
 * therefore match what WritePackageValue writes and ReadPackageValue consumes.
 */
#include "engine/package/PackageValues.h"

#include <limits>

#include <fmt/format.h>

#include "base/Exception.h"
#include "base/NumText.h"
#include "base/StrUtils.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageIO.h"
#include "engine/package/PackageStamp.h"
#include "engine/package/PackageText.h"

namespace mirro {

namespace {

void WriteTag(TStream& s, char letter, uint8_t fieldType) {
    uint8_t tag[2] = {static_cast<uint8_t>(letter), fieldType};
    s.WriteBuffer(tag, 2);
}

std::string BcdText(const TVariant& v) {
    switch (v.Kind()) {
        case TVarKind::Int:
            return IntToStr(v.AsInt64());
        case TVarKind::Double:
            return FloatToStr(v.AsDouble());
        default:
            return v.AsString();  // a Decimal keeps its scale
    }
}

// Integers skip the double because its 53-bit mantissa would round them: 9007199254740993 would
// become 9007199254740992. The 64-bit mantissa of the extended number holds any int64.
TExtended FloatPayload(const TVariant& v) {
    switch (v.Kind()) {
        case TVarKind::Int:
            return Int64ToExtended(v.AsInt64());
        default:
            return DoubleToExtended(v.AsDouble());
    }
}

// Restores a stream's position when it goes out of scope.
class TPositionKeeper {
public:
    explicit TPositionKeeper(TStream& s) : s_(s), pos_(s.Position()) {}
    ~TPositionKeeper() { s_.SetPosition(pos_); }
    TPositionKeeper(const TPositionKeeper&) = delete;
    TPositionKeeper& operator=(const TPositionKeeper&) = delete;

private:
    TStream& s_;
    int64_t pos_;
};

}  // namespace

char PackageValueLetter(uint8_t fieldType) {
    switch (fieldType) {
        case 1:
            return kValueString;
        case 2:
        case 3:
        case 4:
            return kValueInteger;
        case 6:
            return kValueFloat;
        case 8:
            return kValueBcd;
        case 9:
            return kValueDate;
        case 10:
            return kValueTime;
        case 11:
            return kValueDateTime;
        case 16:
            return kValueMemo;
        case 25:
            return kValueLargeInt;
        default:
            // Unlisted type codes are not refused but go as raw bytes, so a new field type needs
            // its case here to travel as anything else.
            return kValueBinary;
    }
}

void WriteAbsentValue(TStream& stream, uint8_t fieldType) { WriteTag(stream, kValueAbsent, fieldType); }

void WritePackageValue(TStream& stream, uint8_t fieldType, const TVariant& value, bool utf8) {
    // Tested before the letter is chosen, as a Null has no payload to convert; the tag still
    // records the field type.
    if (value.IsNull()) {
        WriteTag(stream, kValueNull, fieldType);
        return;
    }
    char letter = PackageValueLetter(fieldType);
    // An exact decimal of a float field (a scaled number of more than 4
    // decimals) goes as its decimal text: an 80-bit number holds fewer digits.
    if (letter == kValueFloat && (value.Kind() == TVarKind::Decimal || value.Kind() == TVarKind::String))
        letter = kValueBcd;
    // Convert first, so that a value that does not convert leaves nothing behind.
    switch (letter) {
        case kValueString:
        case kValueMemo: {
            std::string text = value.AsString();
            WriteTag(stream, letter, fieldType);
            WritePackageText(stream, text, utf8, true, 4);
            break;
        }
        case kValueBinary: {
            std::string bytes = value.AsString();
            WriteTag(stream, letter, fieldType);
            // With convert false the bytes pass unaltered, and the utf8 argument has no effect.
            // The caller's utf8 matters only for the letters 'C' and 'M'.
            WritePackageText(stream, bytes, true, false, 4);
            break;
        }
        case kValueBcd: {
            std::string text = BcdText(value);
            WriteTag(stream, letter, fieldType);
            WritePackageText(stream, text, true, false, 1);
            break;
        }
        case kValueInteger: {
            int64_t v = value.AsInt64();
            // Checked in 64 bits before the cast, which would otherwise store another number:
            // 2147483648 raises here instead of becoming -2147483648.
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
                throw EConvertError(fmt::format("Value {} out of range for a 32-bit integer", v));
            WriteTag(stream, letter, fieldType);
            WritePackageI32(stream, static_cast<int32_t>(v));
            break;
        }
        case kValueLargeInt: {
            int64_t v = value.AsInt64();
            WriteTag(stream, letter, fieldType);
            WritePackageI64(stream, v);
            break;
        }
        case kValueFloat: {
            TExtended x = FloatPayload(value);
            WriteTag(stream, letter, fieldType);
            stream.WriteBuffer(x.data(), x.size());
            break;
        }
        default: {  // 'D', 'T', 'S'
            // All three letters encode the full stamp and write a slice of it: 'D' the first 4
            // bytes, 'T' the 5 bytes from offset 4, 'S' all 9. The rounding is thus the same for
            // each.
            TBcdStamp stamp = EncodeBcdStamp(value.AsDateTime());
            WriteTag(stream, letter, fieldType);
            if (letter == kValueDate)
                stream.WriteBuffer(stamp.data(), 4);
            else if (letter == kValueTime)
                stream.WriteBuffer(stamp.data() + 4, 5);
            else
                stream.WriteBuffer(stamp.data(), 9);
            break;
        }
    }
}

int64_t PackageValueSize(TStream& stream, bool utf8) {
    TPositionKeeper keep(stream);
    // Taken before the tag is read, so it counts the two tag bytes as well.
    int64_t left = PackageBytesLeft(stream);
    uint8_t tag[2];
    ReadPackageBytes(stream, tag, 2);
    uint64_t payload = 0;
    switch (static_cast<char>(tag[0])) {
        case kValueAbsent:
        case kValueNull:
            payload = 0;
            break;
        case kValueBool:
            payload = 1;
            break;
        case kValueString:
        case kValueMemo:
            // The length counts code units in UTF-16, so a length of 3 means a payload of 4 + 6 =
            // 10 bytes and a value of 12; in UTF-8 it means 4 + 3 = 7 and 9. The sum is made in 64
            // bits, where even the largest uint32 length does not overflow.
            payload = 4 + PackageTextBytes(ReadPackageU32(stream), utf8, true);
            break;
        case kValueDate:
        case kValueInteger:
            payload = 4;
            break;
        case kValueFloat:
            payload = 10;
            break;
        case kValueBcd:
            payload = 1 + static_cast<uint64_t>(ReadPackageU8(stream));
            break;
        case kValueLargeInt:
            payload = 8;
            break;
        case kValueBinary:
            payload = 4 + static_cast<uint64_t>(ReadPackageU32(stream));
            break;
        case kValueDateTime:
            payload = 9;
            break;
        case kValueTime:
            payload = 5;
            break;
        default:
            RaiseBadPackage();
    }
    // Both tag bytes were read, so left is at least 2 and the unsigned subtraction cannot wrap.
    if (payload > static_cast<uint64_t>(left) - 2) RaiseBadPackage();
    return static_cast<int64_t>(payload + 2);
}

TPackageValue ReadPackageValue(TStream& stream, bool utf8) {
    TPackageValue v;
    uint8_t tag[2];
    // Unknown letters must not consume anything: check the tag first.
    PackageValueSize(stream, utf8);
    ReadPackageBytes(stream, tag, 2);
    v.Letter = static_cast<char>(tag[0]);
    v.FieldType = tag[1];
    switch (v.Letter) {
        case kValueAbsent:
        case kValueNull:
            break;
        case kValueBool:
            // Any nonzero byte counts as true.
            v.Value = TVariant::FromBool(ReadPackageU8(stream) != 0);
            break;
        case kValueString:
        case kValueMemo:
            v.Value = TVariant::FromString(ReadPackageText(stream, 4, utf8, true));
            break;
        case kValueBcd:
            // Kept as text rather than turned into a number, so that no decimal digit is lost.
            v.Value = TVariant::FromString(ReadPackageText(stream, 1, true, false));
            break;
        case kValueBinary:
            v.Value = TVariant::FromString(ReadPackageText(stream, 4, true, false));
            break;
        case kValueInteger:
            v.Value = TVariant::FromInt(ReadPackageI32(stream));
            break;
        case kValueLargeInt:
            v.Value = TVariant::FromInt(ReadPackageI64(stream));
            break;
        case kValueFloat:
            // Both forms are kept: the double is handy but may round, while the ten raw bytes
            // still hold the full precision.
            ReadPackageBytes(stream, v.Extended.data(), v.Extended.size());
            v.Value = TVariant::FromDouble(ExtendedToDouble(v.Extended));
            break;
        case kValueDate: {
            // The time bytes stay zero, which decodes as midnight.
            TBcdStamp stamp{};
            ReadPackageBytes(stream, stamp.data(), 4);
            v.Value = TVariant::FromDateTime(DecodeBcdStamp(stamp), TDateKind::Date);
            break;
        }
        case kValueTime: {
            // The date bytes stay zero, which is no valid date, so decoding yields day 0 plus the
            // time.
            TBcdStamp stamp{};
            ReadPackageBytes(stream, stamp.data() + 4, 5);
            v.Value = TVariant::FromDateTime(DecodeBcdStamp(stamp), TDateKind::Time);
            break;
        }
        default: {  // 'S'; other letters were refused above
            TBcdStamp stamp{};
            ReadPackageBytes(stream, stamp.data(), 9);
            v.Value = TVariant::FromDateTime(DecodeBcdStamp(stamp), TDateKind::TimeStamp);
            break;
        }
    }
    return v;
}

// Decodes nothing, but a damaged value still raises, and then the position has not moved.
void SkipPackageValue(TStream& stream, bool utf8) {
    int64_t size = PackageValueSize(stream, utf8);
    stream.Seek(size, TSeekOrigin::Current);
}

int64_t CopyPackageValue(TStream& source, TStream& dest, bool utf8) {
    // Measuring leaves source at the tag, so the copy below includes it. The bytes are not
    // converted: utf8 must describe the text form in source, and dest receives that same form.
    int64_t size = PackageValueSize(source, utf8);
    dest.CopyFrom(source, size);
    return size;
}

}  // namespace mirro
