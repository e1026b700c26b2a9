#pragma once
// The blocks of a package after its header. Every block begins with its kind
// byte and has no length field, so a reader must understand each block to find
// the next. Writers write the kind byte; readers expect the stream at it and
// raise "Bad package" (EMirrovanError code 1) for another kind, for data past
// the end of the stream and for contents that cannot be (see each reader).
//
// Kinds 1, 2 and 4 belong to data packages ('S'), 3 and 5 to answer packages
// ('T'), 6 to both. Stamps are kept as their 9 raw bytes (PackageStamp.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Streams.h"
#include "engine/package/PackageStamp.h"
#include "engine/package/PackageValues.h"

namespace mirro {

// The kind byte at the position without moving it; -1 at the end.
int PeekBlockKind(TStream& stream);

// ---- kind 1, relation block: 37 bytes and 31 per field
// kind, RELATIONID, name (30 bytes, blank-padded), field count (uint16), then
// per field its FIELDTYPE (1 key, 2 foreign/required, 3 common) and name (30).
struct TPackageField {
    uint8_t FieldType = 0;
    std::string Name;
};
struct TRelationBlock {
    int32_t RelationId = 0;
    std::string Name;
    std::vector<TPackageField> Fields;  // package index = position here
};
// Names are written in their stored form (PackageStoredName); more than 65535
// fields raise mirro::Exception.
void WriteRelationBlock(TStream& stream, const TRelationBlock& block);
// Names come back in their stored form; a FIELDTYPE outside 1-3 is refused.
TRelationBlock ReadRelationBlock(TStream& stream);

// ---- kind 2, record block: 21 bytes, three key texts, value lists
// kind, RELATIONID, SEQID, REPLTYPE, separator, stamp, flags; then the old key,
// the new key and a third (empty) text, each a uint16 length and the text in
// the record's encoding; then by the flags the NEW and OLD lists and the
// current-row list (each a uint16 count and typed values).
inline constexpr uint8_t kRecordHasRowData = 1;    // a current-row list follows
inline constexpr uint8_t kRecordHasFieldData = 2;  // a NEW and an OLD list follow
inline constexpr uint8_t kRecordUtf8 = 4;          // texts are UTF-8, else UTF-16LE

struct TRecordBlock {
    int32_t RelationId = 0;
    int32_t SeqId = 0;
    char ReplType = ' ';
    char Separator = ' ';
    TBcdStamp Stamp{};
    uint8_t Flags = 0;
    std::string OldKey, NewKey, ThirdKey;

    bool Utf8() const { return (Flags & kRecordUtf8) != 0; }
    bool HasRowData() const { return (Flags & kRecordHasRowData) != 0; }
    bool HasFieldData() const { return (Flags & kRecordHasFieldData) != 0; }
};
// Writes the head and the three texts; the value lists follow by the caller.
void WriteRecordBlock(TStream& stream, const TRecordBlock& block);
// Reads the head and the three texts; leaves the stream at the value lists.
TRecordBlock ReadRecordBlock(TStream& stream);

// A value list: BeginValueList writes a zero count and returns its position;
// EndValueList puts the count there and returns to the end of the stream.
int64_t BeginValueList(TStream& stream);
void EndValueList(TStream& stream, int64_t countPos, uint16_t count);
uint16_t ReadValueListCount(TStream& stream);
// Moves past one list (count and values).
void SkipValueList(TStream& stream, bool utf8);
// Moves past the value lists of a record whose texts were just read.
void SkipRecordValues(TStream& stream, const TRecordBlock& block);

// ---- kind 3, acknowledge1: 27 bytes, then ItemCount result items
struct TAck1Block {
    int32_t TransferId = 0;  // of the answered 'S' package
    TBcdStamp StampRec{}, StampProc{};
    int32_t ItemCount = 0;
};
inline constexpr int kAck1ItemCountOffset = 23;
void WriteAck1Block(TStream& stream, const TAck1Block& block);
TAck1Block ReadAck1Block(TStream& stream);  // a negative item count is refused

// ---- kind 4, acknowledge2: 36 bytes
struct TAck2Block {
    int32_t TransferId = 0;     // the source's 'S' package
    int32_t TransferIdAck = 0;  // the 'T' package that answered it
    TBcdStamp StampSent{}, StampRec{}, StampProc{};
};
void WriteAck2Block(TStream& stream, const TAck2Block& block);
TAck2Block ReadAck2Block(TStream& stream);

// ---- kind 5, acknowledge3: 14 bytes
struct TAck3Block {
    int32_t TransferId = 0;  // a 'T' package of the target
    TBcdStamp StampSent{};
};
void WriteAck3Block(TStream& stream, const TAck3Block& block);
TAck3Block ReadAck3Block(TStream& stream);

// ---- kind 6, resend: 27 bytes
struct TResendBlock {
    int32_t TransferId = 0;     // the package received again
    int32_t TransferIdAck = 0;  // 0 = none
    TBcdStamp StampRec{}, StampProc{};
};
void WriteResendBlock(TStream& stream, const TResendBlock& block);
TResendBlock ReadResendBlock(TStream& stream);

// ---- record result items of an acknowledge1 block
// flags, SEQID; with flag bit 1 the error text (uint16 length, UTF-8); with
// flag bit 2 a conflict record.
inline constexpr uint8_t kItemFailed = 1;
inline constexpr uint8_t kItemHasText = 2;
inline constexpr uint8_t kItemHasConflict = 4;

struct TResultItem {
    uint8_t Flags = 0;
    int32_t SeqId = 0;
    std::string Text;      // empty without flag bit 1
    std::string Conflict;  // the conflict record's bytes; empty without flag bit 2

    bool Failed() const { return (Flags & kItemFailed) != 0; }
};
// Flags from the contents: bit 0 failed, bit 1 a non-empty text, bit 2 a
// non-empty conflict record (its complete bytes).
void WriteResultItem(TStream& stream, bool failed, int32_t seqId, std::string_view text, std::string_view conflict);
TResultItem ReadResultItem(TStream& stream);

// ---- conflict record (no length field; its end follows from its content)
// 16-byte head: kind (0 unknown, 1 primary key, 2 record, 3 field), stamp,
// target DBID, field count (uint16); the table name (1-byte length, raw); per
// field: source name (1-byte length), logged value, target name, target value.
// Values are typed values with UTF-8 texts.
inline constexpr uint8_t kConflictMaxKind = 3;

struct TConflictField {
    std::string SourceName;
    TPackageValue SourceValue;
    std::string TargetName;
    TPackageValue TargetValue;
};
struct TConflictRecord {
    uint8_t Kind = 0;
    TBcdStamp Stamp{};
    int32_t DBId = 0;
    std::string TableName;
    std::vector<TConflictField> Fields;
};
// Head and table name; then per field WriteConflictName, WritePackageValue
// (utf8 true), WriteConflictName, WritePackageValue.
void WriteConflictHead(TStream& stream, uint8_t kind, const TBcdStamp& stamp, int32_t dbId, uint16_t fieldCount,
                       std::string_view tableName);
void WriteConflictName(TStream& stream, std::string_view name);  // cut to 255 bytes
// Size of the conflict record at the position; the position is unchanged.
int64_t ConflictRecordSize(TStream& stream);
TConflictRecord ReadConflictRecord(TStream& stream);  // a kind above 3 is refused

}  // namespace mirro
