#pragma once
// Constants of the offline package format and the small helpers every part of
// the package codec shares.
//
// A package is a 64-byte header followed by blocks up to the end of the file.
// All integers are little-endian. Every read from a package is bounded by the
// bytes that remain in its stream: a length past the end, an unknown value tag
// or a malformed block raises EMirrovanError code 1 "Bad package".
#include <cstdint>
#include <string>
#include <string_view>

namespace mirro {

inline constexpr char kPackageMagic[] = "MVPK";         // 4 letters, no terminator in the file
inline constexpr uint16_t kPackageVersion = 0x0101;     // two BCD bytes: 1.1
inline constexpr uint16_t kPackageCrcVersion = 0x0100;  // packages from 1.0 on carry a CRC
inline constexpr int kPackageHeaderSize = 64;
inline constexpr int kPackageNameSize = 30;  // relation and field names in blocks

// Wrapper flag (header byte 6).
inline constexpr uint8_t kPackagePlain = 0;
inline constexpr uint8_t kPackageWrapped = 1;

// Status letters (header byte 15).
inline constexpr char kPackageSource = 'S';  // data package, source to target
inline constexpr char kPackageTarget = 'T';  // answer package, target to source

// Block kinds (first byte of every block).
inline constexpr uint8_t kBlockRelation = 1;
inline constexpr uint8_t kBlockRecord = 2;
inline constexpr uint8_t kBlockAck1 = 3;
inline constexpr uint8_t kBlockAck2 = 4;
inline constexpr uint8_t kBlockAck3 = 5;
inline constexpr uint8_t kBlockResend = 6;

// Field type codes shared by the value accessors and the value tags.
inline constexpr uint8_t kFieldTypeNone = 0;
inline constexpr uint8_t kFieldTypeString = 1;
inline constexpr uint8_t kFieldTypeSmallInt = 2;
inline constexpr uint8_t kFieldTypeInteger = 3;
inline constexpr uint8_t kFieldTypeWord = 4;
inline constexpr uint8_t kFieldTypeFloat = 6;
inline constexpr uint8_t kFieldTypeBcd = 8;
inline constexpr uint8_t kFieldTypeDate = 9;
inline constexpr uint8_t kFieldTypeTime = 10;
inline constexpr uint8_t kFieldTypeDateTime = 11;
inline constexpr uint8_t kFieldTypeBlob = 15;
inline constexpr uint8_t kFieldTypeMemo = 16;
inline constexpr uint8_t kFieldTypeLargeInt = 25;

// Messages of the package readers (EMirrovanError code 1).
inline constexpr char kMsgBadPackage[] = "Bad package";
inline constexpr char kMsgBadMagic[] = "Bad offline package magic number";
inline constexpr char kMsgBadCrc[] = "Stream corrupted, bad CRC";
inline constexpr char kMsgBadHeader[] = "Package header corrupted";

// Raises EMirrovanError code 1 "Bad package".
[[noreturn]] void RaiseBadPackage();

// The form in which a relation or field name is stored in a package block and
// comes back from it: its first 30 bytes without trailing blanks. Names are
// compared in this form, so names longer than 30 bytes still match.
std::string PackageStoredName(std::string_view name);

// A fixed 30-byte name field as text, trailing blanks removed.
std::string FixedNameToStr(const char* name30);

// Decimal text of a stored TRANSFERID_ACK for SQL: "NULL" for 0.
std::string IntToSQLText(int32_t value);

}  // namespace mirro
