/*
 * Checks the binary layout of package blocks by writing each with the block writers, comparing the
 * stream with hand-built bytes, then reading it back from position 0. Integers are little-endian
 * and names in relation blocks fill 30 bytes, so one wrong width shifts whatever follows and shows
 * up in the byte comparison. Several tests end with the kind byte of a next block, or at the end
 * of the stream, to prove that a reader stopped exactly where its block ends. The last test
 * damages valid blocks at fixed offsets and expects the same "Bad package" error from each reader.
 */
#include "engine/package/PackageBlocks.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/Streams.h"
#include "engine/MirrovanError.h"
#include "engine/package/PackageFormat.h"

namespace mirro {
namespace {

// Takes ints because values such as 0xE8 would be a narrowing error in a braced list of char.
// Appending one byte at a time keeps zero bytes, at which a string built from a plain literal
// would end.
std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// The name may have at most 30 characters: the subtraction is unsigned, so a longer one would wrap
// to a huge count instead of giving no blanks.
std::string Padded(const std::string& name) { return name + std::string(30 - name.size(), ' '); }

// Nine BCD bytes, two decimal digits each: century, year, month, day, hour, minute, second, then
// the milliseconds in two bytes. 0x01, 0x23 is thus .123, and the stamp reads 2004-05-28
// 13:45:07.123.
const TBcdStamp kStampA = {0x20, 0x04, 0x05, 0x28, 0x13, 0x45, 0x07, 0x01, 0x23};
const TBcdStamp kStampB = {0x19, 0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0x09, 0x99};
// The raw stamp bytes for splicing into expected strings. The length 9 is passed because a stamp
// has no terminator.
const std::string kA(reinterpret_cast<const char*>(kStampA.data()), 9);
const std::string kB(reinterpret_cast<const char*>(kStampB.data()), 9);

// Runs f and demands an EMirrovanError with exactly this text and code 1. Other exception types
// are not caught here and fail the test by themselves; the label tells which table row went wrong.
void ExpectBadPackage(const std::function<void()>& f, const std::string& what) {
    try {
        f();
        ADD_FAILURE() << what << ": no error";
    } catch (const EMirrovanError& e) {
        EXPECT_STREQ(e.what(), "Bad package") << what;
        EXPECT_EQ(e.Code(), 1) << what;
    }
}

// A stored name is first cut to 30 bytes and then loses its trailing blanks. The order shows with
// 25 X, 6 blanks and a Y: the cut drops the last blank and the Y, and the trim then leaves 25 X.
// Trimming first would stop at the Y and keep five blanks.
TEST(PackageBlocks, StoredNames) {
    const std::string name35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
    ASSERT_EQ(name35.size(), 35u);
    EXPECT_EQ(PackageStoredName(name35), name35.substr(0, 30));
    EXPECT_EQ(PackageStoredName("CUSTOMERS"), "CUSTOMERS");
    EXPECT_EQ(PackageStoredName("NAME   "), "NAME");
    // a name whose 30th byte is followed by blanks and more text
    EXPECT_EQ(PackageStoredName(std::string(25, 'X') + "      Y"), std::string(25, 'X'));
    std::string fixed = Padded("ORDERS_2");
    EXPECT_EQ(FixedNameToStr(fixed.data()), "ORDERS_2");
    // FixedNameToStr gets a bare pointer and takes 30 bytes from it, so the source needs no
    // terminator and characters 31 to 35 are ignored.
    EXPECT_EQ(FixedNameToStr(name35.data()), name35.substr(0, 30));
    EXPECT_EQ(IntToSQLText(0), "NULL");
    EXPECT_EQ(IntToSQLText(-17), "-17");
}

// The head takes 37 bytes: kind 1, a 4-byte id, the 30-byte name and a 2-byte field count. Each
// field adds a type byte and a 30-byte name, so three fields make 37 + 93 = 130 bytes. The
// 35-character names check that an overlong name is cut and does not push the next field along.
TEST(PackageBlocks, RelationBlockByteExact) {
    const std::string long35 = "A_RELATION_NAME_OF_35_CHARACTERS_XY";
    const std::string field35 = "F_FIELD_NAME_OF_THIRTYFIVE_CHARS_XY";
    ASSERT_EQ(long35.size(), 35u);
    ASSERT_EQ(field35.size(), 35u);
    TRelationBlock b;
    b.RelationId = 0x0102;
    b.Name = long35;
    b.Fields = {{1, "ID"}, {3, field35}, {2, "CUSTOMER_ID"}};
    TMemoryStream s;
    WriteRelationBlock(s, b);
    std::string expected = Bytes({1, 0x02, 0x01, 0, 0}) + long35.substr(0, 30) + Bytes({3, 0}) + Bytes({1}) +
                           Padded("ID") + Bytes({3}) + field35.substr(0, 30) + Bytes({2}) + Padded("CUSTOMER_ID");
    EXPECT_EQ(s.DataString(), expected);
    EXPECT_EQ(s.Size(), 37 + 3 * 31);

    s.SetPosition(0);
    // Peeking leaves the position alone: ReadRelationBlock still has to find the kind byte itself.
    // At the end of the stream the peek answers -1, as the last check expects.
    EXPECT_EQ(PeekBlockKind(s), 1);
    TRelationBlock r = ReadRelationBlock(s);
    EXPECT_EQ(r.RelationId, 0x0102);
    EXPECT_EQ(r.Name, PackageStoredName(long35));
    ASSERT_EQ(r.Fields.size(), 3u);
    EXPECT_EQ(r.Fields[0].FieldType, 1);
    EXPECT_EQ(r.Fields[0].Name, "ID");
    EXPECT_EQ(r.Fields[1].Name, PackageStoredName(field35));
    EXPECT_EQ(r.Fields[2].FieldType, 2);
    EXPECT_EQ(r.Fields[2].Name, "CUSTOMER_ID");
    EXPECT_EQ(PeekBlockKind(s), -1);
}

// The head is 21 bytes: kind 2, relation id, sequence id (1000 is E8 03 00 00), type, separator,
// stamp and flags. Three length-prefixed key texts follow, then the NEW, OLD and current row value
// lists, which the caller writes separately after WriteRecordBlock.
TEST(PackageBlocks, RecordBlockWithValueLists) {
    TRecordBlock b;
    b.RelationId = 5;
    b.SeqId = 1000;
    b.ReplType = 'U';
    b.Separator = '\x05';
    b.Stamp = kStampA;
    b.Flags = kRecordHasRowData | kRecordHasFieldData | kRecordUtf8;
    // The literal is split because a hex escape takes as many hex digits as follow: "\x05a" would
    // be the single character 0x5A, not 0x05 and 'a'.
    b.OldKey = std::string(
        "1\x05"
        "a",
        3);
    b.NewKey = std::string(
        "2\x05"
        "b",
        3);
    TMemoryStream s;
    WriteRecordBlock(s, b);
    // The count stands in front of the entries but is known only after them, so BeginValueList
    // returns the place that EndValueList needs to store it. An empty list still takes its two
    // count bytes.
    int64_t at = BeginValueList(s);  // NEW
    WritePackageValue(s, 3, TVariant::FromInt(7), true);
    WriteAbsentValue(s, kAbsentListEntryType);
    EndValueList(s, at, 2);
    at = BeginValueList(s);  // OLD
    EndValueList(s, at, 0);
    at = BeginValueList(s);  // current row
    WritePackageValue(s, 1, TVariant::FromString("x"), true);
    EndValueList(s, at, 1);
    // A marker, not a real block: if skipping the lists ended one byte early or late, the peek
    // further down would not see 6.
    s.WriteString("\x06");  // the next block begins

    std::string expected = Bytes({2, 5, 0, 0, 0, 0xE8, 0x03, 0, 0, 'U', 5}) + kA + Bytes({7}) + Bytes({3, 0}) +
                           std::string(
                               "1\x05"
                               "a",
                               3) +
                           Bytes({3, 0}) +
                           std::string(
                               "2\x05"
                               "b",
                               3) +
                           Bytes({0, 0}) +                                   // third text, empty
                           Bytes({2, 0, 'I', 3, 7, 0, 0, 0, ' ', 3}) +       // NEW
                           Bytes({0, 0}) +                                   // OLD
                           Bytes({1, 0, 'C', 1, 1, 0, 0, 0, 'x'}) + "\x06";  // current row
    EXPECT_EQ(s.DataString(), expected);

    s.SetPosition(0);
    TRecordBlock r = ReadRecordBlock(s);
    EXPECT_EQ(r.RelationId, 5);
    EXPECT_EQ(r.SeqId, 1000);
    EXPECT_EQ(r.ReplType, 'U');
    EXPECT_EQ(r.Separator, '\x05');
    EXPECT_EQ(r.Stamp, kStampA);
    EXPECT_TRUE(r.Utf8());
    EXPECT_EQ(r.OldKey, b.OldKey);
    EXPECT_EQ(r.NewKey, b.NewKey);
    EXPECT_EQ(r.ThirdKey, "");
    // Remembers where the lists start, so that they can first be skipped as a whole and then read
    // entry by entry from the same place.
    int64_t lists = s.Position();
    SkipRecordValues(s, r);
    EXPECT_EQ(PeekBlockKind(s), 6);
    s.SetPosition(lists);
    ASSERT_EQ(ReadValueListCount(s), 2);
    EXPECT_TRUE(ReadPackageValue(s, true).Value == TVariant::FromInt(7));
    EXPECT_TRUE(ReadPackageValue(s, true).IsAbsent());
}

// Without kRecordUtf8 the key texts are stored as UTF-16LE, and their length counts 16-bit units,
// not bytes. "é|2" is four bytes in UTF-8 but three units here, hence the length 3 followed by six
// bytes. The reader has to turn it back into the same UTF-8 string.
TEST(PackageBlocks, Utf16RecordTexts) {
    TRecordBlock b;
    b.ReplType = 'I';
    b.Separator = '|';
    b.Flags = 0;              // texts in UTF-16LE
    b.NewKey = "\xC3\xA9|2";  // "é|2"
    TMemoryStream s;
    WriteRecordBlock(s, b);
    // Skips the 21-byte head; what remains is the empty old key, the new key and the empty third
    // text.
    EXPECT_EQ(s.DataString().substr(21), Bytes({0, 0, 3, 0, 0xE9, 0, '|', 0, '2', 0, 0, 0}));
    s.SetPosition(0);
    EXPECT_EQ(ReadRecordBlock(s).NewKey, b.NewKey);
}

// Four different blocks share one stream and are read back in the order written, so a reader that
// takes too few or too many bytes also breaks the ones after it. The id -13 is stored in two's
// complement as F3 FF FF FF, and an all-zero stamp must survive the round trip too.
TEST(PackageBlocks, AcknowledgeAndResendBlocksByteExact) {
    TMemoryStream s;
    WriteAck1Block(s, TAck1Block{10, kStampA, kStampB, 3});
    WriteAck2Block(s, TAck2Block{11, 12, kStampA, kStampB, TBcdStamp{}});
    WriteAck3Block(s, TAck3Block{-13, kStampB});
    WriteResendBlock(s, TResendBlock{14, 0, kStampA, kStampB});
    std::string zero9(9, '\0');
    std::string expected = Bytes({3, 10, 0, 0, 0}) + kA + kB + Bytes({3, 0, 0, 0}) +  // 27 bytes
                           Bytes({4, 11, 0, 0, 0, 12, 0, 0, 0}) + kA + kB + zero9 +   // 36 bytes
                           Bytes({5, 0xF3, 0xFF, 0xFF, 0xFF}) + kB +                  // 14 bytes
                           Bytes({6, 14, 0, 0, 0, 0, 0, 0, 0}) + kA + kB;             // 27 bytes
    EXPECT_EQ(s.DataString(), expected);
    EXPECT_EQ(s.Size(), 27 + 36 + 14 + 27);

    s.SetPosition(0);
    TAck1Block a1 = ReadAck1Block(s);
    EXPECT_EQ(a1.TransferId, 10);
    EXPECT_EQ(a1.StampRec, kStampA);
    EXPECT_EQ(a1.StampProc, kStampB);
    EXPECT_EQ(a1.ItemCount, 3);
    TAck2Block a2 = ReadAck2Block(s);
    EXPECT_EQ(a2.TransferId, 11);
    EXPECT_EQ(a2.TransferIdAck, 12);
    EXPECT_EQ(a2.StampSent, kStampA);
    EXPECT_EQ(a2.StampRec, kStampB);
    EXPECT_EQ(a2.StampProc, TBcdStamp{});
    TAck3Block a3 = ReadAck3Block(s);
    EXPECT_EQ(a3.TransferId, -13);
    EXPECT_EQ(a3.StampSent, kStampB);
    TResendBlock r = ReadResendBlock(s);
    EXPECT_EQ(r.TransferId, 14);
    EXPECT_EQ(r.TransferIdAck, 0);
    EXPECT_EQ(r.StampRec, kStampA);
    EXPECT_EQ(r.StampProc, kStampB);
    EXPECT_EQ(PeekBlockKind(s), -1);
}

// Builds a conflict record by hand. After the head, each field is source name, source value,
// target name, target value, in that order, and the 2 passed to the head must match the number of
// such groups. The values cover text outside ASCII, NULL, a negative number and an absent value,
// which must stay distinct from NULL.
std::string SampleConflict() {
    TMemoryStream c;
    WriteConflictHead(c, 2, kStampA, 9, 2, "TARGET_TABLE");
    WriteConflictName(c, "SRC_A");
    WritePackageValue(c, 1, TVariant::FromString("\xC3\xBC"), true);
    WriteConflictName(c, "TGT_A");
    WritePackageValue(c, 1, TVariant::Null(), true);
    WriteConflictName(c, "SRC_B");
    WritePackageValue(c, 25, TVariant::FromInt(-1), true);
    WriteConflictName(c, "TGT_B");
    WriteAbsentValue(c);
    return c.DataString();
}

// An item is a flag byte and a 4-byte sequence id, 5 bytes in all, plus a text and a conflict
// record only when their flags are set. Flag 1 marks failure, 2 a text and 4 a conflict, so the
// third item starts with 7 and the second, with nothing to add, with 1.
TEST(PackageBlocks, ResultItemsAndConflictRecords) {
    std::string conflict = SampleConflict();
    std::string head = Bytes({2}) + kA + Bytes({9, 0, 0, 0, 2, 0}) + Bytes({12}) + "TARGET_TABLE";
    EXPECT_EQ(conflict.substr(0, head.size()), head);

    TMemoryStream s;
    WriteResultItem(s, false, 100, "", "");
    WriteResultItem(s, true, 101, "", "");
    // The text length counts UTF-8 bytes: 14 for "Key violation " and 2 for the umlaut give the 16
    // expected below.
    WriteResultItem(s, true, 102, "Key violation \xC3\xA4", conflict);
    EXPECT_EQ(s.DataString().substr(0, 10), Bytes({0, 100, 0, 0, 0, 1, 101, 0, 0, 0}));
    EXPECT_EQ(s.DataString().substr(10, 7), Bytes({7, 102, 0, 0, 0, 16, 0}));
    // Marks the end of the items, so the peek for 5 proves that the last one was consumed together
    // with its conflict record.
    s.WriteString("\x05");

    s.SetPosition(0);
    TResultItem i0 = ReadResultItem(s);
    EXPECT_EQ(i0.Flags, 0);
    EXPECT_EQ(i0.SeqId, 100);
    TResultItem i1 = ReadResultItem(s);
    EXPECT_EQ(i1.Flags, kItemFailed);
    EXPECT_TRUE(i1.Failed());
    TResultItem i2 = ReadResultItem(s);
    EXPECT_EQ(i2.Flags, kItemFailed | kItemHasText | kItemHasConflict);
    EXPECT_EQ(i2.SeqId, 102);
    EXPECT_EQ(i2.Text, "Key violation \xC3\xA4");
    EXPECT_EQ(i2.Conflict, conflict);
    EXPECT_EQ(PeekBlockKind(s), 5);

    TMemoryStream c(conflict);
    // Measuring must put the position back, because ReadConflictRecord starts from the same place
    // right after it.
    EXPECT_EQ(ConflictRecordSize(c), static_cast<int64_t>(conflict.size()));
    EXPECT_EQ(c.Position(), 0);
    TConflictRecord r = ReadConflictRecord(c);
    EXPECT_EQ(r.Kind, 2);
    EXPECT_EQ(r.Stamp, kStampA);
    EXPECT_EQ(r.DBId, 9);
    EXPECT_EQ(r.TableName, "TARGET_TABLE");
    ASSERT_EQ(r.Fields.size(), 2u);
    EXPECT_EQ(r.Fields[0].SourceName, "SRC_A");
    EXPECT_TRUE(r.Fields[0].SourceValue.Value == TVariant::FromString("\xC3\xBC"));
    EXPECT_EQ(r.Fields[0].TargetName, "TGT_A");
    EXPECT_TRUE(r.Fields[0].TargetValue.IsNull());
    EXPECT_TRUE(r.Fields[1].SourceValue.Value == TVariant::FromInt(-1));
    EXPECT_TRUE(r.Fields[1].TargetValue.IsAbsent());
    EXPECT_EQ(c.Position(), c.Size());
}

// Each case starts from valid bytes and breaks one thing, so the error can be traced to that spot.
// Announced counts and lengths beyond the data matter most: the reader must end in "Bad package"
// when the stream runs out, not return a partly filled block.
TEST(PackageBlocks, MalformedBlocksAreABadPackage) {
    TRelationBlock rel;
    rel.RelationId = 1;
    rel.Name = "R";
    rel.Fields = {{1, "ID"}, {2, "F"}};
    TMemoryStream rs;
    WriteRelationBlock(rs, rel);
    std::string relation = rs.DataString();
    std::string badType = relation;
    // The second field starts after the 37-byte head and one 31-byte field, at offset 68, and its
    // first byte is the type.
    badType[37 + 31] = 4;  // FIELDTYPE of the second field
    std::string manyFields = relation;
    // Offset 35 is the low byte of the field count, after 1 byte of kind, 4 of id and 30 of name.
    manyFields[35] = '\xFF';  // 255 fields announced, 2 there

    TRecordBlock rec;
    rec.Flags = kRecordUtf8;
    rec.OldKey = "1";
    TMemoryStream cs;
    WriteRecordBlock(cs, rec);
    std::string record = cs.DataString();
    // Offset 21 is the first byte after the fixed head, where the old key's length starts. With
    // both of its bytes set to 0xFF the length reads as 65535, while only 5 bytes follow: the key
    // "1" and two empty lengths.
    std::string longKey = record;
    longKey[21] = '\xFF';  // old key length 0x00FF + 1 byte present
    longKey[22] = '\xFF';

    std::string conflict = SampleConflict();
    std::string conflictKind4 = conflict;
    conflictKind4[0] = 4;
    std::string conflictCut = conflict.substr(0, conflict.size() - 3);
    std::string conflictCount = conflict;
    // The low byte of the field count, after 1 byte of kind, 9 of stamp and 4 of database id.
    conflictCount[14] = 3;  // three fields announced, two there

    // The item count is signed, so four 0xFF bytes read as -1. The block has its full 27 bytes,
    // and only the value is wrong.
    std::string ack1 = Bytes({3, 1, 0, 0, 0}) + std::string(18, '\0') + Bytes({0xFF, 0xFF, 0xFF, 0xFF});

    using Reader = std::function<void(TStream&)>;
    const Reader relationR = [](TStream& s) { ReadRelationBlock(s); };
    const Reader recordR = [](TStream& s) { ReadRecordBlock(s); };
    const Reader conflictR = [](TStream& s) { ReadConflictRecord(s); };
    const Reader itemR = [](TStream& s) { ReadResultItem(s); };
    struct Case {
        const char* what;
        std::string bytes;
        Reader read;
    };
    // The cuts fall at different places: 50 bytes end inside the first relation field, 20 bytes
    // leave the record head without its flags. A record given to the relation reader must fail
    // too, since its kind byte is 2.
    const Case cases[] = {
        {"relation field type 4", badType, relationR},
        {"relation field count past the end", manyFields, relationR},
        {"relation block cut", relation.substr(0, 50), relationR},
        {"record read as a relation", record, relationR},
        {"record head cut", record.substr(0, 20), recordR},
        {"forged over-long key length", longKey, recordR},
        {"value list count past the end", Bytes({5, 0, ' ', 0}), [](TStream& s) { SkipValueList(s, true); }},
        {"negative item count", ack1, [](TStream& s) { ReadAck1Block(s); }},
        {"ack2 cut", Bytes({4, 1, 0, 0, 0, 2, 0, 0, 0}) + kA, [](TStream& s) { ReadAck2Block(s); }},
        {"ack3 cut", Bytes({5, 1, 0}), [](TStream& s) { ReadAck3Block(s); }},
        {"resend cut", Bytes({6}), [](TStream& s) { ReadResendBlock(s); }},
        {"result item text past the end", Bytes({2, 1, 0, 0, 0, 9, 0, 'a'}), itemR},
        {"conflict kind 4", conflictKind4, conflictR},
        {"conflict record cut", conflictCut, [](TStream& s) { ConflictRecordSize(s); }},
        {"conflict field count past the end", conflictCount, conflictR},
        {"item with a cut conflict", Bytes({4, 1, 0, 0, 0}) + conflictCut, itemR},
    };
    for (const Case& c : cases) {
        TMemoryStream s(c.bytes);
        ExpectBadPackage([&] { c.read(s); }, c.what);
    }
}

}  // namespace
}  // namespace mirro
