// Package values of result columns and package numbers on a live database.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Streams.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/records/ReplLogField.h"
#include "tests/admin/AdminTestUtil.h"

namespace mirro {
namespace {

// Builds the string from numbers so that zero bytes survive, where a plain literal would end, and
// so that a hex escape cannot swallow a following hex digit.
std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

class PackageColumns : public ::testing::Test {
protected:
    void SetUp() override { db = test::ConnectAdmin(temp.Name()); }
    // Declared before db, so the connection is destroyed first and the temporary database after
    // it.
    test::TempDatabase temp;
    std::unique_ptr<TIBDatabase> db;
    TMirrovan m;
};

TEST_F(PackageColumns, ColumnValuesAreWrittenExactly) {
    struct Case {
        const char* expression;
        std::string bytes;  // the typed value, tag included
    };
    // A tag letter and a type byte come first, and NULL has nothing more. Exact decimals have a
    // one-byte length and keep their scale, so 1234.50 counts 7; text and blobs have a four-byte
    // length, low byte first. -2.5 is an 80-bit extended: A0 on top of the mantissa is 1.25, and
    // C000 holds the sign and an exponent of 1. Dates and times pack two decimal digits to a byte,
    // so 123 ms is 01 23.
    const Case cases[] = {
        {"CAST(1234.5 AS NUMERIC(9,2))", "H\x08" + Bytes({7}) + "1234.50"},
        {"CAST(-0.05 AS NUMERIC(4,2))", "H\x08" + Bytes({5}) + "-0.05"},
        {"CAST(-9000000000000000000 AS BIGINT)", "J\x19" + Bytes({0x00, 0x00, 0x7C, 0x1D, 0xAF, 0x93, 0x19, 0x83})},
        {"CAST(7 AS SMALLINT)", "I\x02" + Bytes({7, 0, 0, 0})},
        {"CAST(NULL AS INTEGER)", "N\x03"},
        {"CAST('abc' AS VARCHAR(5))", "C\x01" + Bytes({3, 0, 0, 0}) + "abc"},
        {"CAST(-2.5 AS DOUBLE PRECISION)", "F\x06" + Bytes({0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0})},
        {"TIMESTAMP '2004-05-28 13:45:07.123'",
         "S\x0B" + Bytes({0x20, 0x04, 0x05, 0x28, 0x13, 0x45, 0x07, 0x01, 0x23})},
        {"DATE '1850-03-15'", "D\x09" + Bytes({0x18, 0x50, 0x03, 0x15})},
        {"TIME '10:20:30.450'", "T\x0A" + Bytes({0x10, 0x20, 0x30, 0x04, 0x50})},
        {"CAST('memo' AS BLOB SUB_TYPE 1)", "M\x10" + Bytes({4, 0, 0, 0}) + "memo"},
        {"CAST(x'00FF' AS BLOB SUB_TYPE 0)", "O\x0F" + Bytes({2, 0, 0, 0, 0x00, 0xFF})},
    };
    TIBTransaction tr(db.get());
    tr.StartTransaction();
    for (const Case& c : cases) {
        TIBSQL q(db.get(), &tr);
        q.SetSQL(std::string("SELECT ") + c.expression + " FROM RDB$DATABASE");
        q.ExecQuery();
        TMemoryStream stream;
        m.WriteSQLVarValue(stream, q.Fields(0));
        EXPECT_EQ(stream.DataString(), c.bytes) << c.expression;
        // and read back to the column's value
        stream.SetPosition(0);
        TVariant value;
        TMirrovan::ReadFieldValue(stream, true, value);
        const TReplLogField_IBSQL column(&q.Fields(0));
        EXPECT_EQ(value.AsString(), column.GetAsVariant().AsString()) << c.expression;
        q.Close();
    }
    tr.Commit();
}

TEST_F(PackageColumns, TransferIdsComeFromTheGenerator) {
    int32_t id = 0;
    // Without the generator the call neither throws nor changes the id.
    m.EnsureTransferId(*db, id, "RX$");
    EXPECT_EQ(id, 0);  // no generator
    test::Exec(*db, "CREATE GENERATOR \"RX$GEN_TRANSFERID\"");
    test::Exec(*db, "SET GENERATOR \"RX$GEN_TRANSFERID\" TO 41");
    m.EnsureTransferId(*db, id, "RX$");
    EXPECT_EQ(id, 42);
    m.EnsureTransferId(*db, id, "RX$");
    EXPECT_EQ(id, 42);  // kept once set
    // A fresh id gets 43, not 44, which shows that the call made with 42 already set drew nothing
    // from the generator.
    int32_t next = 0;
    m.EnsureTransferId(*db, next, "RX$");
    EXPECT_EQ(next, 43);
}

}  // namespace
}  // namespace mirro
