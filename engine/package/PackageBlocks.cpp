/*
 * Turns package blocks into bytes on a stream and back, one write and read pair per block kind.
 * The two halves of a pair must handle the same fields in the same order, because a shift in one
 * would make the other misread all that follows. Control starts with a look at the kind byte,
 * after which the matching reader consumes that byte and the fields. Value lists are left to the
 * caller, who writes, skips or reads them right after the record head. Conflict records have one
 * parser that serves both for measuring and for loading, so the two cannot disagree on where a
 * record ends.
 */
#include "engine/package/PackageBlocks.h"

#include <cstring>

#include "base/Exception.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageIO.h"
#include "engine/package/PackageText.h"

namespace mirro {

namespace {

// Consumes the kind byte, so on success the stream stands at the first field. A caller that must
// choose between kinds uses PeekBlockKind first, as that leaves the byte for this check.
void ExpectKind(TStream& s, uint8_t kind) {
    if (ReadPackageU8(s) != kind) RaiseBadPackage();
}

TBcdStamp ReadStamp(TStream& s) {
    TBcdStamp st{};
    ReadPackageBytes(s, st.data(), st.size());
    return st;
}

void WriteStamp(TStream& s, const TBcdStamp& st) { s.WriteBuffer(st.data(), st.size()); }

// The buffer is blanked first and the stored name copied over its start, so a stored name of 5
// bytes is followed by 25 blanks. Relies on PackageStoredName returning no more than
// kPackageNameSize bytes.
void WriteFixedName(TStream& s, std::string_view name) {
    char buf[kPackageNameSize];
    std::memset(buf, ' ', sizeof buf);
    std::string stored = PackageStoredName(name);
    std::memcpy(buf, stored.data(), stored.size());
    s.WriteBuffer(buf, sizeof buf);
}

std::string ReadFixedName(TStream& s) {
    char buf[kPackageNameSize];
    ReadPackageBytes(s, buf, sizeof buf);
    return FixedNameToStr(buf);
}

// Reads the conflict record at the position; with out null only measures it.
void ParseConflict(TStream& s, TConflictRecord* out) {
    // Head layout, shared with WriteConflictHead: kind at 0, the 9 stamp bytes at 1, DBID at 10,
    // field count at 14, which makes 16 bytes.
    uint8_t head[16];
    ReadPackageBytes(s, head, sizeof head);
    if (head[0] > kConflictMaxKind) RaiseBadPackage();
    uint16_t count = GetLE16(&head[14]);
    std::string table = ReadPackageText(s, 1, true, false);
    if (out) {
        out->Kind = head[0];
        std::memcpy(out->Stamp.data(), &head[1], 9);
        out->DBId = static_cast<int32_t>(GetLE32(&head[10]));
        out->TableName = std::move(table);
        out->Fields.clear();
    }
    // Both modes must consume the same bytes for each field: name, value, name, value. A step
    // added for loading needs its skipping counterpart, or ConflictRecordSize returns a wrong
    // size.
    for (uint16_t i = 0; i < count; ++i) {
        TConflictField f;
        f.SourceName = ReadPackageText(s, 1, true, false);
        if (out)
            f.SourceValue = ReadPackageValue(s, true);
        else
            SkipPackageValue(s, true);
        f.TargetName = ReadPackageText(s, 1, true, false);
        if (out) {
            f.TargetValue = ReadPackageValue(s, true);
            out->Fields.push_back(std::move(f));
        } else {
            SkipPackageValue(s, true);
        }
    }
}

}  // namespace

// The result is an int so that -1 stays distinct from all byte values 0 to 255. The stream must be
// able to seek backwards.
int PeekBlockKind(TStream& stream) {
    uint8_t kind;
    if (stream.Read(&kind, 1) != 1) return -1;
    stream.Seek(-1, TSeekOrigin::Current);
    return kind;
}

// ---------------------------------------------------------------- relation

void WriteRelationBlock(TStream& stream, const TRelationBlock& block) {
    // Checked before the first byte is written, so a refused block leaves the stream untouched.
    // Without it the cast below would wrap, and 65536 fields would be stored as a count of 0.
    if (block.Fields.size() > 0xFFFF) throw Exception("Too many fields for a package relation block");
    WritePackageU8(stream, kBlockRelation);
    WritePackageI32(stream, block.RelationId);
    WriteFixedName(stream, block.Name);
    WritePackageU16(stream, static_cast<uint16_t>(block.Fields.size()));
    for (const TPackageField& f : block.Fields) {
        WritePackageU8(stream, f.FieldType);
        WriteFixedName(stream, f.Name);
    }
}

TRelationBlock ReadRelationBlock(TStream& stream) {
    ExpectKind(stream, kBlockRelation);
    TRelationBlock b;
    b.RelationId = ReadPackageI32(stream);
    b.Name = ReadFixedName(stream);
    uint16_t count = ReadPackageU16(stream);
    // The count comes from the package, so the bytes it calls for are demanded before memory is
    // reserved for it. At the maximum of 65535 fields that is 65535 * 31 = 2031585 bytes.
    RequirePackageBytes(stream, static_cast<uint64_t>(count) * (1 + kPackageNameSize));
    b.Fields.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        TPackageField f;
        f.FieldType = ReadPackageU8(stream);
        if (f.FieldType < 1 || f.FieldType > 3) RaiseBadPackage();
        f.Name = ReadFixedName(stream);
        b.Fields.push_back(std::move(f));
    }
    return b;
}

// ---------------------------------------------------------------- record

void WriteRecordBlock(TStream& stream, const TRecordBlock& block) {
    WritePackageU8(stream, kBlockRecord);
    WritePackageI32(stream, block.RelationId);
    WritePackageI32(stream, block.SeqId);
    WritePackageU8(stream, static_cast<uint8_t>(block.ReplType));
    WritePackageU8(stream, static_cast<uint8_t>(block.Separator));
    WriteStamp(stream, block.Stamp);
    WritePackageU8(stream, block.Flags);
    // The encoding of the key texts comes from Flags, so the caller must have set Flags in full
    // beforehand, including the bits for the value lists it will append afterwards.
    bool utf8 = block.Utf8();
    WritePackageText(stream, block.OldKey, utf8, true, 2);
    WritePackageText(stream, block.NewKey, utf8, true, 2);
    WritePackageText(stream, block.ThirdKey, utf8, true, 2);
}

TRecordBlock ReadRecordBlock(TStream& stream) {
    ExpectKind(stream, kBlockRecord);
    TRecordBlock b;
    b.RelationId = ReadPackageI32(stream);
    b.SeqId = ReadPackageI32(stream);
    b.ReplType = static_cast<char>(ReadPackageU8(stream));
    b.Separator = static_cast<char>(ReadPackageU8(stream));
    b.Stamp = ReadStamp(stream);
    b.Flags = ReadPackageU8(stream);
    // Flags must be read by now, since they decide how the three texts are decoded.
    bool utf8 = b.Utf8();
    b.OldKey = ReadPackageText(stream, 2, utf8, true);
    b.NewKey = ReadPackageText(stream, 2, utf8, true);
    b.ThirdKey = ReadPackageText(stream, 2, utf8, true);
    return b;
}

int64_t BeginValueList(TStream& stream) {
    int64_t pos = stream.Position();
    WritePackageU16(stream, 0);
    return pos;
}

// Overwrites the two placeholder bytes: with countPos 100 the count lands at 100 and 101, and the
// values from 102 on stay as they are. The count must equal the number of values written, as
// readers find the end of the list by it alone. The final seek lets the next write append instead
// of overwriting the first value.
void EndValueList(TStream& stream, int64_t countPos, uint16_t count) {
    stream.SetPosition(countPos);
    WritePackageU16(stream, count);
    stream.Seek(0, TSeekOrigin::End);
}

uint16_t ReadValueListCount(TStream& stream) { return ReadPackageU16(stream); }

void SkipValueList(TStream& stream, bool utf8) {
    uint16_t count = ReadValueListCount(stream);
    for (uint16_t i = 0; i < count; ++i) SkipPackageValue(stream, utf8);
}

// The order is fixed: the two field lists, then the row list. Flags 7 skips three lists, 6 skips
// two, 5 skips one and 4 none. The stream must stand right after the third key text.
void SkipRecordValues(TStream& stream, const TRecordBlock& block) {
    if (block.HasFieldData()) {
        SkipValueList(stream, block.Utf8());
        SkipValueList(stream, block.Utf8());
    }
    if (block.HasRowData()) SkipValueList(stream, block.Utf8());
}

// ---------------------------------------------------------------- acknowledges, resend

void WriteAck1Block(TStream& stream, const TAck1Block& block) {
    WritePackageU8(stream, kBlockAck1);
    WritePackageI32(stream, block.TransferId);
    WriteStamp(stream, block.StampRec);
    WriteStamp(stream, block.StampProc);
    // The count starts 1 + 4 + 9 + 9 = 23 bytes into the block, which is kAck1ItemCountOffset; a
    // change to the fields before it must change that constant too.
    WritePackageI32(stream, block.ItemCount);
}

TAck1Block ReadAck1Block(TStream& stream) {
    ExpectKind(stream, kBlockAck1);
    TAck1Block b;
    b.TransferId = ReadPackageI32(stream);
    b.StampRec = ReadStamp(stream);
    b.StampProc = ReadStamp(stream);
    b.ItemCount = ReadPackageI32(stream);
    if (b.ItemCount < 0) RaiseBadPackage();
    return b;
}

void WriteAck2Block(TStream& stream, const TAck2Block& block) {
    WritePackageU8(stream, kBlockAck2);
    WritePackageI32(stream, block.TransferId);
    WritePackageI32(stream, block.TransferIdAck);
    WriteStamp(stream, block.StampSent);
    WriteStamp(stream, block.StampRec);
    WriteStamp(stream, block.StampProc);
}

// The three stamps have equal size and are not checked here, so reading them in another order than
// WriteAck2Block writes them would raise no error and just swap their meaning.
TAck2Block ReadAck2Block(TStream& stream) {
    ExpectKind(stream, kBlockAck2);
    TAck2Block b;
    b.TransferId = ReadPackageI32(stream);
    b.TransferIdAck = ReadPackageI32(stream);
    b.StampSent = ReadStamp(stream);
    b.StampRec = ReadStamp(stream);
    b.StampProc = ReadStamp(stream);
    return b;
}

void WriteAck3Block(TStream& stream, const TAck3Block& block) {
    WritePackageU8(stream, kBlockAck3);
    WritePackageI32(stream, block.TransferId);
    WriteStamp(stream, block.StampSent);
}

TAck3Block ReadAck3Block(TStream& stream) {
    ExpectKind(stream, kBlockAck3);
    TAck3Block b;
    b.TransferId = ReadPackageI32(stream);
    b.StampSent = ReadStamp(stream);
    return b;
}

void WriteResendBlock(TStream& stream, const TResendBlock& block) {
    WritePackageU8(stream, kBlockResend);
    WritePackageI32(stream, block.TransferId);
    WritePackageI32(stream, block.TransferIdAck);
    WriteStamp(stream, block.StampRec);
    WriteStamp(stream, block.StampProc);
}

TResendBlock ReadResendBlock(TStream& stream) {
    ExpectKind(stream, kBlockResend);
    TResendBlock b;
    b.TransferId = ReadPackageI32(stream);
    b.TransferIdAck = ReadPackageI32(stream);
    b.StampRec = ReadStamp(stream);
    b.StampProc = ReadStamp(stream);
    return b;
}

// ---------------------------------------------------------------- result items

void WriteResultItem(TStream& stream, bool failed, int32_t seqId, std::string_view text, std::string_view conflict) {
    // The bits follow from the contents, so they always match what is written below. A failed item
    // with a text and no conflict gets 1 + 2 = 3; an empty text gets no length field either.
    uint8_t flags = static_cast<uint8_t>((failed ? kItemFailed : 0) | (text.empty() ? 0 : kItemHasText) |
                                         (conflict.empty() ? 0 : kItemHasConflict));
    WritePackageU8(stream, flags);
    WritePackageI32(stream, seqId);
    if (!text.empty()) WritePackageText(stream, text, true, true, 2);
    if (!conflict.empty()) stream.WriteBuffer(conflict.data(), conflict.size());
}

TResultItem ReadResultItem(TStream& stream) {
    TResultItem item;
    item.Flags = ReadPackageU8(stream);
    item.SeqId = ReadPackageI32(stream);
    if (item.Flags & kItemHasText) item.Text = ReadPackageText(stream, 2, true, true);
    if (item.Flags & kItemHasConflict)
        item.Conflict = ReadPackageString(stream, static_cast<size_t>(ConflictRecordSize(stream)));
    return item;
}

// ---------------------------------------------------------------- conflict record

void WriteConflictHead(TStream& stream, uint8_t kind, const TBcdStamp& stamp, int32_t dbId, uint16_t fieldCount,
                       std::string_view tableName) {
    uint8_t head[16];
    head[0] = kind;
    std::memcpy(&head[1], stamp.data(), 9);
    PutLE32(&head[10], static_cast<uint32_t>(dbId));
    PutLE16(&head[14], fieldCount);
    stream.WriteBuffer(head, sizeof head);
    WriteConflictName(stream, tableName);
}

void WriteConflictName(TStream& stream, std::string_view name) { WritePackageText(stream, name, true, false, 1); }

// Measures by parsing without storing. A record with a one-byte table name and no fields gives 16
// + 1 + 1 = 18. The position is also restored when parsing fails, before the exception goes on to
// the caller.
int64_t ConflictRecordSize(TStream& stream) {
    int64_t start = stream.Position();
    try {
        ParseConflict(stream, nullptr);
    } catch (...) {
        stream.SetPosition(start);
        throw;
    }
    int64_t size = stream.Position() - start;
    stream.SetPosition(start);
    return size;
}

// Unlike ConflictRecordSize, this leaves the stream after the record, or wherever parsing stopped
// if it raises.
TConflictRecord ReadConflictRecord(TStream& stream) {
    TConflictRecord r;
    ParseConflict(stream, &r);
    return r;
}

}  // namespace mirro
