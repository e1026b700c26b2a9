// The log rows and logged values read straight from the LOG and FIELD
// tables are those LOG2 and FIELD2 answer, in their order: log rows of two
// schemas and groups, one of a relation without a CONFIG row, masks with
// and without the target's bit; values of every data type, texts, blobs and
// memos short and long, empty, with zero bytes and outside ASCII.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/EngineText.h"
#include "engine/source/LogRowsSql.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;

// Rows of a statement whose ":NAME" references are no parameters, the
// first count columns of each as texts joined by "|".
std::vector<std::string> Rows(TIBDatabase& db, const std::string& sql, size_t count) {
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    q.SetParamCheck(false);
    q.SetSQL(sql);
    q.ExecQuery();
    std::vector<std::string> rows;
    for (; !q.Eof(); q.Next()) {
        std::string row;
        for (size_t i = 0; i < count && i < q.FieldCount(); ++i)
            row += (i > 0 ? "|" : "") + (q.Fields(i).IsNull() ? std::string("<null>") : q.Fields(i).AsString());
        rows.push_back(row);
    }
    q.Close();
    tr.Commit();
    return rows;
}

class LogRowsSql : public ::testing::Test {
protected:
    void SetUp() override {
        fx.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(3000))", {{"ID", 1}, {"A", 2}});
        fx.Install();
        source = test::ConnectAdmin(fx.SourceName());
        // SCHEMAID, GROUPID, RELATIONID, DBMASK, DBMASK_PENDING; relation 9
        // has no CONFIG row.
        const int rows[][5] = {{1, 1, 1, 1, 0}, {2, 1, 1, 3, 0}, {1, 2, 1, 2, 1}, {1, 1, 9, 5, 0},
                               {1, 1, 1, 0, 1}, {2, 2, 1, 1, 0}, {1, 1, 1, 2, 0}, {1, 1, 1, -1, 0}};
        for (const auto& r : rows)
            Exec(*source, Format("INSERT INTO \"REPL$LOG\" (SCHEMAID,GROUPID,RELATIONID,DBMASK,DBMASK_PENDING,REPLTYPE,"
                                 "OLDPKEY,NEWPKEY) VALUES ({},{},{},{},{},'U','1','2')",
                                 r[0], r[1], r[2], r[3], r[4]));
        seqIds = test::Rows(*source, "SELECT SEQID FROM \"REPL$LOG\" ORDER BY SEQID");
    }

    // FIELD_INSERT of a value of log row seqId, as the triggers log it.
    void LogValue(const std::string& seqId, char mode, int fieldId, char type, const std::string& column,
                  const std::string& value) {
        const std::string schemaId = test::Query(*source, "SELECT SCHEMAID FROM \"REPL$LOG\" WHERE SEQID=" + seqId);
        std::string values;
        for (const char* name : {"N", "B", "M", "I", "T", "D", "S"})
            values += std::string(",") + (column == name ? value : "NULL");
        Exec(*source, Format("EXECUTE PROCEDURE \"REPL$FIELD_INSERT\"({},{},'{}',{},'{}'{})", schemaId, seqId, mode,
                             fieldId, type, values));
    }

    test::ReplRunFixture fx;
    std::unique_ptr<TIBDatabase> source;
    std::vector<std::string> seqIds;
};

TEST_F(LogRowsSql, LogRowsAreLog2s) {
    for (const auto& [schemaId, groupId] : std::vector<std::pair<int, int>>{{1, 1}, {1, 0}, {0, 1}, {0, 0}, {2, 2}}) {
        SCOPED_TRACE(Format("{}/{}", schemaId, groupId));
        const std::vector<std::string> log2 =
            Rows(*source, Format("SELECT * FROM \"REPL$LOG2\"({},{}) WHERE DBMASK<>0", schemaId, groupId), 12);
        ASSERT_FALSE(log2.empty());
        EXPECT_EQ(Rows(*source, LogRowsSelect(3, "REPL$", TLogScope::Of(schemaId, groupId)), 12), log2);
        for (int mask : {1, 2, 4}) {
            SCOPED_TRACE(mask);
            EXPECT_EQ(Rows(*source,
                           Format("SELECT L.SEQID FROM \"REPL$LOG\" L WHERE {} ORDER BY {}",
                                  LogRowsCondition("L", TLogScope::Of(schemaId, groupId), mask), LogRowsOrder("L")),
                           1),
                      Rows(*source,
                           Format("SELECT SEQID FROM \"REPL$LOG2\"({},{}) WHERE DBMASK<>0 AND BIN_AND(DBMASK,{})<>0",
                                  schemaId, groupId, mask),
                           1));
        }
    }
}

// The rows of lists of schemas and groups, rows without a target bit (the
// online run reads every row LOG2 answers) and the stamp order.
TEST_F(LogRowsSql, ScopesAreLog2sRows) {
    struct Case {
        TIntegerOpenArray schemaIds, groupIds;
        bool withoutBits, stampOrder;
        const char* log2;
    };
    for (const Case& c :
         {Case{{1, 2}, {}, false, false, "SELECT * FROM \"REPL$LOG2\"(0,0) WHERE DBMASK<>0 AND SCHEMAID IN (1,2)"},
          Case{{1}, {1, 2}, true, false, "SELECT * FROM \"REPL$LOG2\"(1,0) WHERE GROUPID IN (1,2)"},
          Case{{}, {}, true, false, "SELECT * FROM \"REPL$LOG2\"(0,0)"},
          Case{{}, {}, true, true, "SELECT * FROM \"REPL$LOG2\"(0,0) ORDER BY STAMP,SCHEMAID,GROUPID,SEQID"}}) {
        SCOPED_TRACE(c.log2);
        TLogScope scope;
        scope.SchemaIds = c.schemaIds;
        scope.GroupIds = c.groupIds;
        scope.WithoutBits = c.withoutBits;
        const std::vector<std::string> log2 = Rows(*source, c.log2, 12);
        ASSERT_FALSE(log2.empty());
        EXPECT_EQ(Rows(*source, LogRowsSelect(3, "REPL$", scope, c.stampOrder), 12), log2);
    }
}

// A FIELD2 row as the field rows answer it: a blob or memo of at most
// kInlineTextBytes is carried whole in DATA_S as well.
std::string WithBlobCarried(const std::string& field2Row) {
    std::vector<std::string> columns;
    for (size_t at = 0;;) {
        const size_t bar = field2Row.find('|', at);
        columns.push_back(field2Row.substr(at, bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    if (columns.size() != 12) return field2Row;
    const std::string& type = columns[4];
    const std::string& blob = type == "B" ? columns[6] : columns[7];
    if ((type == "B" || type == "M") && blob != "<null>" && blob.size() <= static_cast<size_t>(kInlineTextBytes))
        columns[11] = blob;
    std::string row;
    for (const std::string& c : columns) row += (row.empty() ? "" : "|") + c;
    return row;
}

TEST_F(LogRowsSql, FieldRowsAreField2sWhereTheyCarryTheirValue) {
    const std::string longText(1500, 'y');
    const std::string edge(1023, 'e');  // with its closing zero byte the longest carried
    // Values out of FIELD2's order, one log row without any.
    for (size_t i = 0; i < seqIds.size(); ++i) {
        if (i == 4) continue;
        const std::string& seqId = seqIds[i];
        LogValue(seqId, 'O', 2, 'S', "S", "'old'");
        LogValue(seqId, 'N', 3, 'I', "I", "-7");
        LogValue(seqId, 'N', 2, 'S', "S", i % 2 == 0 ? "'x\xC3\xA9\xE2\x82\xAC'" : "''");
        LogValue(seqId, 'N', 5, 'D', "D", "2.5");
        LogValue(seqId, 'N', 4, 'T', "T", "'2024-02-29 13:14:15.1234'");
        LogValue(seqId, 'N', 6, 'N', "N", "NULL");
        LogValue(seqId, 'N', 7, 'M', "M", i % 3 == 0 ? "'memo'" : i % 3 == 1 ? "''" : "'" + longText + "'");
        LogValue(seqId, 'N', 8, 'B', "B", i % 2 == 0 ? "x'6200FF0079'" : "'" + std::string(1024, 'b') + "'");
        LogValue(seqId, 'N', 9, 'S', "S", "'" + (i == 1 ? longText : edge) + "'");
    }
    for (const auto& [schemaId, groupId, mask] :
         std::vector<std::tuple<int, int, int>>{{1, 1, 1}, {1, 0, 3}, {0, 0, -1}, {2, 1, 2}}) {
        SCOPED_TRACE(Format("{}/{}/{}", schemaId, groupId, mask));
        std::vector<std::string> field2;
        for (const std::string& seqId :
             Rows(*source,
                  Format("SELECT SEQID FROM \"REPL$LOG2\"({},{}) WHERE DBMASK<>0 AND BIN_AND(DBMASK,{})<>0", schemaId,
                         groupId, mask),
                  1))
            for (const std::string& row :
                 Rows(*source,
                      Format(
                          "SELECT * FROM \"REPL$FIELD2\"((SELECT SCHEMAID FROM \"REPL$LOG\" WHERE SEQID={0}),{0},'',0)",
                          seqId),
                      12))
                field2.push_back(row);
        ASSERT_FALSE(field2.empty());
        // Each row with whether it carries its value; a text it does not
        // carry is the long one.
        const std::vector<std::string> block =
            Rows(*source, FieldRowsBlock(3, "REPL$", TLogScope::Of(schemaId, groupId), mask), 13);
        ASSERT_EQ(block.size(), field2.size());
        for (size_t i = 0; i < block.size(); ++i) {
            SCOPED_TRACE(field2[i].substr(0, 80));
            const std::string carried = block[i].substr(block[i].rfind('|') + 1);
            if (carried == "1") {
                EXPECT_EQ(block[i].substr(0, block[i].rfind('|')), WithBlobCarried(field2[i]));
            } else {
                EXPECT_EQ(carried, "0");
                EXPECT_EQ(field2[i].substr(field2[i].size() - longText.size()), longText);
            }
        }
    }
}

}  // namespace
}  // namespace mirro
