// Named parameter rewriting, offline (the parser) and against the server.
#include <gtest/gtest.h>

#include "db/IBError.h"
#include "db/SQLParamParser.h"
#include "tests/db/DbTestUtil.h"

namespace mirro {
namespace {

// Checks that named markers in SQL text become plain question marks while their names are kept in
// order of appearance. ParseCase entries drive the offline test: sql goes in, text and names are
// the expected result, with one name per marker and an empty one for a bare question mark. The
// live tests then run statements on a temporary database, to show that values reach each place
// through the names and that the rewriting can be switched off.
struct ParseCase {
    const char* sql;
    const char* text;
    std::vector<std::string> names;
};

class ParamParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParamParse, RewritesMarkers) {
    const ParseCase& c = GetParam();
    TParsedSQL parsed = ParseSQLParams(c.sql);
    EXPECT_EQ(parsed.text, c.text);
    std::vector<std::string> names;
    for (const auto& m : parsed.markers) names.push_back(m.name);
    EXPECT_EQ(names, c.names);
    // Markers replaced by names of their own: the same text around them.
    const std::string renamed = ReplaceSQLParams(c.sql, [](size_t n) { return ":P" + std::to_string(n); });
    TParsedSQL again = ParseSQLParams(renamed);
    EXPECT_EQ(again.text, c.text);
    std::vector<std::string> numbered, expected;
    for (const auto& m : again.markers) numbered.push_back(m.name);
    // The callback receives the marker's index, not its name: the markers X, X and a bare question
    // mark come back as P0, P1 and P2.
    for (size_t n = 0; n < c.names.size(); ++n) expected.push_back("P" + std::to_string(n));
    EXPECT_EQ(numbered, expected);
}

// Unquoted names are raised to upper case, so :a yields A; quoted ones keep their case, and a
// doubled quote inside becomes one. Colons in literals, quoted identifiers, comments and array
// bounds such as A[1:2] are no markers, and an unterminated literal reaches to the end of the
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamParse,
    ::testing::Values(
        ParseCase{"SELECT * FROM T WHERE A=:a AND B=:B_2$", "SELECT * FROM T WHERE A=? AND B=?", {"A", "B_2$"}},
        ParseCase{"SELECT ':X' FROM T WHERE A=:Y", "SELECT ':X' FROM T WHERE A=?", {"Y"}},
        ParseCase{"SELECT 'it''s :X' FROM T WHERE A=:Y", "SELECT 'it''s :X' FROM T WHERE A=?", {"Y"}},
        ParseCase{"SELECT \":X\" FROM T WHERE A=:Y", "SELECT \":X\" FROM T WHERE A=?", {"Y"}},
        ParseCase{"SELECT A -- :X comment\nFROM T WHERE A=:Y", "SELECT A -- :X comment\nFROM T WHERE A=?", {"Y"}},
        ParseCase{"SELECT A /* :X\n:Z */ FROM T WHERE A=:Y", "SELECT A /* :X\n:Z */ FROM T WHERE A=?", {"Y"}},
        ParseCase{"UPDATE T SET A=:\"Mixed Name\" WHERE B=:\"Q\"\"uote\"",
                  "UPDATE T SET A=? WHERE B=?",
                  {"Mixed Name", "Q\"uote"}},
        ParseCase{
            "SELECT * FROM T WHERE A=:X OR B=:x OR C=?", "SELECT * FROM T WHERE A=? OR B=? OR C=?", {"X", "X", ""}},
        ParseCase{
            "SELECT CAST('12:30:00' AS TIME), A[1:2] FROM T", "SELECT CAST('12:30:00' AS TIME), A[1:2] FROM T", {}},
        ParseCase{"SELECT 'unterminated :X", "SELECT 'unterminated :X", {}}));

class ParamsLive : public ::testing::Test {
protected:
    void SetUp() override {
        db = test::Connect(temp.Name());
        test::Exec(*db,
                   "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, \"Mixed Name\" VARCHAR(20), NOTE VARCHAR(40))");
    }
    test::TempDatabase temp;
    std::unique_ptr<TIBDatabase> db;
};

TEST_F(ParamsLive, RepeatedAndQuotedNamesBindEveryPlace) {
    TIBTransaction tr(db.get());
    tr.StartTransaction();
    TIBSQL ins(db.get(), &tr);
    // :id and :ID are one name, so a single SetAsInteger(7) fills two of the three places. The :id
    // inside the literal stays text, which makes NOTE "at :id -- 7".
    ins.SetSQL("INSERT INTO T (ID, \"Mixed Name\", NOTE) VALUES (:id, :\"Mixed Name\", 'at :id -- ' || :ID)");
    ins.ParamByName("ID").SetAsInteger(7);
    ins.ParamByName("Mixed Name").SetAsString("mixed");
    ins.ExecQuery();
    EXPECT_EQ(ins.ParamCount(), 3u);
    EXPECT_EQ(ins.ParamNames(), (std::vector<std::string>{"ID", "Mixed Name"}));
    tr.Commit();
    EXPECT_EQ(test::Query(*db, "SELECT \"Mixed Name\" || '|' || NOTE FROM T WHERE ID=7"), "mixed|at :id -- 7");
    EXPECT_THROW(ins.ParamByName("MIXED NAME"), EIBClientError);
}

TEST_F(ParamsLive, ParamCheckOffSendsPsqlUnchanged) {
    TIBTransaction tr(db.get());
    tr.StartTransaction();
    TIBSQL q(db.get(), &tr);
    // With the check on, :V would be taken for a marker, but here it is the block's own variable
    // with the value 5.
    q.SetParamCheck(false);
    q.SetSQL(
        "EXECUTE BLOCK AS DECLARE VARIABLE V INTEGER = 5; BEGIN "
        "INSERT INTO T (ID, NOTE) VALUES (:V, 'x:y'); END");
    q.ExecQuery();
    tr.Commit();
    EXPECT_EQ(test::Query(*db, "SELECT NOTE FROM T WHERE ID=5"), "x:y");
}

}  // namespace
}  // namespace mirro
