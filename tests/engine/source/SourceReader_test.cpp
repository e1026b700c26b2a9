// The source reader on the live server: the log rows of a run in the order
// per schema and group, each change's logged values found by its whole key
// (rows of another group between two changes asked for are never taken for
// the change's), and its current row read only when a target asks for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/source/SourceReader.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::Rows;
using Fx = test::ReplRunFixture;

// Table A in group 1 (target A), table B in group 2 (target B): ID key, V
// logged, W read from the current row.
class SourceReader : public ::testing::Test {
protected:
    void SetUp() override {
        Exec(fx_.Config(), "DELETE FROM SCHEMADB WHERE SCHEMAID=1 AND GROUPID=1 AND DBID<>2");
        Exec(fx_.Config(), Format("INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER,REPLPSW) "
                                  "VALUES (1,2,{},1,'{}','Rpw1')",
                                  Fx::kTargetB, fx_.ReplUser()));
        for (const auto& [table, group] : {std::pair{"A", 1}, std::pair{"B", 2}})
            fx_.AddTable(
                1, table,
                Format("CREATE TABLE {} (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20), W VARCHAR(20))", table),
                {{"ID", 1}, {"V", 2}, {"W", 3}}, 0, group);
        fx_.Install({{1, 0, 0}, {1, 1, Fx::kTargetA}, {1, 2, Fx::kTargetB}});
        auto user = fx_.User();
        // The log by SEQID: A1, B1, A2, A1 deleted, B1 updated.
        for (const char* change : {"INSERT INTO A VALUES (1, 'a1', 'w')", "INSERT INTO B VALUES (1, 'b1', 'w')",
                                   "INSERT INTO A VALUES (2, 'a2', 'w')", "DELETE FROM A WHERE ID=1",
                                   "UPDATE B SET V='b1 new', W='w new' WHERE ID=1"})
            Exec(*user, change);
    }

    // A reader over every row of the schema, in the read transaction of a
    // connection of the replication user.
    std::unique_ptr<TSourceReader> Reader() {
        fx_.Replicator().ConnectReplDatabase(source_, 1, 0, 1, false, prefix_);
        transaction_ = std::make_unique<TIBTransaction>(&source_);
        transaction_->Params().Assign({"read", "concurrency"});
        transaction_->StartTransaction();
        TLogScope scope;
        scope.SchemaIds = {1};
        scope.WithoutBits = true;
        auto reader = std::make_unique<TSourceReader>(fx_.Replicator(), source_, *transaction_, prefix_, scope, false);
        reader->Open();
        return reader;
    }

    // Loads the current row into rec with the relation's definitions.
    void Load(TSourceReader& reader, TReplLogRecord_Online& rec) {
        reader.Load(rec);
        std::string prefix;
        ASSERT_TRUE(fx_.Replicator().CacheRelationDefs(rec.SchemaId, rec.GroupId, rec.RelationId, prefix));
        rec.FieldDefs = TReplFieldDefs();
        rec.CacheKey = prefix;
        rec.FieldDefs.Load(prefix, fx_.Replicator().Cache, 3);
        rec.FieldDefs.KeyValueConditions(3, 3, rec.NewKey, rec.OldKey, rec.ReplType);
    }

    // The logged new value of V (position 1), "-" when none.
    static std::string LoggedV(TReplLogRecord_Online& rec) {
        const TReplLogField* value = rec.GetLogField('N', 1);
        return value == nullptr ? "-" : value->GetAsString();
    }

    Fx fx_;
    TIBDatabase source_;
    std::string prefix_;
    std::unique_ptr<TIBTransaction> transaction_;
};

TEST_F(SourceReader, RowsComeInTheOrderOfEachSchemaAndGroup) {
    auto reader = Reader();
    std::vector<std::string> keys;
    for (; !reader->Eof(); reader->Next()) {
        const TLogRowKey key = reader->Key();
        keys.push_back(Format("{}/{}/{}/{}", key.SchemaId, key.GroupId, key.SeqId, reader->RelationName()));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"1/1/1/A", "1/1/3/A", "1/1/4/A", "1/2/2/B", "1/2/5/B"}));
}

// Only group 2's changes are attached; the values of group 1's rows lie in
// between (their SEQIDs 3 and 4 are above B's first change): each change
// still gets its own logged values, and a second change of the same row (a
// target of another dialect) gets them as well.
TEST_F(SourceReader, ValuesAreFoundByTheChangesWholeKey) {
    auto reader = Reader();
    std::vector<std::string> values;
    TReplLogRecord_Online rec(fx_.Replicator()), second(fx_.Replicator());
    for (; !reader->Eof(); reader->Next()) {
        if (reader->Key().GroupId != 2) continue;
        for (TReplLogRecord_Online* r : {&rec, &second}) {
            Load(*reader, *r);
            reader->Attach(*r, true);
            values.push_back(Format("{}:{}", r->SeqId, LoggedV(*r)));
            reader->Release(*r);
        }
    }
    EXPECT_EQ(values, (std::vector<std::string>{"2:b1", "2:b1", "5:b1 new", "5:b1 new"}));
}

// The current row is read when a target first asks for it: a table the
// replication user may no longer read fails then, with the source's own
// error, and not when the change is attached or its logged values are read;
// a change attached without its current row never reads it.
TEST_F(SourceReader, TheCurrentRowIsReadOnlyWhenAskedFor) {
    Exec(*test::ConnectAdmin(fx_.SourceName()), "REVOKE SELECT ON A FROM " + fx_.ReplUser());
    auto reader = Reader();
    TReplLogRecord_Online rec(fx_.Replicator());
    Load(*reader, rec);
    ASSERT_EQ(rec.SeqId, 1);
    reader->Attach(rec, false);
    EXPECT_EQ(LoggedV(rec), "a1");
    EXPECT_TRUE(rec.NoRecordData());
    EXPECT_FALSE(rec.HasField(2));
    reader->Release(rec);

    Load(*reader, rec);
    reader->Attach(rec, true);
    EXPECT_EQ(LoggedV(rec), "a1");
    try {
        rec.NoRecordData();
        ADD_FAILURE() << "the current row was read";
    } catch (const ESourceReadFailed& e) {
        ASSERT_TRUE(e.Source);
        try {
            std::rethrow_exception(e.Source);
        } catch (const std::exception& source) {
            EXPECT_NE(std::string(source.what()).find("no permission"), std::string::npos) << source.what();
            EXPECT_EQ(dynamic_cast<const ESourceReadFailed*>(&source), nullptr);
        }
    }
    reader->Release(rec);

    // B's table is readable: its current row is the one of the change's key.
    for (reader->Next(); reader->Key().GroupId != 2; reader->Next()) {
    }
    Load(*reader, rec);
    reader->Attach(rec, true);
    ASSERT_FALSE(rec.NoRecordData());
    EXPECT_EQ(rec.GetRecordField(2).GetAsString(), "w new");
    reader->Release(rec);
}

}  // namespace
}  // namespace mirro
