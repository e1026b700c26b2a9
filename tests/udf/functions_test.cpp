// The entry points and helpers of mirro_udf, called directly with fake blobs:
// storage forms, segmenting, comparison, concatenation, memo lines, bit
// operations, timestamps and failing reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/udf/FakeBlob.h"
#include "udf/MirroUdf.h"

namespace mirro::udf::test {
namespace {

// Results declared free_it; outside the server ib_util_malloc is malloc.
template <typename T>
struct FreeIt {
    // Memory from malloc has to go back through free; unique_ptr's default, delete, would be
    // undefined behaviour here.
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Result = std::unique_ptr<T, FreeIt<T>>;

// Takes ownership, so the buffer is freed when the call ends, and copies the text up to the first
// zero byte. A null result is recorded as a failure and then read as empty, so the test carries on
// without dereferencing it.
std::string Text(Result<char> r) {
    EXPECT_NE(r, nullptr);
    return r ? std::string(r.get()) : std::string();
}

int64_t Order(const ISC_TIMESTAMP& ts) {
    // One number in units of 1/10000 second, so that two timestamps compare with a plain <=. A day
    // has 86400 * 10000 = 864000000 units; the cast comes first because day 51544 times that does
    // not fit in 32 bits.
    return static_cast<int64_t>(ts.timestamp_date) * 864000000 + ts.timestamp_time;
}

// ---- storage forms ----

struct IntegerCase {
    ISC_LONG value;
    Bytes form;
};

TEST(UdfStorageForm, IntegersLoseTrailingZeroBytesAndReadBack) {
    // The forms hold the value's bytes, lowest first, with zeros cut from the end: 256 is 00 01 00
    // 00 and keeps 00 01. Zeros before a set byte stay, as 0x01000000 shows, and the value 0 keeps
    // one byte.
    const IntegerCase cases[] = {
        {0, {0x00}},
        {256, {0x00, 0x01}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {1, {0x01}},
        {0x01000000, {0x00, 0x00, 0x00, 0x01}},
        {INT32_MIN, {0x00, 0x00, 0x00, 0x80}},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.value);
        FakeBlob out;
        Integer_To_Blob(&c.value, out.Callback());
        EXPECT_EQ(out.Written(), c.form);
        // Read back from the expected form, not from what was just written, so each direction is
        // checked on its own.
        FakeBlob in(c.form);
        EXPECT_EQ(Blob_To_Integer(in.Callback()), c.value);
    }
}

TEST(UdfStorageForm, DoublesLoseTrailingZeroBytesAndReadBack) {
    struct Case {
        double value;
        size_t formLength;
    };
    // With the lowest byte first, sign and exponent come last, so 1.0 and even -0.0 keep all eight
    // bytes. 1e-310 is subnormal: its top two bytes are zero and six remain.
    const Case cases[] = {{0.0, 1}, {1.0, 8}, {-2.25, 8}, {-0.0, 8}, {1e-310, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FakeBlob out;
        Double_To_Blob(&c.value, out.Callback());
        Bytes form = out.Written();
        // Fatal on a mismatch, because the memcmp below reads form.size() bytes from an eight-byte
        // double.
        ASSERT_EQ(form.size(), c.formLength);
        EXPECT_EQ(std::memcmp(form.data(), &c.value, form.size()), 0);
        FakeBlob in(form);
        double back = Blob_To_Double(in.Callback());
        // Compared as bytes because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0);
    }
    FakeBlob zero;
    double d = 0.0;
    Double_To_Blob(&d, zero.Callback());
    EXPECT_EQ(zero.Written(), Bytes{0x00});
}

TEST(UdfStorageForm, TimestampsLoseTrailingZeroBytesAndReadBack) {
    struct Case {
        ISC_TIMESTAMP value;
        Bytes form;
    };
    // The four date bytes come first, then the four of the time. 51544 is 0xC958, stored as 58 C9;
    // with time 0 everything behind it is cut. Time 10000 (0x2710) ends in 10 27, so the date's
    // two zero bytes now lie in the middle and stay.
    const Case cases[] = {
        {{51544, 0}, {0x58, 0xC9}},                              // 2000-01-01 00:00
        {{0, 0}, {0x00}},                                        // 1858-11-17 00:00
        {{51544, 10000}, {0x58, 0xC9, 0x00, 0x00, 0x10, 0x27}},  // 00:00:01
        {{-1, 863999999}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0x7F, 0x33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.timestamp_date);
        FakeBlob out;
        TimeStamp_To_Blob(&c.value, out.Callback());
        EXPECT_EQ(out.Written(), c.form);
        FakeBlob in(c.form);
        Result<ISC_TIMESTAMP> back(Blob_To_TimeStamp(in.Callback()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->timestamp_date, c.value.timestamp_date);
        EXPECT_EQ(back->timestamp_time, c.value.timestamp_time);
    }
}

TEST(UdfStorageForm, StringsKeepTheirTerminatingZero) {
    const std::string cases[] = {"", "a", "ab\x01\xff", std::string(1000, 'x')};
    for (const std::string& s : cases) {
        SCOPED_TRACE(s.size());
        FakeBlob out;
        String_To_Blob(s.c_str(), out.Callback());
        Bytes form = ToBytes(s);
        // Unlike the numbers, a string keeps its final zero: "" is stored as one 00 byte and "a"
        // as two bytes.
        form.push_back(0);
        EXPECT_EQ(out.Written(), form);
        FakeBlob in(form);
        EXPECT_EQ(Text(Result<char>(Blob_To_String(in.Callback()))), s);
    }
}

TEST(UdfStorageForm, BlobToStringTerminatesBlobsWithoutZeroAndReadsNullAsEmpty) {
    // The blob holds three bytes and no terminator, so the function has to supply one.
    FakeBlob raw("xyz");
    EXPECT_EQ(Text(Result<char>(Blob_To_String(raw.Callback()))), "xyz");
    FakeBlob empty;
    EXPECT_EQ(Text(Result<char>(Blob_To_String(empty.Callback()))), "");
    FakeBlob null(FakeBlob::Null);
    // A NULL blob's length is not looked at.
    null.Record().blob_total_length = 12345;
    EXPECT_EQ(Text(Result<char>(Blob_To_String(null.Callback()))), "");
}

TEST(UdfStorageForm, NullValuePointersWriteNothing) {
    FakeBlob a, b, c, d;
    Integer_To_Blob(nullptr, a.Callback());
    Double_To_Blob(nullptr, b.Callback());
    TimeStamp_To_Blob(nullptr, c.Callback());
    String_To_Blob(nullptr, d.Callback());
    // Checked through SegmentSizes because an empty segment would show there as a length of 0,
    // while Written() would look the same with or without it.
    for (FakeBlob* f : {&a, &b, &c, &d}) EXPECT_TRUE(f->SegmentSizes().empty());
}

TEST(UdfStorageForm, EmptyAndNullBlobsReadAsZero) {
    FakeBlob empty;
    FakeBlob null(FakeBlob::Null);
    EXPECT_EQ(Blob_To_Integer(empty.Callback()), 0);
    EXPECT_EQ(Blob_To_Integer(null.Callback()), 0);
    EXPECT_EQ(Blob_To_Double(null.Callback()), 0.0);
    // A NULL blob still yields an allocated record, day 0 and time 0, rather than a null pointer.
    Result<ISC_TIMESTAMP> ts(Blob_To_TimeStamp(null.Callback()));
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(Order(*ts), 0);
}

// ---- reading and writing ----

TEST(UdfSegments, WritesAreCutInto127ByteSegments) {
    Bytes content(300);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i);
    // The input is a single 300-byte segment, so the cuts seen in out come from the writing side:
    // 127 + 127 + 46 = 300.
    FakeBlob source(content, 300);
    FakeBlob null(FakeBlob::Null);
    FakeBlob out;
    Concat_Blobs(source.Callback(), null.Callback(), out.Callback());
    EXPECT_EQ(out.SegmentSizes(), (std::vector<size_t>{127, 127, 46}));
    EXPECT_EQ(out.Written(), content);

    FakeBlob text;
    // 299 characters and the terminating zero make 300 bytes again.
    String_To_Blob(std::string(299, 'q').c_str(), text.Callback());
    EXPECT_EQ(text.SegmentSizes(), (std::vector<size_t>{127, 127, 46}));

    FakeBlob exact;
    // 254 is exactly 2 * 127, so no empty segment may follow the second one; length 0 writes no
    // segment at all.
    buff_to_blob(content.data(), 254, exact.Callback());
    EXPECT_EQ(exact.SegmentSizes(), (std::vector<size_t>{127, 127}));
    FakeBlob none;
    buff_to_blob(content.data(), 0, none.Callback());
    EXPECT_TRUE(none.SegmentSizes().empty());
}

TEST(UdfSegments, ReadsCrossSegmentBoundariesAndStopAtTheGivenSize) {
    // Segments longer than the requests (fragments) and shorter ones.
    FakeBlob blob(std::vector<Bytes>{{1, 2, 3, 4, 5}, {6}, {7, 8, 9}});
    // The 0xEE filling shows that the function itself zeroes the rest: the blob has nine bytes,
    // and the last three places must turn from EE to 00.
    Bytes buffer(12, 0xEE);
    blob_to_buff2(blob.Callback(), buffer.data(), 12);
    EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));

    // The first segment holds four bytes but only three are wanted, so the read ends inside a
    // segment.
    FakeBlob partial("abcdef", 4);
    Bytes three(3, 0xEE);
    blob_to_buff2(partial.Callback(), three.data(), 3);
    EXPECT_EQ(three, ToBytes("abc"));

    FakeBlob noSegments("abc");
    // The content is still there, but a longest segment of 0 must keep the reader from asking for
    // it: the buffer is zeroed and GetCalls stays 0.
    noSegments.Record().blob_max_segment = 0;
    Bytes zeros(3, 0xEE);
    blob_to_buff2(noSegments.Callback(), zeros.data(), 3);
    EXPECT_EQ(zeros, Bytes(3, 0));
    EXPECT_EQ(noSegments.GetCalls(), 0);
}

TEST(UdfSegments, LongestSegmentBeyondSixteenBitsStillReadsEverything) {
    // 65536 as a 16-bit count would be 0: requests must stay within 65535.
    Bytes content(65536 + 10);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
    FakeBlob blob(content, content.size());
    // The content is one segment of 65546 bytes. The recorded maximum is set to 65536 because its
    // low sixteen bits are all zero, so a request cut down to sixteen bits would ask for nothing.
    blob.Record().blob_max_segment = 65536;
    std::unique_ptr<unsigned char, FreeIt<unsigned char>> all(blob_to_buff(blob.Callback()));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(Bytes(all.get(), all.get() + content.size()), content);
}

TEST(UdfSegments, TrimKeepsAtLeastOneByte) {
    struct Case {
        Bytes bytes;
        unsigned int trimmed;
    };
    // Only zeros at the end are dropped: {0, 1, 0, 0} keeps its leading zero and gives 2. All
    // zeros give 1, which matches the one-byte form of the value 0.
    const Case cases[] = {
        {{0, 0, 0, 0}, 1}, {{1, 0, 0, 0}, 1}, {{0, 1, 0, 0}, 2}, {{0, 0, 0, 1}, 4}, {{5}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buff_rtrim(c.bytes.data(), static_cast<unsigned int>(c.bytes.size())), c.trimmed);
}

TEST(UdfFailingReads, LeaveTheUnreadRestZero) {
    FakeBlob early(std::vector<Bytes>{{1, 2}, {3, 4}});
    // With 0 allowed calls even the first read fails, and all four bytes of the integer stay zero.
    early.FailReadsAfter(0);
    EXPECT_EQ(Blob_To_Integer(early.Callback()), 0);

    FakeBlob late(std::vector<Bytes>{{1, 2}, {3, 4}});
    late.FailReadsAfter(1);
    // The first call delivers 01 02 and the second fails, so the upper two bytes stay zero:
    // 0x00000201, lowest byte first.
    EXPECT_EQ(Blob_To_Integer(late.Callback()), 0x0201);

    FakeBlob text("abcdef", 2);
    text.FailReadsAfter(2);
    // Two calls deliver "abcd"; the zero after it ends the string at four characters although the
    // blob's total length is six.
    EXPECT_EQ(Text(Result<char>(Blob_To_String(text.Callback()))), "abcd");

    // Concat_Blobs writes the whole length; what was not read is zero.
    FakeBlob source("abcd", 2);
    source.FailReadsAfter(1);
    FakeBlob empty;
    FakeBlob out;
    Concat_Blobs(source.Callback(), empty.Callback(), out.Callback());
    EXPECT_EQ(out.Written(), (Bytes{'a', 'b', 0, 0}));
}

// ---- whole blobs ----

TEST(UdfBlobs, CmpBlobsComparesNullEmptyAndContent) {
    // For kNull the text and segment size in the row are ignored.
    enum Kind { kNull, kContent };
    struct Case {
        const char* name;
        Kind aKind;
        std::string a;
        size_t aSegment;
        Kind bKind;
        std::string b;
        size_t bSegment;
        ISC_LONG expected;
    };
    // The result is 1 for equal and 0 for different, not an ordering. Two NULLs are equal, but
    // NULL and an empty blob differ although both have length 0. Segment sizes 3 and 5 break the
    // same text at different places, so a comparison segment by segment would wrongly report a
    // difference.
    const Case cases[] = {
        {"null null", kNull, "", 80, kNull, "", 80, 1},
        {"null empty", kNull, "", 80, kContent, "", 80, 0},
        {"empty null", kContent, "", 80, kNull, "", 80, 0},
        {"null text", kNull, "", 80, kContent, "a", 80, 0},
        {"empty empty", kContent, "", 80, kContent, "", 80, 1},
        {"equal", kContent, "hello world", 80, kContent, "hello world", 80, 1},
        {"equal, other segmenting", kContent, "hello world", 3, kContent, "hello world", 5, 1},
        {"last byte differs", kContent, "hello world", 80, kContent, "hello worle", 80, 0},
        {"first byte differs", kContent, "hello", 80, kContent, "jello", 80, 0},
        {"lengths differ", kContent, "hello", 80, kContent, "hello!", 80, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A FakeBlob can be neither copied nor moved, so the constructor picked at run time builds
        // it in place inside the optional.
        std::optional<FakeBlob> a, b;
        if (c.aKind == kNull)
            a.emplace(FakeBlob::Null);
        else
            a.emplace(c.a, c.aSegment);
        if (c.bKind == kNull)
            b.emplace(FakeBlob::Null);
        else
            b.emplace(c.b, c.bSegment);
        EXPECT_EQ(Cmp_Blobs(a->Callback(), b->Callback()), c.expected);
    }
}

TEST(UdfBlobs, ConcatAppendsSecondToFirstAndSkipsNullOrEmpty) {
    FakeBlob a(std::string(200, 'a'));
    FakeBlob b(std::string(100, 'b'));
    FakeBlob out;
    Concat_Blobs(a.Callback(), b.Callback(), out.Callback());
    EXPECT_EQ(out.Written(), ToBytes(std::string(200, 'a') + std::string(100, 'b')));
    // The first blob goes out as 127 + 73 and the second starts a new segment; treating both as
    // one stream would give 127, 127, 46. The 80-byte segments of the inputs leave no trace.
    EXPECT_EQ(out.SegmentSizes(), (std::vector<size_t>{127, 73, 100}));

    FakeBlob null(FakeBlob::Null), empty, text("x");
    FakeBlob out2;
    Concat_Blobs(null.Callback(), text.Callback(), out2.Callback());
    EXPECT_EQ(out2.Written(), ToBytes("x"));
    FakeBlob out3;
    Concat_Blobs(empty.Callback(), null.Callback(), out3.Callback());
    // With nothing to copy from either side, no segment is written, not even an empty one.
    EXPECT_TRUE(out3.SegmentSizes().empty());
}

TEST(UdfBlobs, LengthIsTheTotalAndZeroForNull) {
    FakeBlob text("abc");
    FakeBlob null(FakeBlob::Null);
    // 5000 bytes lie in 63 segments of at most 80, so neither the segment count nor the longest
    // segment could pass for the total.
    FakeBlob big(std::string(5000, 'z'));
    EXPECT_EQ(Blob_Length(text.Callback()), 3);
    EXPECT_EQ(Blob_Length(null.Callback()), 0);
    EXPECT_EQ(Blob_Length(big.Callback()), 5000);
}

// ---- memo lines ----

TEST(UdfMemo, LineCount) {
    struct Case {
        std::string text;
        ISC_LONG lines;
    };
    // A line ends at \n, and \r does not count as text: "\r" alone gives 0 lines, "\r\n" gives 1.
    // Text after the last \n is a line of its own, so "a\nb" has 2, while "a\n" stays at 1.
    const Case cases[] = {
        {"", 0},    {"a", 1},    {"a\n", 1},        {"a\nb", 2}, {"\r\n", 1},
        {"a\r", 1}, {"\n\n", 2}, {"a\r\nb\r\n", 2}, {"\r", 0},   {"a\n\rb", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // Two-byte segments split the first \r\n of "a\r\nb\r\n" across a boundary, so the count
        // may not depend on segments.
        FakeBlob blob(c.text, 2);
        EXPECT_EQ(Memo_Line_Count(blob.Callback()), c.lines);
    }
    FakeBlob null(FakeBlob::Null);
    EXPECT_EQ(Memo_Line_Count(null.Callback()), 0);
}

TEST(UdfMemo, GetLine) {
    struct Case {
        std::string text;
        ISC_LONG line;
        std::string expected;
    };
    const std::string abcd = "ab\r\n\rcd";
    // Lines are numbered from 0, and \r is dropped wherever it stands: the one before cd neither
    // ends a line nor shows in the result. A number below 0 or past the last line gives "", just
    // as an empty line does.
    const Case cases[] = {
        {abcd, 0, "ab"},
        {abcd, 1, "cd"},
        {abcd, 2, ""},
        {abcd, -1, ""},
        {"one\ntwo\nthree", 2, "three"},
        {"one\n\ntwo", 1, ""},
        {"one\n\ntwo", 2, "two"},
        {"", 0, ""},
        {"x\r", 0, "x"},
        {"\r\r\rx", 0, "x"},
        {std::string(500, 'w') + "\nz", 0, std::string(500, 'w')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " line " + std::to_string(c.line));
        // With three-byte segments the line of 500 characters spans 167 of them and must still
        // come back whole.
        FakeBlob blob(c.text, 3);
        EXPECT_EQ(Text(Result<char>(Memo_Get_Line(blob.Callback(), &c.line))), c.expected);
    }
    FakeBlob null(FakeBlob::Null);
    ISC_LONG zero = 0;
    EXPECT_EQ(Text(Result<char>(Memo_Get_Line(null.Callback(), &zero))), "");
}

// ---- bits ----

TEST(UdfBits, ThirtyTwoBitOperations) {
    struct Case {
        ISC_LONG a, b, andResult, orResult, xorResult;
    };
    // First row in the low four bits: 6 is 0110 and ~2 is 1101 with ones above. And gives 0100 =
    // 4, or gives all ones = -1, xor gives 1011 with ones above = -5.
    const Case cases[] = {
        {6, ~2, 4, -1, -5},
        {0, 0, 0, 0, 0},
        {-1, 0x12345678, 0x12345678, -1, ~0x12345678},
        {INT32_MIN, 1, 0, INT32_MIN | 1, INT32_MIN | 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
        EXPECT_EQ(Bit_And(&c.a, &c.b), c.andResult);
        EXPECT_EQ(Bit_Or(&c.a, &c.b), c.orResult);
        EXPECT_EQ(Bit_Xor(&c.a, &c.b), c.xorResult);
    }
    const ISC_LONG zero = 0, minusOne = -1, min = INT32_MIN;
    EXPECT_EQ(Bit_Not(&zero), -1);
    EXPECT_EQ(Bit_Not(&minusOne), 0);
    // This is the complement, not the negative, which for INT32_MIN would not fit in 32 bits.
    EXPECT_EQ(Bit_Not(&min), INT32_MAX);
}

// ---- timestamps ----

TEST(UdfTimestamps, DayNumbersAndTimeOfDay) {
    struct Case {
        int year, month, day, hour, minute, second;
        ISC_DATE date;
        ISC_TIME time;
    };
    // Dates count days from 1858-11-17 and go negative before it; times count 1/10000 seconds, so
    // 12:34:56 is 45296 s and 452960000. The leap-year rows can be checked by hand: 2000-03-01 is
    // 51544 + 31 + 29 = 51604.
    const Case cases[] = {
        {1858, 11, 17, 0, 0, 0, 0, 0},
        {1858, 11, 16, 0, 0, 0, -1, 0},
        {2000, 1, 1, 0, 0, 0, 51544, 0},
        {1970, 1, 1, 0, 0, 1, 40587, 10000},
        {1900, 3, 1, 12, 0, 0, 15079, 432000000},    // 1900 is no leap year
        {2000, 3, 1, 23, 59, 59, 51604, 863990000},  // 2000 is one
        {2024, 2, 29, 12, 34, 56, 60369, 452960000},
        {1, 1, 1, 0, 0, 0, -678575, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        struct tm t {};
        // struct tm counts years from 1900 and months from 0, so 1858 becomes -42 and November 10.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        ISC_TIMESTAMP ts{};
        ib_util_isc_encode_timestamp(&t, &ts);
        EXPECT_EQ(ts.timestamp_date, c.date);
        EXPECT_EQ(ts.timestamp_time, c.time);
    }
}

// The UTC timestamp of a Unix time, computed independently of the library.
int64_t UtcOrder(std::time_t t) {
    ISC_TIMESTAMP ts{};
    // 40587 is the day number of 1970-01-01, so second 1 gives day 40587 and time 10000. The time
    // must not be negative, because / and % round toward zero.
    ts.timestamp_date = static_cast<ISC_DATE>(t / 86400 + 40587);
    ts.timestamp_time = static_cast<ISC_TIME>((t % 86400) * 10000);
    return Order(ts);
}

// Sets TZ for the lifetime of the object.
class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        // Copied before setenv, which may invalidate the pointer from getenv. An unset TZ leaves
        // old_ empty, distinct from a TZ set to "", so the destructor knows whether to restore or
        // to unset.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library take up the changed variable; the destructor does the same after
        // restoring it.
        tzset();
    }
    ~TimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(UdfTimestamps, NowUtcIsTheClockInUtcWhateverTheTimeZone) {
    // In these strings the offset counts west of UTC: XYZ-14 is 14 hours ahead, ABC+11 is 11
    // behind. At any moment at least one of the two has another date than UTC, so local time would
    // show in the day too. The last one adds daylight saving.
    for (const char* tz : {"UTC0", "XYZ-14", "ABC+11", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        SCOPED_TRACE(tz);
        TimeZone zone(tz);
        std::time_t before = std::time(nullptr);
        Result<ISC_TIMESTAMP> now(NowUTC());
        std::time_t after = std::time(nullptr);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->timestamp_time % 10000, 0u);  // whole seconds
        // The clock is read on both sides of the call, and the bounds are inclusive, so the test
        // holds even if a second passes in between.
        EXPECT_LE(UtcOrder(before), Order(*now));
        EXPECT_GE(UtcOrder(after), Order(*now));
    }
}

}  // namespace
}  // namespace mirro::udf::test
