// Byte lengths of text columns and parameters. XSQLVAR keeps a length in a
// signed 16-bit field, so a description above 32767 bytes arrives negative;
// the variable must take it as the length it is. A long concatenation over a
// UTF8 connection is read in full from the live server.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "db/IBDataSet.h"
#include "db/IBError.h"
#include "db/IBXSQLVar.h"
#include "tests/db/DbTestUtil.h"

namespace mirro {
namespace {

// A variable as the server describes it: type (with the null bit) and length.
XSQLVAR Described(short type, int length) {
    XSQLVAR var;
    std::memset(&var, 0, sizeof var);
    var.sqltype = type;
    var.sqllen = static_cast<short>(static_cast<uint16_t>(length));
    return var;
}

TEST(TextLengths, DescribedLengthsAboveTheSignedRange) {
    struct Case {
        short type;
        int length;
    };
    const Case cases[] = {
        {SQL_VARYING | 1, 32765}, {SQL_VARYING | 1, 32768}, {SQL_VARYING | 1, 40000},
        {SQL_VARYING | 1, 65533}, {SQL_TEXT | 1, 32767},    {SQL_TEXT | 1, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", length " << c.length);
        XSQLVAR var = Described(c.type, c.length);
        TIBXSQLVAR column(nullptr, &var, 0, false);
        EXPECT_EQ(column.SQLLen(), c.length);
        // The server fills the whole described length.
        const std::string text(static_cast<size_t>(c.length), 'x');
        char* p = var.sqldata;
        if ((c.type & ~1) == SQL_VARYING) {
            const auto length = static_cast<uint16_t>(c.length);
            std::memcpy(p, &length, 2);
            p += 2;
        }
        std::memcpy(p, text.data(), text.size());
        EXPECT_EQ(column.AsString(), text);

        // A parameter of that description starts null and can be set null again.
        XSQLVAR param = Described(c.type, c.length);
        TIBXSQLVAR parameter(nullptr, &param, 0, true);
        EXPECT_TRUE(parameter.IsNull());
        parameter.SetAsString("abc");
        parameter.SetNull();
        EXPECT_TRUE(parameter.IsNull());
        EXPECT_EQ(static_cast<uint16_t>(param.sqllen), static_cast<uint16_t>(c.length));
    }
}

TEST(TextLengths, LengthWordBeyondTheDescribedBufferIsRefused) {
    XSQLVAR var = Described(SQL_VARYING, 10);
    TIBXSQLVAR column(nullptr, &var, 0, false);
    const uint16_t length = 40000;
    std::memcpy(var.sqldata, &length, 2);
    EXPECT_THROW(column.AsString(), EIBClientError);
}

TEST(TextLengths, LongConcatenationOverUtf8IsReadInFull) {
    test::TempDatabase file(3, "UTF8");
    TIBDatabase db(file.Name());
    test::SetLogin(db);
    db.Params().SetValue("lc_ctype", "UTF8");
    db.Open();
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    // 8191 four-byte characters, the most a UTF8 text result can hold:
    // 32764 bytes.
    const std::string c4 = "\xF0\x9F\x98\x80";
    q.SetSQL("SELECT CAST(LPAD('', 4095, _UTF8 '" + c4 +
             "') AS VARCHAR(4095)) || "
             "CAST(LPAD('', 4096, _UTF8 '" +
             c4 + "') AS VARCHAR(4096)) FROM RDB$DATABASE");
    q.ExecQuery();
    std::string expected;
    for (int i = 0; i < 8191; ++i) expected += c4;
    EXPECT_EQ(q.Fields(0).AsString(), expected);
    EXPECT_EQ(q.Fields(0).SQLLen(), 32764);
    q.Close();
    tr.Commit();
}

// CHAR(n) holds n characters; a UTF8 connection pads it to 4n bytes, which
// the statement and the data set cut back to n characters, multi-byte
// letters and the column's own blanks kept. Single-byte character sets keep
// their byte length.
TEST(TextLengths, FixedCharReadsItsDeclaredCharacters) {
    test::TempDatabase file(3, "UTF8");
    const std::string umlauts = "\xC3\xA4\xC3\xB6\xC3\xBC";  // three two-byte letters
    const std::string emoji = "\xF0\x9F\x98\x80";
    {
        auto db = test::Connect(file.Name());
        test::Exec(*db,
                   "CREATE TABLE T (ID INTEGER, C1 CHAR(1), C10 CHAR(10), C4 CHAR(4), "
                   "CN CHAR(3) CHARACTER SET NONE, CO CHAR(2) CHARACTER SET OCTETS)");
    }
    struct Case {
        const char* column;
        std::string stored;
        std::string read;
    };
    const Case cases[] = {
        {"C1", "Y", "Y"},
        {"C10", umlauts + "x", umlauts + "x      "},
        {"C4", emoji + emoji + emoji + emoji, emoji + emoji + emoji + emoji},
        {"C4", "", "    "},
        {"CN", "ab", "ab "},
        {"CO", "a", std::string("a\0", 2)},
    };
    TIBDatabase db(file.Name());
    test::SetLogin(db);
    db.Params().SetValue("lc_ctype", "UTF8");
    db.Open();
    TIBTransaction tr(&db);
    tr.StartTransaction();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        TIBSQL del(&db, &tr);
        del.SetSQL("DELETE FROM T");
        del.ExecQuery();
        TIBSQL ins(&db, &tr);
        ins.SetSQL(std::string("INSERT INTO T (ID, ") + c.column + ") VALUES (1, :V)");
        ins.ParamByName("V").SetAsString(c.stored);
        ins.ExecQuery();
        TIBSQL q(&db, &tr);
        q.SetSQL(std::string("SELECT ") + c.column + " FROM T");
        q.ExecQuery();
        EXPECT_EQ(q.Fields(0).AsString(), c.read);
        q.Close();
        TIBDataSet set(&db, &tr);
        set.SetSelectSQL(std::string("SELECT ") + c.column + " FROM T");
        set.Open();
        EXPECT_EQ(set.Fields(0).AsString(), c.read);
        set.Close();
    }
    tr.Commit();
}

}  // namespace
}  // namespace mirro
