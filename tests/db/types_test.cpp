// Every Firebird 3 column type through parameters and result columns, checked
// both by reading back and by the server's own text of the stored value.
#include <gtest/gtest.h>

#include "base/DateTime.h"
#include "db/IBError.h"
#include "tests/db/DbTestUtil.h"

namespace mirro {
namespace {

// Sends values of the column types through statement parameters into one wide table and reads them
// back. The fixture opens a single transaction that the inserts, the selects and ServerText share,
// so rows are visible to all of them without a commit. Checking the server's own text beside the
// value read back matters because equal mistakes in writing and reading would cancel out in a
// plain round trip. The last test looks only at the description of the columns and needs no rows.
class Types : public ::testing::Test {
protected:
    void SetUp() override {
        db = test::Connect(temp.Name());
        test::Exec(*db,
                   "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, SI SMALLINT, I INTEGER, BI BIGINT, "
                   "N42 NUMERIC(4,2), N92 NUMERIC(9,2), N186 NUMERIC(18,6), D103 DECIMAL(10,3), "
                   "F FLOAT, DP DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, C CHAR(5), VC VARCHAR(50), "
                   "BO BOOLEAN, BB BLOB SUB_TYPE 0, BT BLOB SUB_TYPE 1)");
        tr = std::make_unique<TIBTransaction>(db.get());
        tr->StartTransaction();
    }

    // The server's text of a column of row ID (CAST AS VARCHAR).
    std::string ServerText(int id, const std::string& column) {
        TIBSQL q(db.get(), tr.get());
        // The column text is pasted in as SQL, so an expression such as OCTET_LENGTH(BB) works
        // too. The result must fit in 60 characters.
        q.SetSQL("SELECT CAST(" + column + " AS VARCHAR(60)) FROM T WHERE ID=" + std::to_string(id));
        q.ExecQuery();
        // Relies on ExecQuery having fetched the first row. The markers keep a missing row, a null
        // and an empty string apart in a failure message.
        return q.Eof() ? "<none>" : q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
    }

    // The transaction holds a plain pointer to the database, so it must be destroyed first.
    // Reverse order of declaration gives tr, db, temp.
    test::TempDatabase temp;
    std::unique_ptr<TIBDatabase> db;
    std::unique_ptr<TIBTransaction> tr;
};

// i * 7 alone repeats every 256 bytes; the i / 251 term shifts the pattern, so a lost or repeated
// piece shows. Byte 0 is 0, but byte 256 is (1792 + 1) & 0xFF = 1. Zero bytes occur as well.
std::string BinaryBlob(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

TEST_F(Types, TypedValuesRoundTripExactly) {
    const TDateTime oldDate = EncodeDate(1850, 3, 1);  // before 1858-11-17: negative server day number
    // The last argument counts ten-thousandths of a second, the server's own resolution: 1234
    // reads back as .1234.
    const TDateTime time = EncodeTime(13, 45, 10, 1234);
    const TDateTime stamp = EncodeDateTime({1899, 12, 29}, {23, 59, 59, 9999});
    // 102400 bytes are more than one blob segment can hold (65535), so the value has to travel in
    // several pieces.
    const std::string blob = BinaryBlob(100 * 1024);

    TIBSQL ins(db.get(), tr.get());
    ins.SetSQL(
        "INSERT INTO T VALUES (:ID, :SI, :I, :BI, :N42, :N92, :N186, :D103, :F, :DP, :DT, :TM, :TS, :C, :VC, :BO, "
        ":BB, :BT)");
    ins.ParamByName("ID").SetAsInteger(1);
    ins.ParamByName("SI").SetAsInteger(-32768);
    ins.ParamByName("I").SetAsInteger(2147483647);
    // This is 2^62 + 1, which a double cannot hold; any detour through floating point would lose
    // the final 1.
    ins.ParamByName("BI").SetAsInt64(4611686018427387905LL);
    // A decimal is the unscaled integer and its number of decimals: {-5, 2} is -0.05. The sign has
    // to survive although the whole part is zero.
    ins.ParamByName("N42").SetAsDecimal({-5, 2});
    // The smallest 32-bit integer, which is how NUMERIC(9,2) is stored: -21474836.48 has no
    // positive counterpart in that type.
    ins.ParamByName("N92").SetAsDecimal({-2147483648LL, 2});
    ins.ParamByName("N186").SetAsDecimal({123456789012123456LL, 6});
    ins.ParamByName("D103").SetAsDecimal({-1234567891, 3});
    ins.ParamByName("F").SetAsDouble(1.5);
    ins.ParamByName("DP").SetAsDouble(0.1);
    ins.ParamByName("DT").SetAsDate(oldDate);
    ins.ParamByName("TM").SetAsTime(time);
    ins.ParamByName("TS").SetAsDateTime(stamp);
    ins.ParamByName("C").SetAsString("ab");
    // The explicit length of 5 keeps the zero byte; without it the string would end after "a".
    ins.ParamByName("VC").SetAsString(std::string("a\0b'c", 5));
    ins.ParamByName("BO").SetAsBoolean(true);
    ins.ParamByName("BB").SetAsString(blob);
    ins.ParamByName("BT").SetAsString("text blob");
    ins.ExecQuery();
    EXPECT_EQ(ins.RowsAffected(), 1);

    EXPECT_EQ(ServerText(1, "BI"), "4611686018427387905");
    EXPECT_EQ(ServerText(1, "N42"), "-0.05");
    EXPECT_EQ(ServerText(1, "N92"), "-21474836.48");
    EXPECT_EQ(ServerText(1, "N186"), "123456789012.123456");
    EXPECT_EQ(ServerText(1, "D103"), "-1234567.891");
    EXPECT_EQ(ServerText(1, "DT"), "1850-03-01");
    EXPECT_EQ(ServerText(1, "TM"), "13:45:10.1234");
    EXPECT_EQ(ServerText(1, "TS"), "1899-12-29 23:59:59.9999");
    EXPECT_EQ(ServerText(1, "BO"), "TRUE");
    EXPECT_EQ(ServerText(1, "OCTET_LENGTH(BB)"), "102400");

    TIBSQL sel(db.get(), tr.get());
    sel.SetSQL("SELECT * FROM T WHERE ID=1");
    sel.ExecQuery();
    ASSERT_FALSE(sel.Eof());
    EXPECT_EQ(sel.FieldByName("SI").AsInteger(), -32768);
    EXPECT_EQ(sel.FieldByName("I").AsInteger(), 2147483647);
    EXPECT_EQ(sel.FieldByName("BI").AsInt64(), 4611686018427387905LL);
    EXPECT_EQ(sel.FieldByName("N42").AsDecimal(), (TDecimal{-5, 2}));
    EXPECT_EQ(sel.FieldByName("N92").AsString(), "-21474836.48");
    EXPECT_EQ(sel.FieldByName("N186").AsDecimal(), (TDecimal{123456789012123456LL, 6}));
    EXPECT_EQ(sel.FieldByName("N186").AsString(), "123456789012.123456");
    EXPECT_EQ(sel.FieldByName("N186").AsVariant(), TVariant::FromDecimal({123456789012123456LL, 6}));
    EXPECT_EQ(sel.FieldByName("D103").AsDecimal(), (TDecimal{-1234567891, 3}));
    EXPECT_DOUBLE_EQ(sel.FieldByName("F").AsDouble(), 1.5);
    EXPECT_EQ(sel.FieldByName("DP").AsDouble(), 0.1);
    EXPECT_EQ(sel.FieldByName("DT").AsDateTime(), oldDate);
    EXPECT_EQ(sel.FieldByName("DT").AsVariant().DateKind(), TDateKind::Date);
    TTimeParts tp = DecodeTime(sel.FieldByName("TM").AsDateTime());
    // Packs the time into one number down to milliseconds: 130000000 + 4500000 + 10000 + 123 =
    // 134510123. The next check covers the last digit, which the division by 10 drops.
    EXPECT_EQ(tp.hour * 10000000 + tp.minute * 100000 + tp.second * 1000 + tp.fraction / 10, 134510123);
    EXPECT_EQ(tp.fraction, 1234);
    TDayTicks ts = DateTimeToDayTicks(sel.FieldByName("TS").AsDateTime());
    // Day 0 is 1899-12-30, so the day before is -1. Ticks still count forward from midnight: a day
    // has 864000000 of them, and 23:59:59.9999 is the last, 863999999.
    EXPECT_EQ(ts.days, -1);
    EXPECT_EQ(ts.ticks, 863999999u);
    EXPECT_EQ(sel.FieldByName("C").AsString(), "ab   ");
    EXPECT_EQ(sel.FieldByName("VC").AsString(), std::string("a\0b'c", 5));
    EXPECT_TRUE(sel.FieldByName("BO").AsBoolean());
    EXPECT_EQ(sel.FieldByName("BB").AsString(), blob);
    EXPECT_EQ(sel.FieldByName("BT").AsString(), "text blob");
    EXPECT_FALSE(sel.Next());
    EXPECT_TRUE(sel.Eof());
}

TEST_F(Types, NullsAndEmptyValuesStayApart) {
    TIBSQL ins(db.get(), tr.get());
    ins.SetSQL("INSERT INTO T (ID, SI, N186, DT, VC, BO, BB, BT) VALUES (:ID, :SI, :N, :DT, :VC, :BO, :BB, :BT)");
    ins.ParamByName("ID").SetAsInteger(2);
    ins.ParamByName("SI").SetNull();
    ins.ParamByName("N").SetNull();
    ins.ParamByName("DT").SetNull();
    ins.ParamByName("VC").SetAsString("");
    ins.ParamByName("BO").SetAsBoolean(false);
    ins.ParamByName("BB").SetAsString("");
    ins.ParamByName("BT").SetNull();
    ins.ExecQuery();

    TIBSQL sel(db.get(), tr.get());
    sel.SetSQL("SELECT SI, N186, DT, VC, BO, BB, BT, TS FROM T WHERE ID=2");
    sel.ExecQuery();
    // TS is not named in the insert, so it is null by omission; the other four were set null
    // through parameters.
    for (const char* name : {"SI", "N186", "DT", "BT", "TS"}) {
        EXPECT_TRUE(sel.FieldByName(name).IsNull()) << name;
        EXPECT_TRUE(sel.FieldByName(name).AsVariant().IsNull()) << name;
    }
    // An empty string, false and an empty blob are values: each must come back not null, unlike
    // the columns above.
    EXPECT_FALSE(sel.FieldByName("VC").IsNull());
    EXPECT_EQ(sel.FieldByName("VC").AsString(), "");
    EXPECT_FALSE(sel.FieldByName("BO").IsNull());
    EXPECT_FALSE(sel.FieldByName("BO").AsBoolean());
    EXPECT_FALSE(sel.FieldByName("BB").IsNull());
    EXPECT_EQ(sel.FieldByName("BB").AsString(), "");
}

TEST_F(Types, VariantAndTextSettersConvertExactly) {
    TIBSQL ins(db.get(), tr.get());
    ins.SetSQL("INSERT INTO T (ID, BI, N186, N92, DT, TS, BO, BT) VALUES (:ID, :BI, :N186, :N92, :DT, :TS, :BO, :BT)");
    ins.ParamByName("ID").SetAsVariant(TVariant::FromInt(3));
    // Seventeen or more digits as text, here and in N186, fail if the conversion goes through a
    // double.
    ins.ParamByName("BI").SetAsString("-4611686018427387905");
    ins.ParamByName("N186").SetAsString("123456789012.123456");
    ins.ParamByName("N92").SetAsVariant(TVariant::FromDecimal({12345, 4}));  // 1.2345 rounds to 1.23 (server)
    ins.ParamByName("DT").SetAsString("1899-12-30");
    ins.ParamByName("TS").SetAsVariant(
        TVariant::FromDateTime(EncodeDateTime({2024, 2, 29}, {8, 0, 0, 1}), TDateKind::TimeStamp));
    ins.ParamByName("BO").SetAsString("false");
    // An integer variant given to a text blob has to arrive as its decimal digits.
    ins.ParamByName("BT").SetAsVariant(TVariant::FromInt(42));
    ins.ExecQuery();
    EXPECT_EQ(ServerText(3, "BI"), "-4611686018427387905");
    EXPECT_EQ(ServerText(3, "N186"), "123456789012.123456");
    EXPECT_EQ(ServerText(3, "N92"), "1.23");
    EXPECT_EQ(ServerText(3, "DT"), "1899-12-30");
    EXPECT_EQ(ServerText(3, "TS"), "2024-02-29 08:00:00.0001");
    EXPECT_EQ(ServerText(3, "BO"), "FALSE");
    EXPECT_EQ(ServerText(3, "BT"), "42");
}

TEST_F(Types, ColumnMetadata) {
    TIBSQL sel(db.get(), tr.get());
    sel.SetSQL("SELECT ID, N42 AS SHORTNUM, N92, N186, VC, C, BO, BT, BB, F FROM T");
    // Prepare is enough to describe the columns; the query is never executed.
    sel.Prepare();
    struct Expect {
        const char* alias;
        int type, scale, subtype, len;
        bool nullable;
    };
    // Entries follow the order of the SELECT list, as they are compared by index. Precision picks
    // the storage: NUMERIC(4,2) is a 2-byte integer, (9,2) a 4-byte and (18,6) an 8-byte one, with
    // the scale negative. The length of VARCHAR leaves out its 2-byte length word, and a blob's 8
    // bytes are its id, not its content.
    const Expect expected[] = {
        {"ID", SQL_LONG, 0, 0, 4, false},    {"SHORTNUM", SQL_SHORT, -2, 1, 2, true}, {"N92", SQL_LONG, -2, 1, 4, true},
        {"N186", SQL_INT64, -6, 1, 8, true}, {"VC", SQL_VARYING, 0, 0, 50, true},     {"C", SQL_TEXT, 0, 0, 5, true},
        {"BO", SQL_BOOLEAN, 0, 0, 1, true},  {"BT", SQL_BLOB, 0, 1, 8, true},         {"BB", SQL_BLOB, 0, 0, 8, true},
        {"F", SQL_FLOAT, 0, 0, 4, true},
    };
    // An assertion that stops the test, since the loop below would otherwise index columns that do
    // not exist.
    ASSERT_EQ(sel.FieldCount(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& f = sel.Fields(i);
        SCOPED_TRACE(expected[i].alias);
        EXPECT_EQ(f.AliasName(), expected[i].alias);
        EXPECT_EQ(f.SQLType(), expected[i].type);
        EXPECT_EQ(f.SQLScale(), expected[i].scale);
        // The subtype is compared only for blobs and scaled numbers. For text columns the server
        // uses that field for the character set, so the 0 in their entries is not checked.
        if (expected[i].type == SQL_BLOB || expected[i].scale != 0) {
            EXPECT_EQ(f.SQLSubtype(), expected[i].subtype);
        }
        EXPECT_EQ(f.SQLLen(), expected[i].len);
        EXPECT_EQ(f.IsNullable(), expected[i].nullable);
        EXPECT_EQ(f.RelationName(), "T");
    }
    // Name gives the table's column even where AS renames it, while lookup by name goes by the
    // alias and ignores case.
    EXPECT_EQ(sel.Fields(1).Name(), "N42");
    EXPECT_EQ(sel.FieldIndex("shortnum"), 1);
}

}  // namespace
}  // namespace mirro
