// The installed mirro_udf.so in the running server: all 18 functions declared
// exactly as the system objects declare them, called through SQL against
// RDB$DATABASE and against tables with blob columns. The server loads the
// library from its UDF directory (tools/install-udf.sh puts the build's copy
// there); a missing server or library fails these tests.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Isql.h"
#include "tests/support/TempDatabase.h"
#include "udf/UdfDeclarations.h"

namespace mirro::udf::test {
namespace {

using mirro::test::RunIsql;
using mirro::test::TempDatabase;

using Row = std::map<std::string, std::string>;

// Rows of the SELECT statements of a script, from isql's list output
// ("NAME   value" lines, a blank line after each row). Values are right-trimmed.
std::vector<Row> Select(const std::string& database, const std::string& script) {
    // List mode prints each column on a line of its own, which is the form the loop below parses.
    std::istringstream lines(RunIsql(database, "SET LIST ON;\n" + script));
    std::vector<Row> rows;
    Row row;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            // A blank line ends a row. The check for an empty row skips blank lines that follow no
            // column, so they do not produce empty rows.
            if (!row.empty()) rows.push_back(std::move(row));
            row.clear();
            continue;
        }
        size_t nameEnd = line.find(' ');
        std::string name = line.substr(0, nameEnd);
        // A line without a space has a name and no value, and a name followed only by spaces has
        // an empty value. Both give "", which is also how an empty string result looks to the
        // tests.
        size_t valueStart = nameEnd == std::string::npos ? line.size() : line.find_first_not_of(' ', nameEnd);
        std::string value = valueStart == std::string::npos ? "" : line.substr(valueStart);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        // Columns are keyed by name, so two columns of the same name in one row would overwrite
        // each other. The queries below therefore give computed columns distinct aliases.
        row[name] = value;
    }
    // Output that ends without a blank line still delivers its last row.
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
}

// A wrong row count is recorded without stopping the test. With no rows the caller gets an empty
// map, in which looking up a column yields an empty string.
Row SelectOne(const std::string& database, const std::string& script) {
    std::vector<Row> rows = Select(database, script);
    EXPECT_EQ(rows.size(), 1u) << script;
    return rows.empty() ? Row() : rows.front();
}

// The declarations of all 18 functions under the prefix REPL$, as dialect 3
// writes the names.
std::string DeclarationScript() {
    // The entry Bit_And, for example, is declared as "REPL$BIT_AND", quotes included.
    // DeclareExternalFunction returns no terminator, so the semicolon is added here, and the final
    // COMMIT makes the declarations usable by later scripts.
    std::string script;
    for (const UdfDeclaration& udf : kUdfDeclarations)
        script += DeclareExternalFunction("\"REPL$" + UdfObjectWord(udf.entry) + "\"", udf) + ";\n";
    return script + "COMMIT;\n";
}

// GoogleTest builds a new fixture object for each test, so each has its own db_ with fresh
// declarations. The member is constructed before SetUp runs, which needs its name.
class UdfLive : public ::testing::Test {
protected:
    void SetUp() override { RunIsql(db_.Name(), DeclarationScript()); }
    const std::string& Db() const { return db_.Name(); }

    TempDatabase db_;
};

TEST_F(UdfLive, AllFunctionsAreDeclaredAndCallable) {
    Row r = SelectOne(Db(), R"(
SELECT
  "REPL$BIT_AND"(6, "REPL$BIT_NOT"(2)) AS BIT_AND,
  "REPL$BIT_OR"(5, 10) AS BIT_OR,
  "REPL$BIT_XOR"(12, 10) AS BIT_XOR,
  "REPL$BIT_NOT"(0) AS BIT_NOT,
  "REPL$BLOB_TO_INTEGER"("REPL$INTEGER_TO_BLOB"(-123456)) AS INT_BACK,
  "REPL$BLOB_TO_DOUBLE"("REPL$DOUBLE_TO_BLOB"(-2.5)) AS DOUBLE_BACK,
  "REPL$BLOB_TO_TIMESTAMP"("REPL$TIMESTAMP_TO_BLOB"(TIMESTAMP '2000-01-01 12:34:56.7891')) AS TS_BACK,
  "REPL$BLOB_TO_STRING"("REPL$STRING_TO_BLOB"('abc')) AS STR_BACK,
  "REPL$BLOB_LENGTH"("REPL$STRING_TO_BLOB"('abc')) AS STR_LENGTH,
  "REPL$CMP_BLOBS"("REPL$STRING_TO_BLOB"('abc'), "REPL$STRING_TO_BLOB"('abc')) AS CMP_SAME,
  "REPL$CMP_BLOBS"("REPL$STRING_TO_BLOB"('abc'), "REPL$STRING_TO_BLOB"('abd')) AS CMP_OTHER,
  "REPL$BLOB_TO_STRING"("REPL$CONCAT_BLOBS"(CAST('ab' AS BLOB SUB_TYPE TEXT), CAST('cd' AS BLOB))) AS CONCAT,
  "REPL$MEMO_LINE_COUNT"(CAST('one' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'two' AS BLOB SUB_TYPE TEXT)) AS LINES,
  "REPL$MEMO_GET_LINE"(CAST('one' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'two' AS BLOB SUB_TYPE TEXT), 1) AS LINE1,
  DATEDIFF(SECOND FROM TIMESTAMP '1970-01-01 00:00:00' TO "REPL$NOWUTC"()) AS NOW_EPOCH
FROM RDB$DATABASE;
)");
    // Bit_Not(2) clears only bit 1, so 6 (binary 110) keeps 100, which is 4. The nested call also
    // shows that one function's result can feed another.
    EXPECT_EQ(r["BIT_AND"], "4");
    EXPECT_EQ(r["BIT_OR"], "15");
    EXPECT_EQ(r["BIT_XOR"], "6");
    EXPECT_EQ(r["BIT_NOT"], "-1");
    EXPECT_EQ(r["INT_BACK"], "-123456");
    // Compared as a number because the count of decimals isql prints does not matter here.
    EXPECT_EQ(std::stod(r["DOUBLE_BACK"]), -2.5);
    EXPECT_EQ(r["TS_BACK"], "2000-01-01 12:34:56.7891");
    EXPECT_EQ(r["STR_BACK"], "abc");
    // Three characters plus the terminating zero byte that String_To_Blob stores.
    EXPECT_EQ(r["STR_LENGTH"], "4");
    EXPECT_EQ(r["CMP_SAME"], "1");
    EXPECT_EQ(r["CMP_OTHER"], "0");
    // The arguments are plain blobs without a terminating zero, so the joined bytes are exactly
    // "abcd". Storage forms from String_To_Blob would leave a zero byte after "ab" and end the
    // string there.
    EXPECT_EQ(r["CONCAT"], "abcd");
    // The line feed counts one line and the unfinished "two" adds the second.
    EXPECT_EQ(r["LINES"], "2");
    EXPECT_EQ(r["LINE1"], "two");
    // Only the presence of a value is checked here; NowUtcIsTheServersClockInUtc compares it with
    // the clock.
    EXPECT_FALSE(r["NOW_EPOCH"].empty());
}

TEST_F(UdfLive, StorageFormsInABlobColumn) {
    std::vector<Row> rows = Select(Db(), R"(
CREATE TABLE FIELD_VALUES (ID INTEGER, DATA BLOB SUB_TYPE 0 SEGMENT SIZE 80);
COMMIT;
INSERT INTO FIELD_VALUES VALUES (1, "REPL$INTEGER_TO_BLOB"(0));
INSERT INTO FIELD_VALUES VALUES (2, "REPL$INTEGER_TO_BLOB"(256));
INSERT INTO FIELD_VALUES VALUES (3, "REPL$INTEGER_TO_BLOB"(-1));
INSERT INTO FIELD_VALUES VALUES (4, "REPL$DOUBLE_TO_BLOB"(0.0));
INSERT INTO FIELD_VALUES VALUES (5, "REPL$STRING_TO_BLOB"(''));
INSERT INTO FIELD_VALUES VALUES (6, "REPL$STRING_TO_BLOB"('ab'));
INSERT INTO FIELD_VALUES VALUES (7, "REPL$TIMESTAMP_TO_BLOB"(TIMESTAMP '2000-01-01 00:00:00'));
INSERT INTO FIELD_VALUES VALUES (8, "REPL$TIMESTAMP_TO_BLOB"(TIMESTAMP '1858-11-17 00:00:01'));
COMMIT;
SELECT ID, CAST(DATA AS VARCHAR(16) CHARACTER SET OCTETS) AS HEX,
  "REPL$BLOB_TO_INTEGER"(DATA) AS AS_INTEGER, "REPL$BLOB_TO_STRING"(DATA) AS AS_STRING
FROM FIELD_VALUES ORDER BY ID;
)");
    // Bytes are in little-endian memory order. 256 is 00 01 00 00 and keeps 0001, while zero keeps
    // a single 00. Day 51544 is hex C958, so midnight of 2000-01-01 shrinks to 58C9. One second
    // after midnight on day 0 is 10000 units, hex 2710, behind four zero day bytes that stay
    // because only trailing zeros go. The 'ab' row keeps its final 00 because strings are not
    // trimmed.
    const std::vector<std::string> hex = {"00", "0001", "FFFFFFFF", "00", "00", "616200", "58C9", "000000001027"};
    // Fatal on a mismatch, because the loop and the fixed indexes below rely on all eight rows.
    ASSERT_EQ(rows.size(), hex.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(rows[i]["HEX"], hex[i]);
    }
    EXPECT_EQ(rows[0]["AS_INTEGER"], "0");
    // Only two bytes were stored; the reader fills the rest of the integer with zeros.
    EXPECT_EQ(rows[1]["AS_INTEGER"], "256");
    EXPECT_EQ(rows[2]["AS_INTEGER"], "-1");
    EXPECT_EQ(rows[4]["AS_STRING"], "");
    EXPECT_EQ(rows[5]["AS_STRING"], "ab");
}

TEST_F(UdfLive, BlobColumnsCompareConcatenateAndSplitIntoLines) {
    std::vector<Row> rows = Select(Db(), R"(
CREATE TABLE DOCS (ID INTEGER, A BLOB SUB_TYPE 0, B BLOB SUB_TYPE 0, MEMO BLOB SUB_TYPE TEXT, JOINED BLOB SUB_TYPE 0);
COMMIT;
INSERT INTO DOCS (ID, A, B, MEMO) VALUES (1, NULL, NULL, NULL);
INSERT INTO DOCS (ID, A, B, MEMO) VALUES (2, NULL, '', '');
INSERT INTO DOCS (ID, A, B, MEMO) VALUES (3, '', '', 'a');
INSERT INTO DOCS (ID, A, B, MEMO) VALUES (4, RPAD('', 300, 'x'), RPAD('', 299, 'x') || 'y',
  'first' || ASCII_CHAR(13) || ASCII_CHAR(10) || ASCII_CHAR(13) || 'second' || ASCII_CHAR(10));
INSERT INTO DOCS (ID, A, B, MEMO) VALUES (5, RPAD('', 300, 'x'), RPAD('', 300, 'x'),
  RPAD('', 1000, 'm') || ASCII_CHAR(10) || ASCII_CHAR(10) || 'last');
COMMIT;
UPDATE DOCS SET JOINED = "REPL$CONCAT_BLOBS"(A, B);
COMMIT;
SELECT ID, "REPL$CMP_BLOBS"(A, B) AS SAME, "REPL$BLOB_LENGTH"(A) AS A_LENGTH, "REPL$BLOB_LENGTH"(JOINED) AS J_LENGTH,
  IIF(CAST(JOINED AS VARCHAR(1000)) = CAST(A AS VARCHAR(500)) || CAST(B AS VARCHAR(500)), 1, 0) AS J_OK,
  "REPL$MEMO_LINE_COUNT"(MEMO) AS LINES,
  "REPL$MEMO_GET_LINE"(MEMO, 0) AS LINE0, CHAR_LENGTH("REPL$MEMO_GET_LINE"(MEMO, 0)) AS LINE0_LENGTH,
  "REPL$MEMO_GET_LINE"(MEMO, 1) AS LINE1, "REPL$MEMO_GET_LINE"(MEMO, 2) AS LINE2
FROM DOCS ORDER BY ID;
)");
    ASSERT_EQ(rows.size(), 5u);
    // One entry for each DOCS row in ID order, holding the text isql prints.
    struct Expect {
        const char* same;
        const char* aLength;
        const char* joinedLength;
        const char* lines;
        const char* line1;
        const char* line2;
    };
    // Rows 1 to 3 tell NULL from empty: two NULLs match, NULL and empty do not, two empties do.
    // Row 4 differs only in its last byte, so equal lengths are not enough. Its memo has two line
    // feeds and nothing after them, hence 2 lines, and the stray carriage return before "second"
    // is skipped. Row 5 has an empty middle line and an unfinished "last", hence 3. Blobs of 300
    // bytes are written as segments of 127, 127 and 46.
    const Expect expect[] = {
        {"1", "0", "0", "0", "", ""},           {"0", "0", "0", "0", "", ""},         {"1", "0", "0", "1", "", ""},
        {"0", "300", "600", "2", "second", ""}, {"1", "300", "600", "3", "", "last"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]["ID"]);
        EXPECT_EQ(rows[i]["SAME"], expect[i].same);
        EXPECT_EQ(rows[i]["A_LENGTH"], expect[i].aLength);
        EXPECT_EQ(rows[i]["J_LENGTH"], expect[i].joinedLength);
        EXPECT_EQ(rows[i]["LINES"], expect[i].lines);
        EXPECT_EQ(rows[i]["LINE1"], expect[i].line1);
        EXPECT_EQ(rows[i]["LINE2"], expect[i].line2);
    }
    // J_OK is checked only for the rows with content. With a NULL in A the SQL concatenation is
    // NULL, so IIF gives 0 even though the function behaves as declared.
    EXPECT_EQ(rows[3]["J_OK"], "1");
    EXPECT_EQ(rows[4]["J_OK"], "1");
    EXPECT_EQ(rows[3]["LINE0"], "first");
    EXPECT_EQ(rows[4]["LINE0_LENGTH"], "1000");
}

// A logging trigger stores a 1000-character value of the user's row the way
// the relation triggers do; the user's INSERT must succeed and the value must
// come back unchanged.
TEST_F(UdfLive, LongStringsRoundTripThroughALoggingTrigger) {
    // SET TERM changes the statement terminator while the trigger is created, because its body
    // contains semicolons.
    std::vector<Row> rows = Select(Db(), R"(
CREATE TABLE CUSTOMER (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(32765) CHARACTER SET NONE);
CREATE TABLE FIELD_LOG (ID INTEGER, DATA BLOB SUB_TYPE 0 SEGMENT SIZE 80);
COMMIT;
SET TERM ^;
CREATE TRIGGER CUSTOMER_LOG FOR CUSTOMER ACTIVE AFTER INSERT POSITION 0 AS
BEGIN
  INSERT INTO FIELD_LOG (ID, DATA) VALUES (NEW.ID, "REPL$STRING_TO_BLOB"(NEW.NOTE));
END^
SET TERM ;^
COMMIT;
INSERT INTO CUSTOMER VALUES (1, RPAD('', 1000, 'abcdefghij'));
INSERT INTO CUSTOMER VALUES (2, RPAD('', 32765, '0123456789'));
COMMIT;
SELECT C.ID, "REPL$BLOB_LENGTH"(L.DATA) AS BLOB_LENGTH,
  CHAR_LENGTH("REPL$BLOB_TO_STRING"(L.DATA)) AS BACK_LENGTH,
  IIF("REPL$BLOB_TO_STRING"(L.DATA) = C.NOTE, 1, 0) AS SAME
FROM CUSTOMER C JOIN FIELD_LOG L ON L.ID = C.ID ORDER BY C.ID;
)");
    ASSERT_EQ(rows.size(), 2u);
    // Each blob is one byte longer than its text because of the stored zero, and that byte ends
    // the string on the way back, so BACK_LENGTH is the original length.
    EXPECT_EQ(rows[0]["BLOB_LENGTH"], "1001");
    EXPECT_EQ(rows[0]["BACK_LENGTH"], "1000");
    EXPECT_EQ(rows[0]["SAME"], "1");
    // 32765 characters is the longest string the CSTRING declarations take. With its zero byte it
    // fills exactly 258 segments of 127 bytes.
    EXPECT_EQ(rows[1]["BLOB_LENGTH"], "32766");
    EXPECT_EQ(rows[1]["BACK_LENGTH"], "32765");
    EXPECT_EQ(rows[1]["SAME"], "1");
}

// In a UTF8 database the string functions still take the longest VARCHAR and
// keep non-ASCII text byte for byte.
TEST(UdfLiveUtf8, DeclarationsWorkAndTextRoundTrips) {
    // This test does not use the UdfLive fixture, so it creates its own database and must run the
    // declarations itself.
    TempDatabase db(3, "UTF8");
    RunIsql(db.Name(), DeclarationScript());
    Row r = SelectOne(db.Name(), R"(
CREATE TABLE NOTES (NOTE VARCHAR(8000), DATA BLOB SUB_TYPE 0);
COMMIT;
INSERT INTO NOTES (NOTE) VALUES (_UTF8 'Grüße ' || RPAD('', 1000, _UTF8 'äö'));
UPDATE NOTES SET DATA = "REPL$STRING_TO_BLOB"(NOTE);
COMMIT;
SELECT CHAR_LENGTH(NOTE) AS CHARS, OCTET_LENGTH(NOTE) AS OCTETS, "REPL$BLOB_LENGTH"(DATA) AS BYTES,
  IIF(CAST("REPL$BLOB_TO_STRING"(DATA) AS VARCHAR(8000)) = NOTE, 1, 0) AS SAME,
  "REPL$MEMO_LINE_COUNT"(DATA) AS LINES
FROM NOTES;
)");
    // Multi-byte letters went in, and the blob holds the text's bytes and a zero byte.
    EXPECT_LT(std::stoi(r["CHARS"]), std::stoi(r["OCTETS"]));
    // More than 1000 bytes need several 127-byte segments. A segment border may fall inside a
    // multi-byte letter, which does no harm because the pieces are rejoined as plain bytes.
    EXPECT_GT(std::stoi(r["OCTETS"]), 1000);
    EXPECT_EQ(std::stoi(r["BYTES"]), std::stoi(r["OCTETS"]) + 1);
    EXPECT_EQ(r["SAME"], "1");
    // The text has no line feed, so the characters after the start count as one unfinished line.
    EXPECT_EQ(r["LINES"], "1");
}

// The server's clock, read in UTC by the library, agrees with this process's
// clock read in UTC (both run on this machine).
TEST_F(UdfLive, NowUtcIsTheServersClockInUtc) {
    // The two local readings bracket the query. The library returns whole seconds, as std::time
    // does, so both bounds include equality for a query that finishes within one second.
    std::time_t before = std::time(nullptr);
    Row r = SelectOne(Db(), R"(
SELECT DATEDIFF(SECOND FROM TIMESTAMP '1970-01-01 00:00:00' TO "REPL$NOWUTC"()) AS NOW_EPOCH,
  EXTRACT(MILLISECOND FROM "REPL$NOWUTC"()) AS MILLISECONDS
FROM RDB$DATABASE;
)");
    std::time_t after = std::time(nullptr);
    long long now = std::stoll(r["NOW_EPOCH"]);
    EXPECT_LE(before, now);
    EXPECT_GE(after, now);
    // Whole seconds leave no fraction; comparing as a number ignores how many decimals are
    // printed.
    EXPECT_EQ(std::stod(r["MILLISECONDS"]), 0.0);
}

}  // namespace
}  // namespace mirro::udf::test
