// Log records of real logged changes: a source installed with its relation
// triggers, changes made there, the records read through the LOG2 and FIELD2
// procedures and a current-row statement, and the same records written into a
// package and read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Format.h"
#include "base/Streams.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/MirrovanError.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/package/PackageIO.h"
#include "engine/records/ReplLogRecord.h"
#include "tests/admin/MaintFixture.h"
#include "tests/engine/records/RecordTestUtil.h"
#include "tests/support/Isql.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;

// One row for the FIELDS configuration table. The type goes into FIELDTYPE: 1 is given to the two
// primary key columns, 2 to the columns whose logged values the tests look up, and 3 to common
// columns, for which no logged value is expected.
struct FieldDef {
    int32_t id, type;
    const char* name;
};
// FIELDIDs deliberately out of column order.
const FieldDef kFields[] = {
    {10, 1, "ID"},   {2, 1, "CODE"},   {5, 2, "NAME"},   {3, 2, "AMOUNT"}, {7, 2, "PRICE"},
    {8, 2, "BIG"},   {9, 2, "RATE"},   {4, 2, "AT_"},    {6, 2, "NOTE"},   {13, 2, "DATA"},
    {11, 3, "DAY_"}, {12, 3, "CLOCK"}, {14, 3, "EXTRA"},
};
// Positions in FIELDID order.
enum Pos { kCode, kAmount, kAt, kName, kNote, kPrice, kBig, kRate, kId, kDay, kClock, kData, kExtra, kCount };

// Gives a test a source table ITEMS with installed log triggers and two logged changes of one row,
// an insert followed by an update. Tests may add further changes through src and then walk the log
// with ForEachRecord, which rebuilds the engine's own reading sequence. The records arrive in the
// order of the changes, so the tests tell them apart by a running number.
class LogRecords : public test::MaintFixture {
protected:
    // The steps depend on each other: the configuration rows and the table come first, the system
    // objects are made from them, and the data changes follow, because a change made before the
    // triggers exist would leave no log record.
    void SetUp() override {
        MaintFixture::SetUp();
        // The base fixture enters the test login as the replication user. Another name takes its
        // place here, so the changes below come from a login that is not the replication user.
        Exec(*cfg, "UPDATE SCHEMADB SET REPLUSER='MIRRO_REPL'");
        Exec(*cfg, "UPDATE SCHEMADB SET DBMASK=1 WHERE GROUPID=1");
        Exec(*cfg,
             "INSERT INTO RELATIONS(SCHEMAID,GROUPID,RELATIONID,RELATIONNAME,TARGETNAME,TARGETTYPE) "
             "VALUES (1,1,7,'ITEMS','T_ITEMS','T')");
        for (const FieldDef& f : kFields)
            Exec(*cfg, Format("INSERT INTO FIELDS(SCHEMAID,GROUPID,RELATIONID,FIELDID,FIELDNAME,FIELDTYPE,TARGETNAME) "
                              "VALUES (1,1,7,{},'{}',{},'{}')",
                              f.id, f.name, f.type, f.name));
        // The primary key is declared as (ID, CODE), while the FIELDIDs are 10 and 2. Logged keys
        // therefore come out in the other order, CODE before ID.
        test::RunIsql(source.Name(), R"SQL(
CREATE TABLE ITEMS (
  ID INTEGER NOT NULL, CODE VARCHAR(10) NOT NULL, NAME VARCHAR(40), AMOUNT NUMERIC(9,2),
  PRICE NUMERIC(18,6), BIG BIGINT, RATE DOUBLE PRECISION, DAY_ DATE, CLOCK TIME, AT_ TIMESTAMP,
  NOTE BLOB SUB_TYPE 1, DATA BLOB SUB_TYPE 0, EXTRA VARCHAR(10), PRIMARY KEY (ID, CODE));
COMMIT;
)SQL");
        mirrovan.CreateSystemObjects(1, 255, 0, 0);
        src = test::Connect(source.Name());
        // The values are picked for their edge cases: a quote and a '|' inside a key, an 18-digit
        // decimal that a double cannot hold, a 64-bit integer near its lower limit, a line break
        // in the text blob, and zero bytes in the binary one.
        Exec(*src,
             "INSERT INTO ITEMS VALUES (1, 'O''B|1', 'first \xC3\xA4', 12.50, -123456789012.345678, "
             "-9000000000000000000, 2.5, DATE '1850-03-15', TIME '10:20:30.450', "
             "TIMESTAMP '2004-05-28 13:45:07.123', 'memo' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'line', "
             "x'00FF0061', 'x')");
        // PRICE, AT_ and DATA are not set here, yet the tests expect their new values in the
        // update's record as well. AMOUNT becomes null so that a logged null can be told from a
        // value that is absent.
        Exec(*src,
             "UPDATE ITEMS SET NAME='second', AMOUNT=NULL, BIG=9000000000000000001, RATE=0.1, "
             "NOTE='memo 2' WHERE ID=1");
    }
    void TearDown() override {
        // The connection is given up before the base class detaches the replicator and closes the
        // configuration database.
        src.reset();
        MaintFixture::TearDown();
    }

    // The log rows of schema 1, group 1 read as online records, each handed
    // to check while its statements are open.
    template <typename Check>
    void ForEachRecord(Check check, const std::string& rowColumns = "*") {
        TIBTransaction tr(src.get());
        // Read committed lets the statements see what other transactions have committed, and
        // rec_version makes them read the latest committed version of a row instead of stopping at
        // an uncommitted one.
        tr.Params() = TIBParamList{"read", "read_committed", "rec_version", "wait"};
        tr.StartTransaction();
        // One set of three statements serves the whole walk. The log cursor stays open throughout,
        // while the other two are executed anew for the record at hand.
        TIBSQL log(src.get(), &tr), fields(src.get(), &tr), row(src.get(), &tr);
        log.SetSQL("SELECT * FROM \"REPL$LOG2\"(1,1)");
        fields.SetSQL("SELECT * FROM \"REPL$FIELD2\"(:SCHEMAID,:SEQID,'',0)");
        log.ExecQuery();
        while (!log.Eof()) {
            TReplLogRecord_Online rec(mirrovan);
            // The order matters from here on: the log row supplies the ids and keys, the ids lead
            // to the cache prefix, the cached definitions fill FieldDefs, and these together with
            // the keys give the condition that selects the current row.
            rec.LoadLogRow(log);
            // A failed assertion leaves this helper but not the calling test. The tests compare
            // their record count afterwards, which also shows a walk that ended early.
            ASSERT_TRUE(mirrovan.CacheRelationDefs(rec.SchemaId, rec.GroupId, rec.RelationId, rec.CacheKey));
            rec.FieldDefs.Load(rec.CacheKey, mirrovan.Cache, 3);
            rec.FieldDefs.KeyValueConditions(3, 3, rec.NewKey, rec.OldKey, rec.ReplType);
            fields.ParamByName("SCHEMAID").SetAsInteger(1);
            fields.ParamByName("SEQID").SetAsInteger(rec.SeqId);
            fields.ExecQuery();
            rec.SetFieldSQL(&fields);
            // The key values stand as literals in the condition, so this statement needs new text
            // for each record, whereas the field statement takes its SEQID as a parameter. If the
            // row has been deleted meanwhile, the result is empty and the record reports
            // NoRecordData.
            row.SetSQL("SELECT " + rowColumns + " FROM ITEMS WHERE " + rec.FieldDefs.SourceKeyCondition);
            row.ExecQuery();
            rec.SetRecordSQL(row);
            check(rec);
            // Both statements are closed before the log moves on, because the next pass sets new
            // text or a new parameter and executes them again.
            row.Close();
            fields.Close();
            log.Next();
        }
        tr.Commit();
    }

    // Connection to the source database, used both for the changes a test makes and for reading
    // the log. It is opened after the system objects have been created.
    std::unique_ptr<TIBDatabase> src;
};

TEST_F(LogRecords, RelationCacheEntries) {
    std::string prefix;
    // The prefix is built from the three ids and starts the name of each cache entry belonging to
    // the relation.
    ASSERT_TRUE(mirrovan.CacheRelationDefs(1, 1, 7, prefix));
    EXPECT_EQ(prefix, "RD_1_1_7_");
    // No transaction was active before the call, so one that it opened for reading must be
    // finished again.
    EXPECT_FALSE(mirrovan.ConfigTransaction().InTransaction());
    // The number at the end of an entry name is the position in FIELDID order, not the FIELDID.
    // The ids run from 2 to 14 without a gap, so FIELDID 10 (ID) is at position 8 and FIELDID 14
    // (EXTRA) at position 12.
    const std::pair<std::string, std::string> entries[] = {
        {"Count", "13"},      {"RelationName", "ITEMS"}, {"TargetTName", "T_ITEMS"}, {"TargetType", "T"},
        {"Options", "0"},     {"FieldId_0", "2"},        {"FieldName_0", "CODE"},    {"FieldType_0", "1"},
        {"FieldId_8", "10"},  {"FieldName_8", "ID"},     {"TargetFName_8", "ID"},    {"Options_8", "0"},
        {"FieldId_12", "14"}, {"FieldName_12", "EXTRA"}, {"FieldType_12", "3"},
    };
    for (const auto& [key, value] : entries) EXPECT_EQ(mirrovan.Cache.GetValue(prefix + key), value) << key;

    // Read once: later changes of the configuration are not seen.
    Exec(*cfg, "DELETE FROM FIELDS");
    // The rows are gone from FIELDS, so the result and the count of 13 can come from nowhere but
    // the cache.
    ASSERT_TRUE(mirrovan.CacheRelationDefs(1, 1, 7, prefix));
    EXPECT_EQ(mirrovan.Cache.GetValue(prefix + "Count"), "13");

    // A relation without fields: only Count "0".
    const int before = mirrovan.Cache.Count();
    // False tells the caller that there are no fields to work with. The empty result is cached
    // too, as a single entry.
    EXPECT_FALSE(mirrovan.CacheRelationDefs(1, 1, 8, prefix));
    EXPECT_EQ(mirrovan.Cache.GetValue("RD_1_1_8_Count"), "0");
    EXPECT_EQ(mirrovan.Cache.Count(), before + 1);

    // An active configuration transaction is left as it is.
    mirrovan.ConfigTransaction().StartTransaction();
    // Relation 9 has not been asked for yet, so an entry left by the calls above cannot answer for
    // it.
    EXPECT_FALSE(mirrovan.CacheRelationDefs(1, 1, 9, prefix));
    EXPECT_TRUE(mirrovan.ConfigTransaction().InTransaction());
    mirrovan.ConfigTransaction().Commit();
}

TEST_F(LogRecords, FailedCacheReadRollsBackItsTransaction) {
    // With this prefix the configuration table names match no existing table, which makes the read
    // fail.
    mirrovan.ConfigDatabasePrefix = "NONE_";
    std::string prefix;
    EXPECT_ANY_THROW(mirrovan.CacheRelationDefs(1, 1, 7, prefix));
    EXPECT_FALSE(mirrovan.ConfigTransaction().InTransaction());
    // No count may stay behind after a failure. A leftover entry would be taken for a finished
    // read, and the later call with the right prefix would not go to the tables again.
    EXPECT_EQ(mirrovan.Cache.IndexOfKey("RD_1_1_7_Count"), -1);
    mirrovan.ConfigDatabasePrefix = "";
    EXPECT_TRUE(mirrovan.CacheRelationDefs(1, 1, 7, prefix));
}

// Both records share one current row, the state after the update, while their logged values
// differ. Checks of GetRecordField therefore expect the same for both, and checks of GetLogField
// depend on the record number.
TEST_F(LogRecords, OnlineRecordsOfAnInsertAndAnUpdate) {
    int n = 0;
    ForEachRecord([&](TReplLogRecord_Online& rec) {
        ++n;
        SCOPED_TRACE(Format("record {}", n));
        EXPECT_EQ(rec.ReplType, n == 1 ? 'I' : 'U');
        // The installed separator is a control character, so the '|' inside CODE does not split
        // the key. With '|' as separator the key would fall into three parts instead of two.
        EXPECT_EQ(rec.Separator, '\x05');
        EXPECT_EQ(rec.NewKey, (TStringOpenArray{"O'B|1", "1"}));  // key fields in FIELDID order: CODE, ID
        EXPECT_EQ(rec.FieldDefs.SourceKeyCondition, "(\"CODE\"='O''B|1') AND (\"ID\"='1')");
        EXPECT_FALSE(rec.NoRecordData());
        EXPECT_FALSE(rec.NoFieldData());
        ASSERT_EQ(rec.FieldCount(), kCount);

        // Current row (after the update).
        EXPECT_EQ(rec.GetRecordField(kBig).GetDataType(), 25);
        // Near 9 * 10^18 neighbouring doubles are 1024 apart, so the final 1 would be lost if the
        // value passed through a floating point number.
        EXPECT_EQ(rec.GetRecordField(kBig).GetAsInt64(), 9000000000000000001LL);
        EXPECT_EQ(rec.GetRecordField(kPrice).GetDataType(), 6);
        // The NUMERIC(18,6) column arrives as a whole number with its scale: -123456789012345678
        // divided by 10^6 is -123456789012.345678, with no digit rounded away.
        EXPECT_EQ(rec.GetRecordField(kPrice).GetAsVariant(), TVariant::FromDecimal({-123456789012345678LL, 6}));
        // This holds for the insert's record too, since the row is read after the update has
        // cleared AMOUNT.
        EXPECT_TRUE(rec.GetRecordField(kAmount).GetIsNull());
        EXPECT_EQ(rec.GetRecordField(kNote).GetDataType(), 16);
        EXPECT_EQ(rec.GetRecordField(kData).GetDataType(), 15);
        // The length is given explicitly because the first byte is zero and a string built from
        // the bare literal would be empty.
        EXPECT_EQ(rec.GetRecordField(kData).GetAsString(), std::string("\x00\xFF\x00\x61", 4));

        // Logged values; each call rebinds the one accessor.
        TReplLogField* name = rec.GetLogField('N', kName);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->GetAsString(), n == 1 ? "first \xC3\xA4" : "second");
        TReplLogField* rate = rec.GetLogField('N', kRate);
        // The pointer is the same object, now bound to RATE. Whatever is needed from NAME has to
        // be read before the next GetLogField call.
        EXPECT_EQ(rate, name);
        EXPECT_EQ(LogFieldDataLetter(*rate), 'D');
        EXPECT_DOUBLE_EQ(rate->GetAsFloat(), n == 1 ? 2.5 : 0.1);
        // Backwards: re-executes the statement.
        TReplLogField* amount = rec.GetLogField('N', kAmount);
        ASSERT_NE(amount, nullptr);
        if (n == 1) {
            // The text keeps the column's two decimals, so 12.50 does not shrink to 12.5.
            EXPECT_EQ(amount->GetAsString(), "12.50");
            EXPECT_EQ(LogFieldDataLetter(*amount), 'S');
        } else {
            // A logged null is an accessor that reports null and has the letter N; a value that
            // was not logged is a null pointer.
            EXPECT_TRUE(amount->GetIsNull());
            EXPECT_EQ(LogFieldDataLetter(*amount), 'N');
        }
        EXPECT_EQ(rec.GetLogField('N', kBig)->GetAsString(), n == 1 ? "-9000000000000000000" : "9000000000000000001");
        EXPECT_EQ(rec.GetLogField('N', kPrice)->GetAsString(), "-123456789012.345678");
        TReplLogField* note = rec.GetLogField('N', kNote);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->GetDataType(), 16);
        EXPECT_EQ(LogFieldDataLetter(*note), 'M');
        EXPECT_EQ(note->GetAsString(), n == 1 ? "memo\r\nline" : "memo 2");
        TReplLogField* at = rec.GetLogField('N', kAt);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(LogFieldDataLetter(*at), 'T');
        // The last part of the time counts ten-thousandths of a second, so .123 seconds is written
        // as 1230.
        EXPECT_DOUBLE_EQ(at->GetAsDateTime(), EncodeDateTime({2004, 5, 28}, {13, 45, 7, 1230}));
        TReplLogField* data = rec.GetLogField('N', kData);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(LogFieldDataLetter(*data), 'B');
        EXPECT_EQ(data->GetAsString(), std::string("\x00\xFF\x00\x61", 4));
        // Not logged: key and common fields; old values only for the update.
        EXPECT_EQ(rec.GetLogField('N', kExtra), nullptr);
        EXPECT_EQ(rec.GetLogField('O', kId), nullptr);
        TReplLogField* oldName = rec.GetLogField('O', kName);
        if (n == 1) {
            EXPECT_EQ(oldName, nullptr);
        } else {
            ASSERT_NE(oldName, nullptr);
            EXPECT_EQ(oldName->GetAsString(), "first \xC3\xA4");
        }
        // After the cursor ran past the last row, earlier rows are found again.
        EXPECT_EQ(rec.GetLogField('O', kExtra), nullptr);
        ASSERT_NE(rec.GetLogField('N', kName), nullptr);
    });
    // Without this count the test would also pass if the log held no records, as the checks above
    // would not run.
    EXPECT_EQ(n, 2);
}

// The current row is read with the columns NAME and ID alone. CODE still appears in the WHERE
// condition but not in the result, which is what HasField and GetRecordField go by.
TEST_F(LogRecords, ColumnsMissingFromTheCurrentRow) {
    int n = 0;
    ForEachRecord(
        [&](TReplLogRecord_Online& rec) {
            ++n;
            EXPECT_TRUE(rec.HasField(kName));
            EXPECT_TRUE(rec.HasField(kId));
            EXPECT_FALSE(rec.HasField(kCode));
            EXPECT_EQ(rec.GetRecordField(kName).GetAsString(), "second");
            try {
                // Asking for the missing column must raise an error that names field and relation,
                // not yield a null that could pass for data.
                rec.GetRecordField(kCode);
                ADD_FAILURE() << "no error";
            } catch (const EMirrovanError& e) {
                EXPECT_STREQ(e.what(), "Field \"CODE\" not found in source relation \"ITEMS\"");
                EXPECT_EQ(e.Code(), 1);
            }
        },
        "NAME, ID");
    EXPECT_EQ(n, 2);
}

TEST_F(LogRecords, DeletedRowHasNoCurrentRow) {
    Exec(*src, "DELETE FROM ITEMS");
    int n = 0;
    ForEachRecord([&](TReplLogRecord_Online& rec) {
        // The first two records belong to the fixture's insert and update; the delete is the
        // third.
        if (++n < 3) return;
        EXPECT_EQ(rec.ReplType, 'D');
        EXPECT_EQ(rec.OldKey, (TStringOpenArray{"O'B|1", "1"}));
        EXPECT_TRUE(rec.NoRecordData());
        // The old value is the one the row had when it was deleted, as the update left it. A
        // delete has no new values, so the same field under 'N' is absent.
        EXPECT_EQ(rec.GetLogField('O', kBig)->GetAsString(), "9000000000000000001");
        EXPECT_EQ(rec.GetLogField('N', kBig), nullptr);
    });
    EXPECT_EQ(n, 3);
}

// The log rows are written by hand here to reach combinations the triggers did not produce in this
// fixture: a null type, a null and an empty key, and a relation without configuration.
TEST_F(LogRecords, LogRowTexts) {
    // Removes the fixture's two records so that SEQID 5001 is the first row read.
    Exec(*src, "DELETE FROM \"REPL$LOG\"");
    // The statement has no WHERE, so each relation's row in REPL$CONFIG gets the visible separator
    // used in the keys below.
    Exec(*src, "UPDATE \"REPL$CONFIG\" SET SEPARATOR='|'");
    Exec(*src,
         "INSERT INTO \"REPL$LOG\" (SCHEMAID,GROUPID,DBMASK,SEQID,RELATIONID,REPLTYPE,OLDPKEY,NEWPKEY) "
         "VALUES (1,1,1,5001,7,NULL,'1|2',NULL)");
    Exec(*src,
         "INSERT INTO \"REPL$LOG\" (SCHEMAID,GROUPID,DBMASK,SEQID,RELATIONID,REPLTYPE,OLDPKEY,NEWPKEY) "
         "VALUES (1,1,1,5002,99,'D','a|b','')");
    TIBTransaction tr(src.get());
    tr.StartTransaction();
    TIBSQL log(src.get(), &tr);
    log.SetSQL("SELECT * FROM \"REPL$LOG2\"(1,1)");
    log.ExecQuery();
    ASSERT_FALSE(log.Eof());
    TReplLogRecord_Online first(mirrovan);
    first.LoadLogRow(log);
    EXPECT_EQ(first.SeqId, 5001);
    EXPECT_EQ(first.SchemaId, 1);
    EXPECT_EQ(first.GroupId, 1);
    EXPECT_EQ(first.RelationId, 7);
    // A null REPLTYPE is read as a blank.
    EXPECT_EQ(first.ReplType, ' ');
    EXPECT_EQ(first.Separator, '|');
    EXPECT_EQ(first.OldKey, (TStringOpenArray{"1", "2"}));
    EXPECT_TRUE(first.NewKey.empty());
    // The insert names no time stamp column, so the value must have been supplied by the database
    // itself.
    EXPECT_GT(first.Stamp, EncodeDate(2020, 1, 1));
    ASSERT_TRUE(log.Next());
    TReplLogRecord_Online second(mirrovan);
    second.LoadLogRow(log);
    EXPECT_EQ(second.ReplType, 'D');
    EXPECT_EQ(second.Separator, ' ');  // no CONFIG row for the relation
    // With a blank as separator, "a|b" contains nothing to split on and stays one key part. Under
    // relation 7 the same text would give two.
    EXPECT_EQ(second.OldKey, (TStringOpenArray{"a|b"}));
    // Records that were given no statements carry no data.
    EXPECT_TRUE(second.NoRecordData());
    EXPECT_TRUE(second.NoFieldData());
    EXPECT_EQ(second.GetLogField('N', 0), nullptr);
    log.Close();
    tr.Commit();
}

// The same value through both records: texts, or date-times for date types.
void ExpectSameValue(const TReplLogField* online, const TReplLogField* offline, const std::string& what) {
    // Either both records have the value or neither does. The assertion returns from this helper
    // alone, so the remaining fields are still compared.
    ASSERT_EQ(online == nullptr, offline == nullptr) << what;
    if (online == nullptr) return;
    EXPECT_EQ(online->GetIsNull(), offline->GetIsNull()) << what;
    EXPECT_EQ(LogFieldDataLetter(*online), LogFieldDataLetter(*offline)) << what;
    EXPECT_EQ(online->GetDataType(), offline->GetDataType()) << what;
    const uint8_t t = online->GetDataType();
    if (t == 9 || t == 10 || t == 11) {
        EXPECT_DOUBLE_EQ(online->GetAsDateTime(), offline->GetAsDateTime()) << what;
    } else {
        EXPECT_EQ(online->GetAsString(), offline->GetAsString()) << what;
    }
    // 64-bit integers are compared as numbers as well, which covers the direct conversion besides
    // the text.
    if (t == 25) {
        EXPECT_EQ(online->GetAsInt64(), offline->GetAsInt64()) << what;
    }
}

TEST_F(LogRecords, PackageRoundTrip) {
    // A second row, inserted and deleted: records without a current row.
    Exec(*src, "INSERT INTO ITEMS (ID, CODE, NAME, DATA) VALUES (2, 'B', 'two', x'00')");
    Exec(*src, "DELETE FROM ITEMS WHERE ID=2");
    TMemoryStream package;
    int32_t records = 0, relations = 0;
    // The counters are passed to each call and carried on: four records are written, but the
    // relation they share is counted once.
    ForEachRecord([&](TReplLogRecord_Online& rec) { mirrovan.WritePackageRecord(rec, package, records, relations); });
    EXPECT_EQ(records, 4);
    EXPECT_EQ(relations, 1);

    TPackageHeader header;
    header.SchemaId = 1;
    header.GroupId = 1;
    package.SetPosition(0);
    int n = 0;
    // The log is walked a second time in the same order while the package is read from its start,
    // so the two sides stay in step record by record.
    ForEachRecord([&](TReplLogRecord_Online& rec) {
        ++n;
        SCOPED_TRACE(Format("record {}", n));
        TRelationBlock relation;
        auto back = test::ReadBackRecord(mirrovan, package, header, rec.CacheKey, 3, &relation);
        // The relation's block precedes its first record, which is why the name is checked for
        // record 1 and not for the later ones.
        if (n == 1) {
            EXPECT_EQ(relation.Name, "ITEMS");
        }
        EXPECT_EQ(back->SeqId, rec.SeqId);
        EXPECT_EQ(back->ReplType, rec.ReplType);
        EXPECT_EQ(back->Separator, rec.Separator);
        EXPECT_EQ(back->OldKey, rec.OldKey);
        EXPECT_EQ(back->NewKey, rec.NewKey);
        // A day has 86400000 milliseconds, so the tolerance is 0.6 ms expressed in days: half a
        // millisecond of rounding and a little margin.
        EXPECT_NEAR(back->Stamp, rec.Stamp, 0.6 / 86400000.0);  // the stamp keeps milliseconds
        EXPECT_EQ(back->NoRecordData(), rec.NoRecordData());
        for (int i = 0; i < kCount; ++i) {
            const std::string name = rec.FieldDefs.ItemAt(i).FieldName;
            if (!rec.NoRecordData()) ExpectSameValue(&rec.GetRecordField(i), &back->GetRecordField(i), "row " + name);
            ExpectSameValue(rec.GetLogField('O', i), back->GetLogField('O', i), "old " + name);
            // Old values are compared for all fields, new ones for fields of type 2 only.
            if (rec.FieldDefs.Order[static_cast<size_t>(i)].FieldType != 2) continue;
            // NEW: the logged value, else the current one
            const TReplLogField* expected = rec.GetLogField('N', i);
            // This mirrors how a package record is filled. The row with ID 2 is already deleted,
            // so its records have no current row to fall back on and an unlogged value must be
            // absent on both sides.
            if (expected == nullptr && !rec.NoRecordData()) expected = &rec.GetRecordField(i);
            ExpectSameValue(expected, back->GetLogField('N', i), "new " + name);
        }
    });
    EXPECT_EQ(n, 4);
    // Leftover bytes would mean that writer and reader disagree about the layout.
    EXPECT_EQ(PackageBytesLeft(package), 0);
}

}  // namespace
}  // namespace mirro
