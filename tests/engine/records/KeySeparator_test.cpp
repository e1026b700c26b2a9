// Key values that hold the key separator character (code 5) on the live
// server. Split at every separator, such a key would address another row:
// ('p'+#5+'q', 'r') reads as ('p', 'q'). The change is refused instead: a
// line on DBLog channel 3 and the change in the source's manual log for the
// target; the target's rows are untouched, the script target writes nothing
// for it, and changes of keys without the separator arrive as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Format.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::Rows;
using Fx = test::ReplRunFixture;

const char* kSep = "||ASCII_CHAR(5)||";

TEST(KeySeparator, KeysHoldingTheSeparatorAreRefusedNotAppliedToAnotherRow) {
    Fx fx;
    fx.AddTable(1, "K",
                "CREATE TABLE K (A VARCHAR(20) NOT NULL, B VARCHAR(20) NOT NULL, V INTEGER, PRIMARY KEY (A, B))",
                {{"A", 1}, {"B", 1}, {"V", 2}});
    fx.AddTable(2, "S", "CREATE TABLE S (K VARCHAR(20) NOT NULL PRIMARY KEY, V INTEGER)", {{"K", 1}, {"V", 2}});
    fx.AddTable(3, "N", "CREATE TABLE N (T VARCHAR(20) NOT NULL, N INTEGER NOT NULL, V INTEGER, PRIMARY KEY (T, N))",
                {{"T", 1}, {"N", 1}, {"V", 2}});
    // The same rows on both sides before the installation: the neighbours
    // that a wrong split would hit, and the rows that hold the separator.
    const std::vector<std::string> rows = {
        "INSERT INTO K VALUES ('p', 'q', 0)",
        Format("INSERT INTO K VALUES ('p'{}'q', 'r', 0)", kSep),
        "INSERT INTO K VALUES ('victim', 'row', 0)",
        Format("INSERT INTO K VALUES ('victim'{}'row', 'x', 0)", kSep),
        "INSERT INTO K VALUES ('m', 'n', 0)",
        "INSERT INTO S VALUES ('a', 0)",
        Format("INSERT INTO S VALUES ('a'{}'b', 0)", kSep),
        "INSERT INTO N VALUES ('1', 2, 0)",
        Format("INSERT INTO N VALUES ('1'{}'2', 3, 0)", kSep),
    };
    for (const std::string& name : {fx.SourceName(), fx.TargetAName()}) {
        auto db = test::ConnectAdmin(name);
        for (const std::string& sql : rows) Exec(*db, sql);
    }
    fx.Install();
    const std::vector<std::string> changes = {
        Format("UPDATE K SET V=1 WHERE A='p'{}'q' AND B='r'", kSep),      // #1
        Format("DELETE FROM K WHERE A='victim'{}'row' AND B='x'", kSep),  // #2
        Format("INSERT INTO K VALUES ('new'{}'one', 'z', 1)", kSep),      // #3
        Format("UPDATE K SET A='m'{}'x' WHERE A='m' AND B='n'", kSep),    // #4 key change
        Format("UPDATE S SET V=1 WHERE K='a'{}'b'", kSep),                // #5
        Format("DELETE FROM N WHERE T='1'{}'2' AND N=3", kSep),           // #6
        "INSERT INTO K VALUES ('plain', 'key', 7)",                       // #7
        "UPDATE S SET V=8 WHERE K='a'",                                   // #8
        "DELETE FROM N WHERE T='1' AND N=2",                              // #9
    };
    {
        auto user = fx.User();
        for (const std::string& sql : changes) Exec(*user, sql);
    }
    fx.Run(0, {Fx::kTargetA, Fx::kScript});

    auto target = test::ConnectAdmin(fx.TargetAName());
    const std::string sep = "\x05";
    auto sorted = [](std::vector<std::string> r) {
        std::sort(r.begin(), r.end());
        return r;
    };
    EXPECT_EQ(
        sorted(Rows(*target, "SELECT A, B, V FROM K")),
        sorted({"m|n|0", "p|q|0", "p" + sep + "q|r|0", "plain|key|7", "victim|row|0", "victim" + sep + "row|x|0"}));
    EXPECT_EQ(sorted(Rows(*target, "SELECT K, V FROM S")), sorted({"a|8", "a" + sep + "b|0"}));
    EXPECT_EQ(Rows(*target, "SELECT T, N, V FROM N"), (std::vector<std::string>{"1" + sep + "2|3|0"}));

    // Each refused change: one line, and the change waits in the source's
    // manual log for the two targets; the others left the log.
    EXPECT_EQ(Fx::Count(fx.dbLog, "cannot be replicated"), 12);
    for (const int seq : {1, 2, 3, 4, 5, 6})
        EXPECT_EQ(Fx::Count(fx.dbLog, Format("3||Key of record (#{}) in relation ", seq)), 2) << seq;
    EXPECT_EQ(Fx::Count(fx.dbLog,
                        "Key of record (#1) in relation \"K\" cannot be replicated: its old key text holds "
                        "3 values for 2 key fields (a key value contains the separator character #5)"),
              2);
    auto source = test::ConnectAdmin(fx.SourceName());
    EXPECT_EQ(Rows(*source, "SELECT SEQID, DBMASK FROM \"REPL$MAN\" ORDER BY SEQID"),
              (std::vector<std::string>{"1|5", "2|5", "3|5", "4|5", "5|5", "6|5"}));
    EXPECT_NE(Query(*source, "SELECT DESCRIPTION FROM \"REPL$MAN\" WHERE SEQID=4").find("cannot be replicated"),
              std::string::npos);
    EXPECT_EQ(fx.LogMasks(), "2,2,2,2,2,2,2,2,2");

    // The script holds the three plain changes only.
    const std::string script = fx.ScriptText();
    EXPECT_NE(script.find("'plain'"), std::string::npos);
    EXPECT_EQ(script.find("victim"), std::string::npos);
    EXPECT_EQ(script.find(sep), std::string::npos);
    EXPECT_EQ(script.find("/* #1 */"), std::string::npos);
}

}  // namespace
}  // namespace mirro
