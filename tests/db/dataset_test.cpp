// TIBDataSet: walking rows, writing them back through the insert, modify and
// delete statements with OLD_ parameters, field definitions and the hooks a
// subclass uses to map fields itself.
#include <gtest/gtest.h>

#include "db/IBDataSet.h"
#include "db/IBError.h"
#include "db/IBQuery.h"
#include "tests/db/DbTestUtil.h"

namespace mirro {
namespace {

// Rows are read and written here through TIBDataSet and TIBQuery, starting from three rows stored
// before the shared transaction begins. Data sets and the Row helper work in that transaction and
// see its uncommitted changes, while test::Query looks from outside and sees committed work only;
// several checks rest on this difference. An edit runs from Insert or Edit through field setters
// to Post, which executes the matching statement, or to Cancel, which drops it. The last test
// replaces the field mapping in a subclass.
class DataSet : public ::testing::Test {
protected:
    void SetUp() override {
        db = test::Connect(temp.Name());
        test::Exec(*db,
                   "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(30), AMOUNT NUMERIC(18,6), "
                   "PRICE NUMERIC(9,2), NOTE BLOB SUB_TYPE 1, DT DATE, FLAG BOOLEAN)");
        test::Exec(*db, "INSERT INTO T (ID, NAME, AMOUNT) VALUES (1, 'one', 1.5)");
        test::Exec(*db, "INSERT INTO T (ID, NAME, AMOUNT) VALUES (2, 'two', 2.5)");
        test::Exec(*db, "INSERT INTO T (ID, NAME, AMOUNT) VALUES (3, 'three', 3.5)");
        // Started after the inserts above, so that its snapshot contains the three rows.
        tr = std::make_unique<TIBTransaction>(db.get());
        tr->StartTransaction();
    }

    void SetStatements(TIBDataSet& ds) {
        ds.SetInsertSQL(
            "INSERT INTO T (ID, NAME, AMOUNT, PRICE, NOTE, DT, FLAG)\n"
            "VALUES (:ID, :NAME, :AMOUNT, :PRICE, :NOTE, :DT, :FLAG)");
        // OLD_ID is bound to the key as it was before the edit, so the row is found even when ID
        // itself changes. PRICE, DT and FLAG are not listed, so edits to them would not reach the
        // table.
        ds.SetModifySQL("UPDATE T SET ID=:ID, NAME=:NAME, AMOUNT=:AMOUNT, NOTE=:NOTE\nWHERE ID=:OLD_ID");
        // The quoted spelling of the parameter must be matched to the old key value just like the
        // plain one above.
        ds.SetDeleteSQL("DELETE FROM T WHERE ID=:\"OLD_ID\"");
        ds.SetRefreshSQL("SELECT * FROM T WHERE ID=:ID");
    }

    std::string Row(int id) {
        TIBSQL q(db.get(), tr.get());
        q.SetSQL("SELECT NAME || '|' || COALESCE(AMOUNT, 'null') || '|' || COALESCE(NOTE, 'null') FROM T WHERE ID=:ID");
        q.ParamByName("ID").SetAsInteger(id);
        q.ExecQuery();
        return q.Eof() ? "<none>" : q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
    }

    // Members are destroyed in reverse order: the transaction goes first, then the connection,
    // then the database they use.
    test::TempDatabase temp;
    std::unique_ptr<TIBDatabase> db;
    std::unique_ptr<TIBTransaction> tr;
};

TEST_F(DataSet, WalksRowsForward) {
    TIBDataSet ds(db.get(), tr.get());
    ds.SetSelectSQL("SELECT ID, NAME FROM T WHERE ID >= :LO ORDER BY ID");
    ds.Prepare();
    ds.ParamByName("LO").SetAsInteger(2);
    ds.Open();
    std::vector<int> seen;
    // The lower-case name must find the column ID, so field lookup ignores case here.
    for (; !ds.Eof(); ds.Next()) seen.push_back(ds.FieldByName("id").AsInteger());
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "three");  // the last row stays current
    ds.First();
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
    ds.Close();
    EXPECT_FALSE(ds.Active());

    // A new parameter value counts from the next Open. No ID reaches 10, so the result is empty
    // and Eof holds at once.
    ds.ParamByName("LO").SetAsInteger(10);
    ds.Open();
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.IsEmpty());
}

TEST_F(DataSet, InsertEditDeleteRoundTrip) {
    TIBDataSet ds(db.get(), tr.get());
    ds.SetSelectSQL("SELECT * FROM T WHERE ID=:ID");
    SetStatements(ds);
    // No row has this key yet, so the data set opens empty and the insert below supplies its first
    // record.
    ds.ParamByName("ID").SetAsInteger(10);
    ds.Open();
    ASSERT_TRUE(ds.Eof());

    ds.Insert();
    EXPECT_EQ(ds.State(), TDataSetState::Insert);
    ds.FieldByName("ID").SetAsInteger(10);
    ds.FieldByName("NAME").SetAsString("ten");
    // These 18 digits fill NUMERIC(18,6) completely. They are given as text because a double
    // cannot hold them all exactly.
    ds.FieldByName("AMOUNT").SetAsString("123456789012.123456");
    ds.FieldByName("PRICE").SetAsFloat(2.345);  // BCD field: rounds to its 2 decimals
    // The length is spelled out because construction from the bare literal would stop at the zero
    // byte: 4 + 1 + 8 = 13.
    ds.FieldByName("NOTE").SetAsString(std::string("memo\0with nul", 13));
    ds.FieldByName("FLAG").SetAsBoolean(true);
    ds.Post();
    EXPECT_EQ(ds.State(), TDataSetState::Browse);
    // The length again covers the zero byte: 4 for "ten|", 19 for the amount, 1 for the bar and 13
    // for the note make 37.
    EXPECT_EQ(Row(10), std::string("ten|123456789012.123456|memo\0with nul", 37));
    EXPECT_EQ(test::Query(*db, "SELECT COUNT(*) FROM T"), "3");  // not committed yet

    // Edit changes the key: the modify statement finds the row by OLD_ID.
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::Edit);
    ds.FieldByName("ID").SetAsInteger(11);
    ds.FieldByName("NAME").SetAsString("eleven");
    ds.FieldByName("NOTE").Clear();
    // The old value stays 10 while the field already reads 11; the modify statement gets it as
    // OLD_ID.
    EXPECT_EQ(ds.FieldByName("ID").OldValue().AsInt64(), 10);
    ds.Post();
    EXPECT_EQ(Row(10), "<none>");
    EXPECT_EQ(Row(11), "eleven|123456789012.123456|null");

    ds.Edit();
    ds.FieldByName("NAME").SetAsString("changed");
    // Nothing was posted, so Cancel only has to restore the record, and the table row is
    // unchanged.
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "eleven");
    EXPECT_EQ(Row(11), "eleven|123456789012.123456|null");

    ds.Delete();
    EXPECT_EQ(Row(11), "<none>");
    EXPECT_TRUE(ds.Eof());
    tr->Commit();
    // The inserted row was deleted in the same transaction, so the commit leaves the three
    // original rows.
    EXPECT_EQ(test::Query(*db, "SELECT COUNT(*) FROM T"), "3");
}

TEST_F(DataSet, FailedPostKeepsTheEditForCancel) {
    TIBDataSet ds(db.get(), tr.get());
    ds.SetSelectSQL("SELECT * FROM T WHERE ID=1");
    SetStatements(ds);
    ds.Open();
    ds.Edit();
    ds.FieldByName("ID").SetAsInteger(2);  // duplicate key
    EXPECT_THROW(ds.Post(), EIBInterBaseError);
    // A refused Post must not leave the edit state, or the Cancel below could no longer bring back
    // the old key.
    EXPECT_EQ(ds.State(), TDataSetState::Edit);
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
    EXPECT_THROW(ds.FieldByName("NAME").SetAsString("x"), EIBClientError);  // browse state
}

TEST_F(DataSet, EmptyTextIsNullUnlessTheNullMarkIsCleared) {
    TIBDataSet ds(db.get(), tr.get());
    ds.SetSelectSQL("SELECT * FROM T WHERE ID=1");
    SetStatements(ds);
    ds.Open();
    ds.Edit();
    ds.FieldByName("NAME").SetAsString("");
    EXPECT_TRUE(ds.FieldByName("NAME").IsNull());
    ds.Post();
    EXPECT_EQ(test::Query(*db.get(), "SELECT COALESCE(NAME, 'null') FROM T WHERE ID=1"), "one");  // other transaction
    {
        TIBSQL q(db.get(), tr.get());
        q.SetSQL("SELECT NAME FROM T WHERE ID=1");
        q.ExecQuery();
        EXPECT_TRUE(q.Fields(0).IsNull());
    }
    ds.Edit();
    ds.FieldByName("NAME").SetAsString("");
    // The order matters: setting an empty text marks the field null, so the mark has to be cleared
    // afterwards.
    ds.FieldByName("NAME").SetNullFlag(false);
    EXPECT_FALSE(ds.FieldByName("NAME").IsNull());
    ds.Post();
    TIBSQL q(db.get(), tr.get());
    q.SetSQL("SELECT NAME FROM T WHERE ID=1");
    q.ExecQuery();
    EXPECT_FALSE(q.Fields(0).IsNull());
    EXPECT_EQ(q.Fields(0).AsString(), "");
}

TEST_F(DataSet, FieldDefinitionsFollowColumnTypes) {
    test::Exec(*db,
               "CREATE TABLE W (S SMALLINT NOT NULL, N42 NUMERIC(4,2), N92 NUMERIC(9,2), N152 NUMERIC(15,2), "
               "BI BIGINT, C CHAR(3), TS TIMESTAMP, TM TIME, BB BLOB, DP DOUBLE PRECISION)");
    tr->Commit();  // a snapshot older than the table would not know it
    tr->StartTransaction();
    TIBDataSet ds(db.get(), tr.get());
    // The key column comes first in the select list but gets no field, so field 0 is S. The table
    // is empty; the definitions come from the column types alone.
    ds.SetSelectSQL("SELECT RDB$DB_KEY, W.* FROM W");
    ds.Open();
    struct Expect {
        const char* name;
        TFieldType type;
        int size, precision;
        bool required;
    };
    // For BCD fields the size is the number of decimals, for strings the length. The precision
    // follows the storage and not the declaration: 4 for a 16-bit, 9 for a 32-bit and 18 for a
    // 64-bit number, which is why NUMERIC(15,2) reports 18.
    const Expect expected[] = {
        {"S", TFieldType::Smallint, 0, 0, true},   {"N42", TFieldType::BCD, 2, 4, false},
        {"N92", TFieldType::BCD, 2, 9, false},     {"N152", TFieldType::BCD, 2, 18, false},
        {"BI", TFieldType::Largeint, 0, 0, false}, {"C", TFieldType::String, 3, 0, false},
        {"TS", TFieldType::DateTime, 0, 0, false}, {"TM", TFieldType::Time, 0, 0, false},
        {"BB", TFieldType::Blob, 8, 0, false},     {"DP", TFieldType::Float, 0, 0, false},
    };
    ASSERT_EQ(ds.FieldCount(), std::size(expected));  // no field for the DB key
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TField& f = ds.Fields(i);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(f.FieldName(), expected[i].name);
        EXPECT_EQ(f.DataType(), expected[i].type);
        EXPECT_EQ(f.Size(), expected[i].size);
        EXPECT_EQ(f.Precision(), expected[i].precision);
        EXPECT_EQ(f.Required(), expected[i].required);
    }
    EXPECT_EQ(ds.FindField("NOPE"), nullptr);
    EXPECT_THROW(ds.FieldByName("NOPE"), EIBClientError);
}

TEST_F(DataSet, QueryRunsStatementsAndReadsRows) {
    TIBQuery query(db.get(), tr.get());
    query.SetSQL("UPDATE T SET NAME = NAME || :SUFFIX WHERE ID <= :MAXID");
    query.ParamByName("SUFFIX").SetAsString("!");
    query.ParamByName("MAXID").SetAsInteger(2);
    query.ExecSQL();
    EXPECT_EQ(query.RowsAffected(), 2);
    // The same object takes a new statement, and the select sees the uncommitted update because it
    // runs in the same transaction. Row 3 lies above MAXID and keeps its name.
    query.SetSQL("SELECT NAME FROM T ORDER BY ID");
    query.Open();
    std::string names;
    for (; !query.Eof(); query.Next()) names += query.FieldByName("NAME").AsString() + ";";
    EXPECT_EQ(names, "one!;two!;three;");
}

// A subclass that maps large scaled numbers to float fields and keeps empty
// texts, through the protected hooks only.
class TMappedDataSet : public TIBDataSet {
public:
    using TIBDataSet::TIBDataSet;
    // Counts the calls that really build the field list; those that only prepare the statement are
    // left out.
    int builds = 0;

    // Sets the value, then undoes the rule that an empty text becomes null: if a non-null text
    // left the field null, the mark is cleared in the current record itself. Field numbers and
    // mapped positions both count from 1, hence the two subtractions: NAME is field 2, entry 1
    // holds 2, and its column index is 1. Fields without a positive number are left alone.
    void SetFieldValue(TField& field, const TVariant& value) {
        field.SetAsVariant(value);
        if (field.IsString() && !value.IsNull() && field.IsNull() && field.FieldNo() > 0) {
            int column = MappedFieldPosition()[static_cast<size_t>(field.FieldNo() - 1)] - 1;
            CurrentRecord().nulls[static_cast<size_t>(column)] = false;
        }
    }

protected:
    void InternalInitFieldDefs() override {
        // Column types are known only after preparing. This call therefore prepares and leaves,
        // and the list is built by a call that finds the statement prepared.
        if (!QSelect().Prepared()) {
            Prepare();
            return;
        }
        ++builds;
        FieldDefList().clear();
        // There is one entry per column, though fewer fields may follow; entries without a field
        // stay 0.
        MappedFieldPosition().assign(QSelect().FieldCount(), 0);
        for (size_t i = 0; i < QSelect().FieldCount(); ++i) {
            const TIBXSQLVAR& col = QSelect().Fields(i);
            TFieldDef def;
            def.Name = col.AliasName();
            // AMOUNT is a 64-bit number of scale -6, below -4, and becomes Float. PRICE is a
            // 32-bit number of scale -2, fits no case and ends as Unknown.
            def.DataType = col.SQLType() == SQL_VARYING                        ? TFieldType::String
                           : col.SQLType() == SQL_INT64 && col.SQLScale() < -4 ? TFieldType::Float
                           : col.SQLType() == SQL_LONG && col.SQLScale() == 0  ? TFieldType::Integer
                                                                               : TFieldType::Unknown;
            // A skipped column gets no field, so later field numbers fall behind the column
            // numbers; the position map bridges that gap.
            if (def.DataType == TFieldType::Unknown) continue;
            def.Size = def.DataType == TFieldType::String ? col.SQLLen() : 0;
            FieldDefList().push_back(def);
            // Taken after the push, so the size is already the field's number counted from 1.
            FieldDefList().back().FieldNo = static_cast<int>(FieldDefList().size());
            MappedFieldPosition()[FieldDefList().size() - 1] = static_cast<int>(i + 1);
        }
    }
};

TEST_F(DataSet, SubclassMapsFieldsAndKeepsEmptyText) {
    TMappedDataSet ds(db.get(), tr.get());
    ds.SetSelectSQL("SELECT * FROM T WHERE ID=2");
    SetStatements(ds);
    // The shared modify statement names NOTE, for which this subclass makes no field, so it is
    // replaced by one that uses mapped columns only. This must follow SetStatements, which would
    // overwrite it.
    ds.SetModifySQL("UPDATE T SET NAME=:NAME, AMOUNT=:AMOUNT WHERE ID=:OLD_ID");
    ds.Open();
    EXPECT_EQ(ds.builds, 1);
    ASSERT_EQ(ds.FieldCount(), 3u);  // ID, NAME, AMOUNT
    EXPECT_EQ(ds.FieldByName("AMOUNT").DataType(), TFieldType::Float);
    // The decimal is an unscaled number with its count of decimals: 2500000 with 6 decimals is
    // 2.5.
    EXPECT_EQ(ds.FieldByName("AMOUNT").AsDecimal(), (TDecimal{2500000, 6}));
    ds.Edit();
    // This goes through the subclass's setter, because the plain field setter would store NULL for
    // the empty text.
    ds.SetFieldValue(ds.FieldByName("NAME"), TVariant::FromString(""));
    ds.SetFieldValue(ds.FieldByName("AMOUNT"), TVariant::FromString("999999999999.999999"));
    ds.Post();
    TIBSQL q(db.get(), tr.get());
    q.SetSQL("SELECT NAME, AMOUNT FROM T WHERE ID=2");
    q.ExecQuery();
    EXPECT_FALSE(q.Fields(0).IsNull());
    EXPECT_EQ(q.Fields(1).AsString(), "999999999999.999999");  // a float field loses no digits
}

}  // namespace
}  // namespace mirro
