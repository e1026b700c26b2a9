// Values that could end a literal, a comment or a statement early travel
// through a script target and back: written by an online run (inserts,
// updates, key changes, deletes) or by a synchronization dump, played by
// mirroscr into a database target, which then equals the source row by row.
// Values that look like SQL never run as SQL: the injected INSERTs would add
// rows and statements that the source does not have. isql runs the online
// script's statements too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Format.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "tests/programs/snapshot/PlayReplRun.h"
#include "tests/support/Isql.h"

namespace mirro {
namespace {

using namespace test;

// The round-trip table: each value is a row's key (after "k<n>"), its
// VARCHAR, CHAR (its first characters), memo and binary blob. Key values
// leave out the key separator (code 5) and are cut to the key column.
const std::vector<std::string> kValues = {
    "cr\r",
    "lf\nx",
    "crlf\r\n",
    "semi;colon;",
    "quote'x''",
    "dq\"x",
    "dash--x",
    "open/*x",
    "close*/x",
    std::string("nul\0x", 5),
    "ctl\x01\x02\t\x1b\x1f",
    "\xC3\xA4\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80",
    "x');\r\nINSERT INTO V (K) VALUES ('injected');\r\n--",
    "k*/\r\nINSERT INTO V (K) VALUES ('inj2');/*",
    "*/",
    "",
};

// A long multi-line text with multi-byte letters and comment markers.
std::string LongText() {
    std::string text;
    for (int i = 0; text.size() < 7000; ++i) text += Format("line {} \xC3\xA4 ';\"*/--/* x\r\n", i);
    return text;
}

// The first characters of text that fit into n bytes, never cutting a
// multi-byte letter.
std::string Head(const std::string& text, size_t n) {
    if (text.size() <= n) return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

std::string Key(size_t i) { return Head(Format("k{}", i) + kValues[i % kValues.size()], 40); }

const char* kRows = "SELECT K, S, C, M, B FROM V ORDER BY K";

class MirroscrValues : public ::testing::Test {
protected:
    void SetUp() override {
        fx_.AddTable(1, "V",
                     "CREATE TABLE V (K VARCHAR(60) NOT NULL PRIMARY KEY, S VARCHAR(8000), C CHAR(12), "
                     "M BLOB SUB_TYPE TEXT, B BLOB SUB_TYPE 0)",
                     {{"K", 1}, {"S", 2}, {"C", 2}, {"M", 2}, {"B", 2}});
        fx_.Install();
    }

    // Runs sql on db with the given texts as its parameters, committed.
    static void ExecWith(TIBDatabase& db, const std::string& sql, const std::vector<std::string>& params) {
        TIBTransaction tr(&db);
        tr.StartTransaction();
        TIBSQL q(&db, &tr);
        q.SetSQL(sql);
        q.Prepare();
        for (size_t i = 0; i < params.size(); ++i) q.Params(i).SetAsString(params[i]);
        q.ExecQuery();
        tr.Commit();
    }

    // One row per value of the table and one for the long text.
    void InsertRows(TIBDatabase& db) {
        const std::string insert = "INSERT INTO V (K, S, C, M, B) VALUES (?, ?, ?, ?, ?)";
        for (size_t i = 0; i < kValues.size(); ++i) {
            const std::string& v = kValues[i];
            ExecWith(db, insert, {Key(i), v, Head(v, 12), v, v});
        }
        const std::string text = LongText();
        ExecWith(db, insert, {"long", text, Head(text, 12), text + text, text});
    }

    // The played script leaves the target equal to the source.
    void ExpectPlayedIntoTarget(const std::string& script, const std::vector<std::string>& extra, int statements) {
        TempDir dir;
        RunResult r = PlayIntoTarget(fx_, dir, script, ReplRunFixture::kTargetA, extra);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_FALSE(Contains(r.output, "rror")) << r.output << script;
        EXPECT_TRUE(Contains(r.output, Format("Total commands {}, processed {}, processed BLOBs {}\r\n", statements,
                                              statements, BlobCommentCount(script))))
            << r.output << script;
        const std::vector<std::string> source = Rows(*ConnectAdmin(fx_.SourceName()), kRows);
        const std::vector<std::string> target = Rows(*ConnectAdmin(fx_.TargetAName()), kRows);
        EXPECT_EQ(target, source) << script;
        EXPECT_EQ(Query(*ConnectAdmin(fx_.TargetAName()), "SELECT COUNT(*) FROM V WHERE K STARTING WITH 'inj'"), "0");
    }

    ReplRunFixture fx_;
};

TEST_F(MirroscrValues, OnlineScriptCarriesEveryValue) {
    int records = 0;
    {
        auto user = fx_.User();
        InsertRows(*user);
        records += static_cast<int>(kValues.size()) + 1;
        for (size_t i = 0; i < kValues.size(); ++i) {
            const std::string& v = kValues[i];
            if (i % 2 == 0) {  // update of every column but the key
                ExecWith(*user, "UPDATE V SET S=?, C=?, M=?, B=? WHERE K=?",
                         {v + "|" + v, Head("u" + v, 12), "m" + v + v, "b" + v, Key(i)});
                ++records;
            }
            if (i % 3 == 1) {  // key change
                ExecWith(*user, "UPDATE V SET K=?, M=? WHERE K=?", {Key(i) + "\r\n~*/", v + "\n", Key(i)});
                ++records;
            }
            if (i % 5 == 4) {  // delete
                ExecWith(*user, "DELETE FROM V WHERE K=? OR K=?", {Key(i), Key(i) + "\r\n~*/"});
                ++records;
            }
        }
        ExecWith(*user, "UPDATE V SET S=?, M=? WHERE K='long'", {LongText() + "\x01", LongText() + "*"});
        ++records;
    }
    fx_.Run(0, {ReplRunFixture::kScript});
    const std::string script = fx_.ScriptText();
    // Only the script target was served.
    std::string masks;
    for (int i = 0; i < records; ++i) masks += i == 0 ? "3" : ",3";
    EXPECT_EQ(fx_.LogMasks(), masks);
    ExpectPlayedIntoTarget(script, {}, records);
    EXPECT_EQ(Query(*ConnectAdmin(fx_.TargetAName()), "SELECT SEQID FROM \"REPL$SNAPSHOT\" WHERE DBID=2"),
              std::to_string(records));

    // isql runs the same script's statements (it skips the blob comments):
    // target B gets the source's keys and texts.
    RunIsql(fx_.TargetBName(), script + "COMMIT;\r\n");
    const char* kTexts = "SELECT K, S, C FROM V ORDER BY K";
    EXPECT_EQ(Rows(*ConnectAdmin(fx_.TargetBName()), kTexts), Rows(*ConnectAdmin(fx_.SourceName()), kTexts));
}

TEST_F(MirroscrValues, SyncScriptCarriesEveryValue) {
    InsertRows(*ConnectAdmin(fx_.SourceName()));
    Exec(fx_.Config(), "UPDATE RELATIONS SET SYNCACTIONS='2', SYNCORDER=1 WHERE RELATIONID=1");
    fx_.Replicator().Synchronize(1, {}, {ReplRunFixture::kScript});
    // The dump has no sequence comments: played without a lower bound.
    ExpectPlayedIntoTarget(fx_.ScriptText(), {"/Q1:0"}, static_cast<int>(kValues.size()) + 1);
}

}  // namespace
}  // namespace mirro
