// Current rows whose short blobs come carried in the row (no read of the
// blob itself) give every value a read of the blob gives on the same
// connection: binary and text blobs of several character sets, short,
// at the carried length, longer, empty, null and with zero bytes; through
// the cursor along the log (an integer key) and through the select per
// change (a text key); on a source connection in UTF8 and on one without a
// character set.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/source/CarriedBlobs.h"
#include "engine/source/SourceReader.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using Fx = test::ReplRunFixture;

const char* kColumns[] = {"BIN", "TN", "TU", "TW"};

// The rows' blob values as SQL literals, one row per list.
const std::vector<std::vector<std::string>>& Values() {
    static const std::vector<std::vector<std::string>> values = {
        {"x'00FF0001'", "x'41FF0042'", "'gr\xC3\xBC\xC3\x9F'", "'caf\xC3\xA9'"},
        {"''", "''", "''", "''"},
        {"NULL", "NULL", "NULL", "NULL"},
        {Format("LPAD('', {}, 'b')", kCarriedBlobBytes), Format("LPAD('', {}, 'n')", kCarriedBlobBytes),
         Format("LPAD('', {}, 'u')", kCarriedBlobBytes), Format("LPAD('', {}, 'w')", kCarriedBlobBytes)},
        {Format("LPAD('', {}, 'b')", kCarriedBlobBytes + 1), "LPAD('', 5000, 'n')",
         Format("LPAD('', {}, 'u')", kCarriedBlobBytes + 1), "LPAD('', 3000, 'w')"},
    };
    return values;
}

class CarriedBlobs : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* blobs =
            "BIN BLOB SUB_TYPE 0, TN BLOB SUB_TYPE 1 CHARACTER SET NONE, TU BLOB SUB_TYPE 1 CHARACTER SET UTF8, "
            "TW BLOB SUB_TYPE 1 CHARACTER SET WIN1252";
        std::vector<test::RunField> fields = {{"ID", 1}};
        for (const char* column : kColumns) fields.push_back({column, 3});
        fx_.AddTable(1, "CI", Format("CREATE TABLE CI (ID INTEGER NOT NULL PRIMARY KEY, {})", blobs), fields);
        fx_.AddTable(2, "CV", Format("CREATE TABLE CV (ID VARCHAR(10) NOT NULL PRIMARY KEY, {})", blobs), fields);
        fx_.Install();
        Exec(fx_.Config(), Format("UPDATE DATABASES SET CHARSET={} WHERE DBID=1", GetParam()));
        auto user = fx_.User();
        for (const char* table : {"CI", "CV"})
            for (size_t r = 0; r < Values().size(); ++r) {
                const auto& v = Values()[r];
                Exec(*user,
                     Format("INSERT INTO {} VALUES ('{}', {}, {}, {}, {})", table, r + 1, v[0], v[1], v[2], v[3]));
            }
    }

    Fx fx_;
};

TEST_P(CarriedBlobs, CurrentRowsGiveWhatReadingTheBlobGives) {
    TIBDatabase source;
    std::string prefix;
    fx_.Replicator().ConnectReplDatabase(source, 1, 0, 1, false, prefix);
    TIBTransaction transaction(&source);
    transaction.Params().Assign({"read", "concurrency"});
    transaction.StartTransaction();
    TLogScope scope;
    scope.SchemaIds = {1};
    TSourceReader reader(fx_.Replicator(), source, transaction, prefix, scope, false);
    reader.Open();
    size_t changes = 0;
    for (; !reader.Eof(); reader.Next()) {
        TReplLogRecord_Online rec(fx_.Replicator());
        reader.Load(rec);
        std::string key;
        ASSERT_TRUE(fx_.Replicator().CacheRelationDefs(rec.SchemaId, rec.GroupId, rec.RelationId, key));
        rec.CacheKey = key;
        rec.FieldDefs.Load(key, fx_.Replicator().Cache, 3);
        rec.FieldDefs.KeyValueConditions(3, 3, rec.NewKey, rec.OldKey, rec.ReplType);
        reader.Attach(rec, true);
        ASSERT_FALSE(rec.NoRecordData());
        // The same row with its blobs read, on the same connection.
        TIBSQL read(&source, &transaction);
        read.SetSQL(Format("SELECT * FROM {} WHERE ID='{}'", rec.FieldDefs.RelationName, rec.NewKey.at(0)));
        read.ExecQuery();
        ASSERT_FALSE(read.Eof());
        for (int n = 1; n < rec.FieldDefs.FieldCount(); ++n) {
            const std::string column = rec.FieldDefs.ItemAt(n).FieldName;
            SCOPED_TRACE(Format("{} {} {}", rec.FieldDefs.RelationName, rec.NewKey.at(0), column));
            const TReplLogField& value = rec.GetRecordField(n);
            const TIBXSQLVAR& expected = read.FieldByName(column);
            EXPECT_EQ(value.GetIsNull(), expected.IsNull());
            EXPECT_EQ(value.GetAsString(), expected.AsString());
            EXPECT_EQ(value.GetAsVariant(), expected.IsNull() ? TVariant() : TVariant::FromString(expected.AsString()));
            EXPECT_EQ(value.GetDataType(), column == "BIN" ? 15 : 16);
        }
        read.Close();
        reader.Release(rec);
        ++changes;
    }
    EXPECT_EQ(changes, 2 * Values().size());
    reader.Close();
    transaction.Commit();
}

INSTANTIATE_TEST_SUITE_P(SourceConnections, CarriedBlobs, ::testing::Values("'UTF8'", "'NONE'"),
                         [](const auto& info) { return std::string(info.param[1] == 'N' ? "NONE" : "UTF8"); });

}  // namespace
}  // namespace mirro
