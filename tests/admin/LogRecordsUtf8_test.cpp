// Log records read over a UTF8 connection: the one-letter code columns of the
// log (REPLTYPE of LOG2, MODE and DATATYPE of FIELD2) are CHAR(1), which the
// server hands out blank-padded to four bytes there and the database layer
// reads as the one letter. The records are read through the plain
// "SELECT *" statements, as every reader of the log may.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Format.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/records/ReplLogRecord.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::RunField;

const char* kTable =
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(20), N INTEGER, D DOUBLE PRECISION, "
    "TS TIMESTAMP, M BLOB SUB_TYPE 1)";
// Positions in FIELDID order.
enum Pos { kId, kS, kN, kD, kTs, kM };

TEST(LogRecordsUtf8, LoggedValuesAreFoundUnderOneLetterCodes) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "T", kTable, {{"ID", 1}, {"S", 2}, {"N", 2}, {"D", 2}, {"TS", 2}, {"M", 2}});
    fx.Install();
    {
        auto user = fx.User();
        Exec(*user, "INSERT INTO T VALUES (1, 'first \xC3\xA4', 7, 2.5, TIMESTAMP '2024-02-29 13:14:15', 'memo')");
        Exec(*user, "UPDATE T SET S='second', N=NULL, M='memo 2' WHERE ID=1");
    }

    TMirrovan& m = fx.Replicator();
    TIBDatabase source;
    std::string prefix;
    m.ConnectReplDatabase(source, 1, 0, 1, false, prefix);
    ASSERT_EQ(source.Params().Value("lc_ctype"), "UTF8");
    TIBTransaction tr(&source);
    tr.Params().Assign({"read", "read_committed", "rec_version"});
    tr.StartTransaction();
    TIBSQL log(&source, &tr), fields(&source, &tr), row(&source, &tr);
    log.SetSQL("SELECT * FROM \"REPL$LOG2\"(1,1)");
    fields.SetSQL("SELECT * FROM \"REPL$FIELD2\"(:SCHEMAID,:SEQID,'',0)");
    log.ExecQuery();

    // What a logged value of a record reads as: "<none>" when absent,
    // "<null>" for a logged null, otherwise the text and the data letter.
    struct Case {
        int record;
        char mode;
        int pos;
        const char* expected;
    };
    const Case cases[] = {
        {1, 'N', kS, "first \xC3\xA4 S"},
        {1, 'N', kN, "7 I"},
        {1, 'N', kD, "2.5 D"},
        {1, 'N', kTs, "T"},
        {1, 'N', kM, "memo M"},
        {1, 'O', kS, "<none>"},
        {2, 'N', kS, "second S"},
        {2, 'N', kN, "<null>"},
        {2, 'N', kM, "memo 2 M"},
        {2, 'O', kS, "first \xC3\xA4 S"},
        {2, 'O', kN, "7 I"},
        {2, 'O', kM, "memo M"},
        {2, 'N', kId, "<none>"},
    };
    int n = 0;
    while (!log.Eof()) {
        ++n;
        SCOPED_TRACE(Format("record {}", n));
        // The server's padding is not part of the value.
        EXPECT_EQ(log.FieldByName("REPLTYPE").AsString().size(), 1u);
        TReplLogRecord_Online rec(m);
        rec.LoadLogRow(log);
        EXPECT_EQ(rec.ReplType, n == 1 ? 'I' : 'U');
        ASSERT_TRUE(m.CacheRelationDefs(rec.SchemaId, rec.GroupId, rec.RelationId, rec.CacheKey));
        rec.FieldDefs.Load(rec.CacheKey, m.Cache, 3);
        rec.FieldDefs.KeyValueConditions(3, 3, rec.NewKey, rec.OldKey, rec.ReplType);
        fields.ParamByName("SCHEMAID").SetAsInteger(1);
        fields.ParamByName("SEQID").SetAsInteger(rec.SeqId);
        fields.ExecQuery();
        ASSERT_FALSE(fields.Eof());
        EXPECT_EQ(fields.FieldByName("DATATYPE").AsString().size(), 1u);
        rec.SetFieldSQL(&fields);
        row.SetSQL("SELECT * FROM T WHERE " + rec.FieldDefs.SourceKeyCondition);
        row.ExecQuery();
        rec.SetRecordSQL(row);
        for (const Case& c : cases) {
            if (c.record != n) continue;
            TReplLogField* value = rec.GetLogField(c.mode, c.pos);
            std::string got = value == nullptr     ? "<none>"
                              : value->GetIsNull() ? "<null>"
                              : c.pos == kTs       ? std::string(1, LogFieldDataLetter(*value))
                                                   : value->GetAsString() + " " + LogFieldDataLetter(*value);
            EXPECT_EQ(got, c.expected) << c.mode << " " << rec.FieldDefs.ItemAt(c.pos).FieldName;
        }
        row.Close();
        fields.Close();
        log.Next();
    }
    EXPECT_EQ(n, 2);
    log.Close();
    tr.Commit();
}

}  // namespace
}  // namespace mirro
