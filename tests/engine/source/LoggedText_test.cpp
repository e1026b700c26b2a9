// Logged texts reach the targets as the connection reads the column: a log
// written by the triggers of earlier installations (texts in the text form
// only, cut at a zero byte) is still read and applied, with the values of a
// column in another character set than the connection's converted, both by
// the cursor over the log tables (short texts) and by FIELD2 (a text longer
// than the cursor carries). A logged text blob of such a column reaches
// every kind of writer as its column holds it: the plain statement (its
// bytes sent in their set), the checked data set and the script (its text
// read converted into the connection's set).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Format.h"
#include "engine/targets/ReplTarget.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;

std::string Hex(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) text += Format("{:02X}", c);
    return text;
}

TEST(LoggedText, ALogOfTheEarlierFormIsReadAndConverted) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "T",
                "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, W VARCHAR(2000) CHARACTER SET WIN1252, "
                "K VARCHAR(10) CHARACTER SET KOI8R, O VARCHAR(10) CHARACTER SET OCTETS, N NUMERIC(18,9))",
                {{"ID", 1}, {"W", 2}, {"K", 2}, {"O", 2}, {"N", 2}});
    Exec(fx.Config(), "UPDATE SCHEMADB SET DBMASK=0 WHERE DBID IN (3,4)");
    fx.Install();
    // Two inserts as the earlier triggers logged them, written straight into
    // the log: the texts in the column's own bytes and one zero byte, the
    // OCTETS value x'780079' cut at its zero byte, the number as its text.
    const std::string longText(1500, '\xE9');
    {
        auto source = test::ConnectAdmin(fx.SourceName());
        // The rows themselves, not logged.
        Exec(*source, "UPDATE \"REPL$CONFIG\" SET DISABLED='Y'");
        Exec(*source,
             "INSERT INTO T VALUES (1, _WIN1252 x'4772F6DF6520808C', _KOI8R x'F0D2C9D7C5D4', x'780079', "
             "CAST('-9223372036.854775808' AS NUMERIC(18,9)))");
        Exec(*source, "INSERT INTO T (ID, W) VALUES (2, CAST(_OCTETS x'" + Hex(longText) +
                          "' AS VARCHAR(2000) CHARACTER SET WIN1252))");
        Exec(*source, "UPDATE \"REPL$CONFIG\" SET DISABLED='N'");
        auto fieldRow = [&](int seqId, int fieldId, const std::string& hex) {
            Exec(*source, Format("INSERT INTO \"REPL$FIELD\" (SCHEMAID,SEQID,FIELDID,MODE,DATATYPE,DATA) VALUES "
                                 "(1,{},{},'N','S',CAST(x'{}' AS BLOB SUB_TYPE 0))",
                                 seqId, fieldId, hex));
        };
        for (int id = 1; id <= 2; ++id) {
            Exec(*source, Format("INSERT INTO \"REPL$LOG\" (SCHEMAID,GROUPID,DBMASK,SEQID,RELATIONID,REPLTYPE,NEWPKEY) "
                                 "VALUES (1,1,1,{0},1,'I','{0}')",
                                 id));
        }
        fieldRow(1, 2, "4772F6DF6520808C00");
        fieldRow(1, 3, "F0D2C9D7C5D400");
        fieldRow(1, 4, "7800");
        fieldRow(1, 5, Hex("-9223372036.854775808") + "00");
        fieldRow(2, 2, Hex(longText) + "00");
    }
    fx.Run(0, {test::ReplRunFixture::kTargetA});

    auto target = test::ConnectAdmin(fx.TargetAName());
    EXPECT_EQ(test::Rows(*target,
                         "SELECT ID, CAST(W AS VARCHAR(2000) CHARACTER SET OCTETS), "
                         "CAST(K AS VARCHAR(10) CHARACTER SET OCTETS), O, N FROM T ORDER BY ID"),
              (std::vector<std::string>{"1|Gr\xF6\xDF"
                                        "e \x80\x8C|\xF0\xD2\xC9\xD7\xC5\xD4|x|-9223372036.854775808",
                                        "2|" + longText + "|<null>|<null>|<null>"}));
    EXPECT_EQ(fx.LogMasks(), "");
    EXPECT_EQ(test::ReplRunFixture::Count(fx.dbLog, "rror"), 0);
}

TEST(LoggedText, ALoggedTextBlobReachesEveryWriterAsItsColumnHoldsIt) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "T", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, M BLOB SUB_TYPE TEXT CHARACTER SET WIN1251)",
                {{"ID", 1}, {"M", 2}});
    fx.Install();
    // "Привет " with bytes that read as UTF-8 "Пр": short (carried in the
    // log's row), about 2 KB (inside the target's statement) and 9 KB
    // (written in segments).
    const std::string text = "\xCF\xF0\xE8\xE2\xE5\xF2 \xD0\x9F\xD1\x80";
    const std::string utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xA0\xD1\x9F\xD0\xA1\xD0\x82";
    auto repeated = [](const std::string& part, size_t bytes) {
        std::string all;
        while (all.size() < bytes) all += part;
        return all;
    };
    const std::vector<std::string> values = {text, repeated(text, 2000), repeated(text, 9000)};
    {
        auto user = fx.User();
        for (size_t i = 0; i < values.size(); ++i)
            Exec(*user, Format("INSERT INTO T VALUES ({}, _WIN1251 x'{}')", i + 1, Hex(values[i])));
    }
    // Target A by plain statements and the script; target B by the checked
    // data set.
    fx.Run(0, {test::ReplRunFixture::kTargetA, test::ReplRunFixture::kScript});
    fx.Run(kReplExtendedConflicts, {test::ReplRunFixture::kTargetB});

    const std::string rows = "SELECT ID, M FROM T ORDER BY ID";
    const std::vector<std::string> expected = {"1|" + values[0], "2|" + values[1], "3|" + values[2]};
    EXPECT_EQ(test::Rows(*test::ConnectAdmin(fx.SourceName()), rows), expected);
    EXPECT_EQ(test::Rows(*test::ConnectAdmin(fx.TargetAName()), rows), expected);
    EXPECT_EQ(test::Rows(*test::ConnectAdmin(fx.TargetBName()), rows), expected);
    // The script holds the text as the UTF8 connection reads it.
    EXPECT_NE(fx.ScriptText().find("BLOB_TXT:\"T\".\"M\" (\"ID\"='1')\r\n" + utf8 + "*/"), std::string::npos)
        << fx.ScriptText().substr(0, 400);
    EXPECT_EQ(fx.LogMasks(), "");
    EXPECT_EQ(test::ReplRunFixture::Count(fx.dbLog, "rror"), 0);
}

}  // namespace
}  // namespace mirro
