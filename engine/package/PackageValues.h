#pragma once
// Typed values in packages: a 2-byte tag (the value letter and the field type
// code of the value's field) followed by the letter's payload:
//   ' ' none (no value)          'N' none (SQL NULL)
//   'B' 1 byte Boolean (read only; never written)
//   'C', 'M' uint32 length + text (UTF-8 bytes, or UTF-16LE code units)
//   'D' stamp bytes 0-3 (date)   'T' stamp bytes 4-8 (time)   'S' 9-byte stamp
//   'F' 80-bit extended number   'I' int32   'J' int64
//   'H' 1-byte length + decimal text with "." (BCD / scaled number; also an
//       exact decimal of a field of type 6, whose doubles go as 'F')
//   'O' uint32 length + raw bytes (blobs and every other type)
// Whether 'C'/'M' texts are UTF-8 or UTF-16LE is not in the value: the caller
// passes it (a record block's flag bit 2; always UTF-8 in answer packages).
//
// Readers are bounded by the bytes left and raise "Bad package" (EMirrovanError
// code 1) for a payload past the end and for an unknown letter. Writers never
// depend on the process locale.
#include <cstdint>

#include "base/Streams.h"
#include "base/Variant.h"
#include "engine/package/PackageExtended.h"

namespace mirro {

inline constexpr char kValueAbsent = ' ';
inline constexpr char kValueBool = 'B';
inline constexpr char kValueString = 'C';
inline constexpr char kValueDate = 'D';
inline constexpr char kValueFloat = 'F';
inline constexpr char kValueBcd = 'H';
inline constexpr char kValueInteger = 'I';
inline constexpr char kValueLargeInt = 'J';
inline constexpr char kValueMemo = 'M';
inline constexpr char kValueNull = 'N';
inline constexpr char kValueBinary = 'O';
inline constexpr char kValueDateTime = 'S';
inline constexpr char kValueTime = 'T';

// Field type code of an absent entry of a record's NEW or OLD list.
inline constexpr uint8_t kAbsentListEntryType = 3;

// The letter that carries a value of a field type: 1 'C'; 2, 3, 4 'I'; 6 'F';
// 8 'H'; 9 'D'; 10 'T'; 11 'S'; 16 'M'; 25 'J'; every other code 'O'.
char PackageValueLetter(uint8_t fieldType);

// One value as read from a package.
struct TPackageValue {
    char Letter = kValueAbsent;
    uint8_t FieldType = 0;
    // Null for ' ' and 'N'; Bool 'B'; String 'C', 'M', 'H' (the exact decimal
    // text), 'O'; Int 'I' and 'J' (exact 64-bit); Double 'F'; DateTime 'D'
    // (Date kind), 'T' (Time kind, on day 0), 'S' (TimeStamp kind).
    TVariant Value;
    // 'F' only: the 80-bit number itself, for exact decimals (ExtendedToDecimal).
    TExtended Extended{};

    bool IsAbsent() const { return Letter == kValueAbsent; }
    bool IsNull() const { return Letter == kValueNull; }
};

// Tag (' ', fieldType): no value; 0 when there is no field, 3 for an absent
// NEW/OLD list entry.
void WriteAbsentValue(TStream& stream, uint8_t fieldType = 0);

// Writes value as a value of a field of type fieldType: tag ('N', fieldType)
// for a Null value, otherwise the letter of the type and its payload:
//   'C', 'M', 'O': value.AsString(); 'I': AsInt64 (EConvertError outside 32 bits);
//   'J': AsInt64; 'F': exact from Int values, else from AsDouble; a Decimal
//        or String value of a field of type 6 (a scaled number of more than
//        4 decimals) goes as 'H' with the type 6, so that every digit stays;
//   'H': the decimal text: DecimalToString of a Decimal, the digits of an Int,
//        the shortest round-trip text of a Double, a String as it stands;
//   'D', 'T', 'S': the stamp of AsDateTime (bytes 0-3, 4-8, all).
void WritePackageValue(TStream& stream, uint8_t fieldType, const TVariant& value, bool utf8);

// Size in bytes of the value at the stream's position, tag included; the
// position is unchanged (also when it raises).
int64_t PackageValueSize(TStream& stream, bool utf8);

TPackageValue ReadPackageValue(TStream& stream, bool utf8);

// Moves past the value at the position.
void SkipPackageValue(TStream& stream, bool utf8);

// Copies the value at the position of source, tag included, to dest and moves
// source past it; returns its size.
int64_t CopyPackageValue(TStream& source, TStream& dest, bool utf8);

}  // namespace mirro
