// The engine's data set: field definitions from the result columns, empty
// texts that stay empty, and literals of field values.
#include <gtest/gtest.h>

#include "db/IBTransaction.h"
#include "engine/IBDataSet2.h"
#include "engine/Mirrovan.h"
#include "engine/sync/FieldText.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/support/TempDatabase.h"

namespace mirro::test {
namespace {

// Each test works on a fresh database whose table R has a column for each type the data set must
// map.
class DataSet2Test : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = ConnectTo(temp_.Name());
        // VC is NOT NULL, so a data set that turned an empty text into NULL could not post its
        // row.
        mv_.ExecSQL(*db_,
                    "CREATE TABLE R ("
                    " ID INTEGER NOT NULL PRIMARY KEY,"
                    " N152 NUMERIC(15,2), N186 NUMERIC(18,6), N41 NUMERIC(4,1), N92 NUMERIC(9,2),"
                    " N95 NUMERIC(9,5), BI BIGINT, SI SMALLINT,"
                    " VC VARCHAR(10) DEFAULT 'x' NOT NULL, CH CHAR(5),"
                    " DP DOUBLE PRECISION, FL FLOAT,"
                    " D DATE, TM TIME, TS TIMESTAMP,"
                    " MEMO BLOB SUB_TYPE 1, BIN BLOB SUB_TYPE 0, BO BOOLEAN)");
    }

    // Declared first and so destroyed last: the connection db_ is gone before the database object
    // it was opened on.
    TempDatabase temp_;
    std::unique_ptr<TIBDatabase> db_;
    TMirrovan mv_;
};

TEST_F(DataSet2Test, FieldDefinitionsFromColumnTypes) {
    TIBTransaction tr(db_.get());
    mv_.StartTransaction(tr);
    TIBDataSet2 ds(db_.get(), &tr);
    ds.SetSelectSQL("SELECT R.RDB$DB_KEY, R.* FROM R");
    mv_.DataSetOpen(ds);

    // For a scaled number, size is the scale and precision that of the integer it is stored in:
    // NUMERIC(15,2) reports 18, NUMERIC(4,1) reports 4. The columns with scales 5 and 6 become
    // Float fields instead of BCD. For texts, size is the length in characters.
    struct Expect {
        const char* name;
        TFieldType type;
        int size;
        int precision;
        bool required;
    } expected[] = {
        {"ID", TFieldType::Integer, 0, 0, true},   {"N152", TFieldType::BCD, 2, 18, false},
        {"N186", TFieldType::Float, 0, 0, false},  {"N41", TFieldType::BCD, 1, 4, false},
        {"N92", TFieldType::BCD, 2, 9, false},     {"N95", TFieldType::Float, 0, 0, false},
        {"BI", TFieldType::Largeint, 0, 0, false}, {"SI", TFieldType::Smallint, 0, 0, false},
        {"VC", TFieldType::String, 10, 0, true},   {"CH", TFieldType::String, 5, 0, false},
        {"DP", TFieldType::Float, 0, 0, false},    {"FL", TFieldType::Float, 0, 0, false},
        {"D", TFieldType::Date, 0, 0, false},      {"TM", TFieldType::Time, 0, 0, false},
        {"TS", TFieldType::DateTime, 0, 0, false}, {"MEMO", TFieldType::Memo, 8, 0, false},
        {"BIN", TFieldType::Blob, 8, 0, false},    {"BO", TFieldType::Boolean, 0, 0, false},
    };
    // An assertion rather than an expectation, because the loop below indexes the fields by the
    // expected list and must not run past them.
    ASSERT_EQ(ds.FieldCount(), std::size(expected)) << "the DB key column gets no field";
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TField& f = ds.Fields(i);
        const Expect& e = expected[i];
        EXPECT_EQ(f.FieldName(), e.name);
        EXPECT_EQ(f.DataType(), e.type) << e.name << ": " << FieldTypeName(f.DataType());
        EXPECT_EQ(f.Size(), e.size) << e.name;
        EXPECT_EQ(f.Precision(), e.precision) << e.name;
        EXPECT_EQ(f.Required(), e.required) << e.name;
        // Numbers count the fields from 1, not the selected columns: ID is field 1 although
        // RDB$DB_KEY stands before it in the SELECT.
        EXPECT_EQ(f.FieldNo(), static_cast<int>(i) + 1) << e.name;
    }
    mv_.DataSetClose(ds, false);
    mv_.Commit(tr, false);
}

TEST_F(DataSet2Test, ScaledValuesStayExactAndLiteralsFollowTheType) {
    mv_.ExecSQL(*db_,
                "INSERT INTO R (ID, N152, N186, N95, VC, CH, DP, D, TM, TS, MEMO, BO) VALUES ("
                "1, 1234567890123.45, 123456789012.123456, 1234.56789, 'it''s', 'ab',"
                " 0.1, '2004-05-28', '13:45:10.1230', '2004-05-28 13:45:10.5000', 'a*/b\\', TRUE)");
    TIBTransaction tr(db_.get());
    mv_.StartTransaction(tr);
    TIBDataSet2 ds(db_.get(), &tr);
    ds.SetSelectSQL("SELECT * FROM R");
    mv_.DataSetOpen(ds);
    ASSERT_FALSE(ds.Eof());

    struct Expect {
        const char* name;
        const char* literal;
    } expected[] = {
        {"ID", "'1'"},
        {"N152", "'1234567890123.45'"},
        {"N186", "'123456789012.123456'"},  // a float field, still exact
        {"N95", "'1234.56789'"},
        {"N41", "NULL"},
        {"VC", "'it''s'"},
        {"CH", "'ab   '"},
        {"DP", "'0.1'"},
        {"D", "'2004-05-28'"},
        {"TM", "'13:45:10.1230'"},
        {"TS", "'2004-05-28 13:45:10.5000'"},
        {"MEMO", "NULL /*a\\2A/b\\5C*/"},
        {"BIN", "NULL"},
    };
    for (const Expect& e : expected) EXPECT_EQ(FieldToSQLLiteral(ds.FieldByName(e.name)), e.literal) << e.name;
    EXPECT_TRUE(ds.FieldByName("BO").AsBoolean());
    mv_.DataSetClose(ds, false);
    mv_.Commit(tr, false);
}

TEST_F(DataSet2Test, SetFieldValueKeepsAnEmptyText) {
    TIBTransaction tr(db_.get());
    mv_.StartTransaction(tr);
    TIBDataSet2 ds(db_.get(), &tr);
    ds.SetSelectSQL("SELECT ID, VC, CH FROM R");
    // The parameters carry the names of the fields, which is how Post finds the value for each.
    ds.SetInsertSQL("INSERT INTO R (ID, VC, CH) VALUES (:ID, :VC, :CH)");
    mv_.DataSetOpen(ds);
    ds.Insert();
    ds.SetFieldValue(ds.FieldByName("ID"), TVariant::FromInt(1));
    ds.SetFieldValue(ds.FieldByName("VC"), TVariant::FromString(""));
    ds.SetFieldValue(ds.FieldByName("CH"), TVariant::Null());
    // The first check is on the edited record, before anything is sent. The query after the commit
    // then shows that the server received the same distinction between empty and NULL.
    EXPECT_FALSE(ds.FieldByName("VC").IsNull());
    EXPECT_TRUE(ds.FieldByName("CH").IsNull());
    ds.Post();
    mv_.DataSetClose(ds, false);
    mv_.Commit(tr, false);

    // Several columns come back as an array in select order. A length of 0 together with "not
    // NULL" proves that an empty text was stored.
    TVariant row = mv_.QueryValue(*db_, "SELECT VC IS NULL, CHAR_LENGTH(VC), CH IS NULL FROM R WHERE ID = 1");
    ASSERT_EQ(row.Count(), 3u);
    EXPECT_FALSE(row.Items()[0].AsBool());
    EXPECT_EQ(row.Items()[1].AsInt64(), 0);
    EXPECT_TRUE(row.Items()[2].AsBool());
}

}  // namespace
}  // namespace mirro::test
