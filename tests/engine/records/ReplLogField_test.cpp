/*
 * Checks how log values are typed, lettered and read back from their package form. OneValue and
 * Put write values into a TReplOffRecordBuffer, a stream with one offset per field position, and
 * TReplLogField_Offline reads the value at the offset of its position. TReplLogRecord_Offline
 * keeps separate buffers for new, old and row values and hands out accessors by field position. An
 * accessor is given a pointer to its buffer, so the tests keep the buffer alive as long as the
 * accessor is in use.
 */
#include "engine/records/ReplLogField.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <ibase.h>

#include "base/Format.h"
#include "base/Streams.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageValues.h"
#include "engine/records/ReplLogRecord.h"
#include "tests/base/CommaLocale.h"
#include "tests/engine/records/RecordTestUtil.h"

namespace mirro {
namespace {

TEST(ReplLogField, ColumnTypeCodes) {
    struct Case {
        int sqlType, scale, subType;
        uint8_t code;
    };
    // A whole number keeps an integer code, 2, 3 or 25 by width. With decimals it becomes 8 down
    // to scale -4 and 6 below that, so SQL_LONG gives 8 at -2 and 6 at -5. A blob gives 16 for
    // subtype 1 and 15 for the other subtypes here; a boolean gives 0.
    const Case cases[] = {
        {SQL_VARYING, 0, 0, 1}, {SQL_TEXT, 0, 0, 1},       {SQL_DOUBLE, 0, 0, 6},     {SQL_FLOAT, 0, 0, 6},
        {SQL_LONG, 0, 0, 3},    {SQL_LONG, -2, 0, 8},      {SQL_LONG, -5, 0, 6},      {SQL_SHORT, 0, 0, 2},
        {SQL_SHORT, -1, 0, 8},  {SQL_SHORT, -4, 0, 8},     {SQL_INT64, 0, 0, 25},     {SQL_INT64, -4, 0, 8},
        {SQL_INT64, -6, 0, 6},  {SQL_TIMESTAMP, 0, 0, 11}, {SQL_TYPE_TIME, 0, 0, 10}, {SQL_TYPE_DATE, 0, 0, 9},
        {SQL_BLOB, 0, 1, 16},   {SQL_BLOB, 0, 0, 15},      {SQL_BLOB, 0, 2, 15},      {SQL_BOOLEAN, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SQLTypeFieldCode(c.sqlType, c.scale, c.subType), c.code)
            << Format("type {} scale {} subtype {}", c.sqlType, c.scale, c.subType);
}

// An accessor with a fixed type, null flag and value.
class FixedField : public TReplLogField {
public:
    FixedField(uint8_t type, bool null, TVariant value = TVariant::FromDouble(0))
        : type_(type), null_(null), value_(std::move(value)) {}
    uint8_t GetDataType() const override { return type_; }
    std::string GetAsString() const override { return value_.AsString(); }
    TVariant GetAsVariant() const override { return value_; }
    int64_t GetAsInt64() const override { return 0; }
    double GetAsFloat() const override { return 0; }
    int32_t GetAsInteger() const override { return 0; }
    TDateTime GetAsDateTime() const override { return 0; }
    bool GetIsNull() const override { return null_; }

private:
    uint8_t type_;
    bool null_;
    TVariant value_;
};

TEST(ReplLogField, DataLetters) {
    struct Case {
        uint8_t type;
        bool null;
        char letter;
    };
    // Null wins over the type: a null integer gives N, not I. Types 8 and 25 go as text although
    // they are numbers, and so does type 0.
    const Case cases[] = {{3, true, 'N'},   {1, false, 'S'},  {2, false, 'I'},  {3, false, 'I'},  {8, false, 'S'},
                          {6, false, 'D'},  {9, false, 'T'},  {10, false, 'T'}, {11, false, 'T'}, {15, false, 'B'},
                          {16, false, 'M'}, {25, false, 'S'}, {0, false, 'S'}};
    for (const Case& c : cases) {
        FixedField f(c.type, c.null);
        EXPECT_EQ(LogFieldDataLetter(f), c.letter) << int(c.type) << (c.null ? " null" : "");
        EXPECT_EQ(f.IsBlob(), c.type == 15 || c.type == 16);
    }
    // An exact decimal of a float field that no double holds goes as its
    // text, others as a double; a text holding a zero byte as its bytes.
    const int64_t min = std::numeric_limits<int64_t>::min();
    // The value is -9223372036.854775808, with 19 digits, while a double is sure to keep only 15.
    EXPECT_EQ(LogFieldDataLetter(FixedField(6, false, TVariant::FromDecimal({min, 9}))), 'S');
    EXPECT_EQ(LogFieldDataLetter(FixedField(6, false, TVariant::FromString("9223372036.854775807"))), 'S');
    // -0.000000001 has the same scale but a single digit, so the scale alone does not force text.
    EXPECT_EQ(LogFieldDataLetter(FixedField(6, false, TVariant::FromDecimal({-1, 9}))), 'D');
    EXPECT_EQ(LogFieldDataLetter(FixedField(6, false, TVariant::FromDouble(0.1))), 'D');
    EXPECT_EQ(LogFieldDataLetter(FixedField(1, false, TVariant::FromString(std::string("x\0y", 3)))), 'B');
    EXPECT_EQ(LogFieldDataLetter(FixedField(1, false, TVariant::FromString("xy"))), 'S');
}

// Every value test runs under a comma-decimal locale.
class OfflineFieldTest : public ::testing::Test {
protected:
    // The locale is set once for the suite and put back after its last test, as it would otherwise
    // stay on for tests that follow in the same process. Texts such as 1234.5 below must keep
    // their point under it.
    static void SetUpTestSuite() { test::UseCommaLocale(); }
    static void TearDownTestSuite() { test::RestoreClassicLocale(); }
};

// A buffer holding one value at position 1 (position 0 has none).
TReplOffRecordBuffer OneValue(uint8_t fieldType, const TVariant& value, bool utf8) {
    TReplOffRecordBuffer buffer;
    buffer.Reset(2);
    buffer.Utf8 = utf8;
    buffer.Stream->WriteString("xyz");  // values need not start at 0
    buffer.Offsets[1] = 3;
    WritePackageValue(*buffer.Stream, fieldType, value, utf8);
    return buffer;
}

// The fraction is counted in tenths of a millisecond, so 123 ms go in as 1230.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
    return EncodeDateTime(TDateParts{y, mo, d}, TTimeParts{h, mi, s, ms * 10});
}

TEST_F(OfflineFieldTest, ValuesReadBackThroughTheAccessor) {
    struct Case {
        const char* what;
        uint8_t type;
        TVariant written;
        bool utf8;
        TVariant read;
        std::string text;
    };
    const std::string greek = "\xCE\xB1\xCE\xB2";
    // 9223372036854775801 lies far above 2^53, so a way through a double would change it.
    const int64_t big = std::numeric_limits<int64_t>::max() - 6;
    // What is read differs from what was written for type 8 alone: {12345, 1} comes back as the
    // text 1234.5, while a scaled value of type 6 comes back as a decimal with its digits and
    // scale. An empty text means that the text is not checked, except for null, where it must be
    // empty.
    const Case cases[] = {
        {"utf-8 text", 1, TVariant::FromString(greek), true, TVariant::FromString(greek), greek},
        {"utf-16le text", 1, TVariant::FromString(greek), false, TVariant::FromString(greek), greek},
        {"memo", 16, TVariant::FromString("a\r\nb"), false, TVariant::FromString("a\r\nb"), "a\r\nb"},
        {"small integer", 2, TVariant::FromInt(-32768), true, TVariant::FromInt(-32768), "-32768"},
        {"integer", 3, TVariant::FromInt(2147483647), true, TVariant::FromInt(2147483647), "2147483647"},
        {"64-bit integer", 25, TVariant::FromInt(big), true, TVariant::FromInt(big), std::to_string(big)},
        {"bcd", 8, TVariant::FromDecimal({12345, 1}), true, TVariant::FromString("1234.5"), "1234.5"},
        {"scaled float stays exact", 6, TVariant::FromDecimal({-123456789012345678LL, 6}), true,
         TVariant::FromDecimal({-123456789012345678LL, 6}), "-123456789012.345678"},
        {"scaled float of 19 digits", 6, TVariant::FromDecimal({std::numeric_limits<int64_t>::min(), 9}), true,
         TVariant::FromDecimal({std::numeric_limits<int64_t>::min(), 9}), "-9223372036.854775808"},
        {"double", 6, TVariant::FromDouble(0.1), true, TVariant::FromDouble(0.1), "0.1"},
        {"date", 9, TVariant::FromDateTime(At(1850, 3, 15, 0, 0, 0, 0), TDateKind::Date), true,
         TVariant::FromDateTime(At(1850, 3, 15, 0, 0, 0, 0), TDateKind::Date), ""},
        {"date and time", 11, TVariant::FromDateTime(At(2004, 5, 28, 13, 45, 7, 123)), true,
         TVariant::FromDateTime(At(2004, 5, 28, 13, 45, 7, 123)), ""},
        {"blob", 15, TVariant::FromString(std::string("a\0b\xFF", 4)), true,
         TVariant::FromString(std::string("a\0b\xFF", 4)), std::string("a\0b\xFF", 4)},
        {"null", 3, TVariant(), true, TVariant(), ""},
    };
    for (const Case& c : cases) {
        TReplOffRecordBuffer buffer = OneValue(c.type, c.written, c.utf8);
        TReplLogField_Offline field(&buffer, 1);
        EXPECT_EQ(field.GetDataType(), c.type) << c.what;
        EXPECT_EQ(field.GetIsNull(), c.written.IsNull()) << c.what;
        EXPECT_EQ(field.GetAsVariant(), c.read) << c.what;
        if (!c.text.empty() || c.written.IsNull()) {
            EXPECT_EQ(field.GetAsString(), c.text) << c.what;
        }
        // The accessor reads at the value's offset whatever the position.
        buffer.Stream->SetPosition(0);
        EXPECT_EQ(field.GetAsVariant(), c.read) << c.what << " again";
    }
}

TEST_F(OfflineFieldTest, ConvertedReads) {
    const int64_t big = std::numeric_limits<int64_t>::min() + 1;
    TReplOffRecordBuffer large = OneValue(25, TVariant::FromInt(big), true);
    // -9223372036854775807 has no exact double, so this would fail if the read passed through one.
    EXPECT_EQ(TReplLogField_Offline(&large, 1).GetAsInt64(), big);

    TReplOffRecordBuffer bcd = OneValue(8, TVariant::FromDecimal({-505, 2}), true);
    TReplLogField_Offline bcdField(&bcd, 1);
    EXPECT_DOUBLE_EQ(bcdField.GetAsFloat(), -5.05);
    EXPECT_EQ(bcdField.GetAsString(), "-5.05");

    TReplOffRecordBuffer stamp = OneValue(11, TVariant::FromDateTime(At(2004, 5, 28, 13, 45, 7, 123)), true);
    EXPECT_DOUBLE_EQ(TReplLogField_Offline(&stamp, 1).GetAsDateTime(), At(2004, 5, 28, 13, 45, 7, 123));

    TReplOffRecordBuffer integer = OneValue(3, TVariant::FromInt(-7), true);
    EXPECT_EQ(TReplLogField_Offline(&integer, 1).GetAsInteger(), -7);
    EXPECT_EQ(TReplLogField_Offline(&integer, 1).GetAsInt64(), -7);
}

TEST_F(OfflineFieldTest, NoValue) {
    TReplOffRecordBuffer buffer = OneValue(3, TVariant::FromInt(1), true);
    TReplOffRecordBuffer empty;
    // The buffer has positions 0 and 1 and a value at 1 alone, so 0 has no offset, 2 is past the
    // end and -1 before the start. Then come a buffer that was never Reset and no buffer at all.
    // Each reads as null, with type 0 and empty or zero results instead of an error.
    const TReplLogField_Offline cases[] = {TReplLogField_Offline(&buffer, 0), TReplLogField_Offline(&buffer, 2),
                                           TReplLogField_Offline(&buffer, -1), TReplLogField_Offline(&empty, 0),
                                           TReplLogField_Offline(nullptr, 0)};
    for (const TReplLogField_Offline& field : cases) {
        EXPECT_EQ(field.GetDataType(), 0);
        EXPECT_TRUE(field.GetIsNull());
        EXPECT_TRUE(field.GetAsVariant().IsNull());
        EXPECT_EQ(field.GetAsString(), "");
        EXPECT_EQ(field.GetAsInt64(), 0);
    }
}

TEST_F(OfflineFieldTest, TruncatedValueIsABadPackage) {
    TReplOffRecordBuffer buffer = OneValue(1, TVariant::FromString("abcdef"), true);
    // Cutting the last byte leaves the start of the value whole, so the type is still known; the
    // error comes only when the value itself is read.
    buffer.Stream->SetSize(buffer.Stream->Size() - 1);
    TReplLogField_Offline field(&buffer, 1);
    EXPECT_EQ(field.GetDataType(), 1);
    try {
        field.GetAsVariant();
        FAIL() << "no error";
    } catch (const EMirrovanError& e) {
        EXPECT_STREQ(e.what(), "Bad package");
        EXPECT_EQ(e.Code(), 1);
    }
}

// ---------------------------------------------------------------- offline record

class OfflineRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache must hold the relation before Load reads it. By position, 0 is the key ID, 1
        // and 2 are A and B of type 2, and 3 is C of type 3.
        test::PutRelationDefs(m.Cache, "RD_1_1_7_", "ITEMS",
                              {{1, 1, 0, "ID", "ID"}, {2, 2, 0, "A", "A"}, {3, 2, 0, "B", "B"}, {4, 3, 0, "C", "C"}});
        rec = std::make_unique<TReplLogRecord_Offline>(m);
        rec->CacheKey = "RD_1_1_7_";
        rec->FieldDefs.Load(rec->CacheKey, m.Cache, 3);
    }
    // Puts a value at position n of a buffer.
    static void Put(TReplOffRecordBuffer& buffer, int n, char letter, uint8_t type, const TVariant& v = {}) {
        // Only the first Put resets the buffer, to one place for each of the four fields, so that
        // later ones add to what is there.
        if (!buffer.HasStream()) buffer.Reset(4);
        buffer.Offsets[static_cast<size_t>(n)] = static_cast<int32_t>(buffer.Stream->Position());
        // Only kValueAbsent matters as a letter; otherwise the type and the value decide what is
        // written, so N relies on the null variant that v is by default.
        if (letter == kValueAbsent)
            WriteAbsentValue(*buffer.Stream, type);
        else
            WritePackageValue(*buffer.Stream, type, v, true);
    }
    TMirrovan m;
    std::unique_ptr<TReplLogRecord_Offline> rec;
};

TEST_F(OfflineRecordTest, LogFieldsByMode) {
    EXPECT_TRUE(rec->NoFieldData());
    EXPECT_EQ(rec->GetLogField('N', 1), nullptr);
    Put(rec->NewValues, 1, kValueAbsent, 3);  // a field without a logged value
    Put(rec->NewValues, 2, 'I', 3, TVariant::FromInt(5));
    Put(rec->OldValues, 1, 'N', 3);  // a logged null
    Put(rec->OldValues, 2, 'C', 1, TVariant::FromString("old"));
    EXPECT_FALSE(rec->NoFieldData());

    // An absent value gives no accessor at all, while the logged null at the same position of the
    // old values gives one that answers null. This keeps "not logged" apart from "logged as null".
    EXPECT_EQ(rec->GetLogField('N', 1), nullptr);
    EXPECT_EQ(rec->GetLogField('N', 0), nullptr);
    TReplLogField* a = rec->GetLogField('O', 1);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->GetIsNull());
    EXPECT_EQ(LogFieldDataLetter(*a), 'N');
    TReplLogField* b = rec->GetLogField('O', 2);
    // A pointer kept from an earlier O call now reads the later field, so take what is needed from
    // one field before asking for the next.
    EXPECT_EQ(b, a);  // the same accessor, bound to the second field
    EXPECT_EQ(b->GetAsString(), "old");
    TReplLogField* n = rec->GetLogField('N', 2);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetAsInteger(), 5);
}

TEST_F(OfflineRecordTest, LoadPackageRecordAndCurrentRow) {
    TPackageHeader header;
    header.SchemaId = 1;
    header.GroupId = 1;
    TRecordBlock block;
    block.RelationId = 7;
    block.SeqId = 99;
    block.ReplType = 'U';
    block.Separator = '|';
    // The stamp has two decimal digits a byte: 0x20 and 0x04 make 2004, and the last two bytes,
    // 0123, make 123 ms, as the Stamp check below shows.
    block.Stamp = {0x20, 0x04, 0x05, 0x28, 0x13, 0x45, 0x07, 0x01, 0x23};
    rec->LoadPackageRecord(header, block);
    EXPECT_TRUE(rec->NoRecordData());
    EXPECT_EQ(rec->FieldCount(), 4);
    EXPECT_FALSE(rec->HasField(0));

    Put(rec->RecordValues, 0, 'I', 3, TVariant::FromInt(1));
    Put(rec->RecordValues, 3, 'C', 1, TVariant::FromString("c"));
    // The row values are in place before the load, as in ReadBackRecord, which fills the buffers
    // first and calls LoadPackageRecord last.
    rec->LoadPackageRecord(header, block);
    EXPECT_FALSE(rec->NoRecordData());
    EXPECT_EQ(rec->SeqId, 99);
    EXPECT_EQ(rec->RelationId, 7);
    EXPECT_EQ(rec->SchemaId, 1);
    EXPECT_EQ(rec->ReplType, 'U');
    EXPECT_EQ(rec->Separator, '|');
    EXPECT_DOUBLE_EQ(rec->Stamp, At(2004, 5, 28, 13, 45, 7, 123));
    EXPECT_TRUE(rec->HasField(0));
    EXPECT_FALSE(rec->HasField(1));
    EXPECT_TRUE(rec->HasField(3));
    EXPECT_EQ(rec->GetRecordField(3).GetAsString(), "c");
    try {
        // Position 2 has no value, and the record raises an error instead of returning a null
        // field. The message takes the names from the definitions, B being the field at position
        // 2.
        rec->GetRecordField(2);
        FAIL() << "no error";
    } catch (const EMirrovanError& e) {
        EXPECT_STREQ(e.what(), "Field \"B\" not found in source relation \"ITEMS\"");
        EXPECT_EQ(e.Code(), 1);
    }
}

}  // namespace
}  // namespace mirro
