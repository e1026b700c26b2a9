// Every value exact through the real mirroc: a table with a column of each
// character set that matters to users (non-ASCII texts, and texts holding a
// zero byte; text blobs of every size that travels a way of its own: carried
// in the row that reads it, inside the target's statement, in segments) and
// exact decimals at the edges of their range, each once logged by the
// triggers (FIELDTYPE 2) and once read from the current row (FIELDTYPE 3).
// Inserts, updates and a delete travel online (ONL), offline (OFFS, OFFT,
// OFFS) and by synchronization (SYNC), on connections in UTF8 (a set other
// than most columns'), in NONE and in a column's own set; each way ends with
// the target's rows equal to the source's byte for byte (read on connections
// without a character set), the log empty and no error logged.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Format.h"
#include "engine/Scramble.h"
#include "tests/engine/ReplRunFixture.h"
#include "tests/engine/offline/OfflineFixture.h"
#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using test::Exec;

struct ValueColumn {
    std::string name;
    std::string type;
    // The character set of its texts ("" for numbers).
    std::string charset;
    // Literals of the three value rows: non-ASCII text (or the largest
    // value), a zero byte (or the smallest value), and a third value. A text
    // blob's are a short text (carried in the row that reads it), one of
    // about 9 KB (written in segments) and one of about 2 KB (inside the
    // target's statement), each with bytes that read as UTF-8 too.
    std::string first, second, third;

    bool IsBlob() const { return type.rfind("BLOB", 0) == 0; }
};

// A text blob column of charset: its short text in hex, and the pattern
// (hex) of the longer values with the number of characters of each.
ValueColumn TextBlob(const std::string& name, const std::string& charset, const std::string& shortText,
                     const std::string& pattern, int longChars, int middleChars) {
    auto repeated = [&](int chars) { return Format("LPAD(_{0} '', {1}, _{0} x'{2}')", charset, chars, pattern); };
    return {name,
            "BLOB SUB_TYPE TEXT CHARACTER SET " + charset,
            charset,
            Format("_{} x'{}'", charset, shortText),
            repeated(longChars),
            repeated(middleChars)};
}

const std::vector<ValueColumn>& Columns() {
    static const std::vector<ValueColumn> columns = [] {
        std::vector<ValueColumn> c = {
            {"U8", "VARCHAR(20) CHARACTER SET UTF8", "UTF8", "_UTF8 x'4772C3B6C39F6520E282AC'", "_UTF8 x'4100C3B6'",
             "_UTF8 x'D09FD180D0B8'"},
            {"NN", "VARCHAR(20) CHARACTER SET NONE", "NONE", "_NONE x'41FF42'", "_NONE x'41FF0042'", "_NONE x'80'"},
            {"OC", "CHAR(8) CHARACTER SET OCTETS", "OCTETS", "x'0001FF7F80000102'", "x'0000000000000000'", "x'FF'"},
            {"VO", "VARCHAR(16) CHARACTER SET OCTETS", "OCTETS", "x'00FF000102FE00'", "x'00'", "x'FEFF'"},
            {"W0", "VARCHAR(20) CHARACTER SET WIN1250", "WIN1250", "_WIN1250 x'A3F3649F'", "_WIN1250 x'A300F3'",
             "_WIN1250 x'8A'"},
            {"W1", "VARCHAR(20) CHARACTER SET WIN1251", "WIN1251", "_WIN1251 x'CFF0E8E2E5F2'", "_WIN1251 x'CF00F0'",
             "_WIN1251 x'A8'"},
            {"W2", "VARCHAR(20) CHARACTER SET WIN1252", "WIN1252", "_WIN1252 x'4772F6DF6520808C'", "_WIN1252 x'4100F6'",
             "_WIN1252 x'9F'"},
            {"I1", "VARCHAR(20) CHARACTER SET ISO8859_1", "ISO8859_1", "_ISO8859_1 x'4772F6DF65FF'",
             "_ISO8859_1 x'00E9'", "_ISO8859_1 x'A9'"},
            {"I2", "CHAR(6) CHARACTER SET ISO8859_2", "ISO8859_2", "_ISO8859_2 x'A3F364BC'", "_ISO8859_2 x'A300B1'",
             "_ISO8859_2 x'BE'"},
            {"KR", "VARCHAR(20) CHARACTER SET KOI8R", "KOI8R", "_KOI8R x'F0D2C9D7C5D4'", "_KOI8R x'F000D2'",
             "_KOI8R x'B3'"},
            {"N2", "NUMERIC(18,2)", "", "CAST('92233720368547758.07' AS NUMERIC(18,2))",
             "CAST('-92233720368547758.08' AS NUMERIC(18,2))", "0.01"},
            {"N9", "NUMERIC(18,9)", "", "CAST('9223372036.854775807' AS NUMERIC(18,9))",
             "CAST('-9223372036.854775808' AS NUMERIC(18,9))", "CAST('-0.000000001' AS NUMERIC(18,9))"},
            {"D12", "DECIMAL(18,12)", "", "CAST('9223372.036854775807' AS DECIMAL(18,12))",
             "CAST('-9223372.036854775808' AS DECIMAL(18,12))", "CAST('1234567.890123456789' AS DECIMAL(18,12))"},
        };
        // "Привет мир! " with bytes that read as UTF-8 "Пр".
        c.push_back(
            TextBlob("BW1", "WIN1251", "CFF0E8E2E5F220ECE8F02120D09FD180", "CFF0E8E2E5F220D09FD180", 9000, 2000));
        // "Grüße €" with bytes that read as UTF-8 "é".
        c.push_back(TextBlob("BW2", "WIN1252", "4772FCDF652080C3A9", "4772FCDF652080C3A920", 9000, 2000));
        c.push_back(TextBlob("BI1", "ISO8859_1", "4772FCDF65C3A9", "4772FCDF65C3A920", 9000, 2000));
        // "Grüße € 😀 ": 11 characters in 18 bytes.
        c.push_back(TextBlob("BU8", "UTF8", "4772C3BCC39F6520E282AC20F09F9880", "4772C3BCC39F6520E282AC20F09F988020",
                             5500, 1200));
        c.push_back(TextBlob("BNN", "NONE", "41FF0042C3A980", "41FF0042C3A98000", 9000, 2000));
        c.push_back(TextBlob("BOC", "OCTETS", "00FF80C3A9D09F", "00FF80C3A9D09F0A", 9000, 2000));
        return c;
    }();
    return columns;
}

// The columns a connection in charset reads as they are: every column in
// UTF8 and NONE; in another set its own columns, those without a character
// set of their own (NONE, OCTETS) and the numbers.
std::vector<ValueColumn> ColumnsFor(const std::string& charset) {
    if (charset == "UTF8" || charset == "NONE") return Columns();
    std::vector<ValueColumn> columns;
    for (const ValueColumn& c : Columns())
        if (c.charset == charset || c.charset == "NONE" || c.charset == "OCTETS" || c.charset.empty())
            columns.push_back(c);
    return columns;
}

// Each column twice: "L" + name logged, "C" + name read from the current row.
std::string CreateTable(const std::vector<ValueColumn>& columns) {
    std::string sql = "CREATE TABLE VALS (ID INTEGER NOT NULL PRIMARY KEY";
    for (const ValueColumn& c : columns) sql += Format(", L{0} {1}, C{0} {1}", c.name, c.type);
    return sql + ")";
}

std::vector<test::RunField> Fields(const std::vector<ValueColumn>& columns) {
    std::vector<test::RunField> fields{{"ID", 1}};
    for (const ValueColumn& c : columns) {
        fields.push_back({"L" + c.name, 2});
        fields.push_back({"C" + c.name, 3});
    }
    return fields;
}

std::string Assignments(const std::vector<ValueColumn>& columns, std::string ValueColumn::*value) {
    std::string sets;
    for (const ValueColumn& c : columns)
        sets += Format("{0}L{1}={2}, C{1}={2}", sets.empty() ? "" : ", ", c.name, c.*value);
    return sets;
}

// The ordinary user's changes: inserts, updates from NULL, to other values
// and to the zero bytes, a delete; rows 1 (second values), 2 (first values)
// and 3 (third values) remain.
void MakeChanges(TIBDatabase& user, const std::vector<ValueColumn>& columns) {
    Exec(user, "INSERT INTO VALS (ID) VALUES (1)");
    Exec(user, "UPDATE VALS SET " + Assignments(columns, &ValueColumn::first) + " WHERE ID=1");
    Exec(user, "INSERT INTO VALS (ID) VALUES (2)");
    Exec(user, "UPDATE VALS SET " + Assignments(columns, &ValueColumn::first) + " WHERE ID=2");
    Exec(user, "INSERT INTO VALS (ID) VALUES (3)");
    Exec(user, "INSERT INTO VALS (ID) VALUES (4)");
    Exec(user, "UPDATE VALS SET " + Assignments(columns, &ValueColumn::first) + " WHERE ID=4");
    Exec(user, "UPDATE VALS SET " + Assignments(columns, &ValueColumn::third) + " WHERE ID=3");
    Exec(user, "UPDATE VALS SET " + Assignments(columns, &ValueColumn::second) + " WHERE ID=1");
    Exec(user, "DELETE FROM VALS WHERE ID=4");
}

std::string Hex(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) text += Format("{:02X}", c);
    return text;
}

// A blob's bytes: its length, its first 24 bytes in hex and a hash of all.
std::string BlobText(const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return Format("{}:{}:{:016X}", bytes.size(), Hex(bytes.substr(0, 24)), hash);
}

// Every row of VALS, each value as the hex of its bytes (texts in their
// column's own character set, read on a connection without one; numbers as
// their exact text; blobs as BlobText).
std::vector<std::string> RowBytes(TIBDatabase& db, const std::vector<ValueColumn>& columns) {
    std::string select = "SELECT ID";
    for (const ValueColumn& c : columns)
        for (const char* side : {"L", "C"})
            select += c.IsBlob() ? Format(", {}{}", side, c.name)
                                 : Format(", CAST({}{} AS VARCHAR(40) CHARACTER SET OCTETS)", side, c.name);
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    q.SetSQL(select + " FROM VALS ORDER BY ID");
    q.ExecQuery();
    std::vector<std::string> rows;
    for (; !q.Eof(); q.Next()) {
        std::string row = q.Fields(0).AsString();
        for (size_t i = 1; i < q.FieldCount(); ++i) {
            const TIBXSQLVAR& value = q.Fields(i);
            row += "|" + (value.IsNull()   ? std::string("<null>")
                          : value.IsBlob() ? BlobText(value.AsString())
                                           : Hex(value.AsString()));
        }
        rows.push_back(row);
    }
    q.Close();
    tr.Commit();
    return rows;
}

// The source rows that every way must deliver: rows 1 to 3 with their values
// in place, texts of every column (blobs of every size included) both logged
// and current.
void ExpectSourceRows(const std::vector<std::string>& rows) {
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[0].find("|4100C3B6|4100C3B6|"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("|0001FF7F80000102|0001FF7F80000102|00FF000102FE00|00FF000102FE00|"), std::string::npos)
        << rows[1];
    EXPECT_NE(rows[2].find("|B3|B3|"), std::string::npos) << rows[2];
    // BW1 in its three sizes, logged and current.
    EXPECT_NE(rows[0].find("|9000:CFF0E8E2E5F220D09FD180"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("|16:CFF0E8E2E5F220ECE8F02120D09FD180:"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("|2000:CFF0E8E2E5F220D09FD180"), std::string::npos) << rows[2];
}

std::string WriteIni(const test::TempDir& dir, const std::string& configName) {
    const test::Login login = test::Credentials();
    const std::string ini = dir.File("mirro.conf");
    test::WriteFile(ini, "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") + "\nReplLog.FileName=" +
                             dir.File("repl.log") + "\n[Mirrovan.ConfigDatabase]\nDatabaseName=" + configName +
                             "\nUser=" + login.user + "\nPassword=" + ScramblePassword(login.password, true) + "\n");
    return ini;
}

void ExpectNoErrors(const test::TempDir& dir) {
    for (const char* log : {"db.log", "repl.log"}) {
        const std::string text = test::ReadFile(dir.File(log));
        EXPECT_EQ(text.find("rror"), std::string::npos) << text;
        EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
        EXPECT_EQ(text.find("transliterate"), std::string::npos) << text;
    }
}

// Runs mirroc with args and the INI file; expects exit code 0.
void RunOk(const test::TempDir& dir, const std::string& ini, std::vector<std::string> args) {
    args.push_back("/I:" + ini);
    const test::RunResult r = test::RunMirroc(args, dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Only target A (DBID 2) is served.
void ServeTargetAOnly(test::ReplRunFixture& fx) {
    Exec(fx.Config(), "UPDATE SCHEMADB SET DBMASK=0 WHERE DBID IN (3,4)");
}

int64_t ManualLogRows(const std::string& database) {
    return std::stoll(test::Query(*test::ConnectAdmin(database), "SELECT COUNT(*) FROM \"REPL$MAN\""));
}

TEST(MirrocValues, OnlineRunCarriesEveryValueExactly) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "VALS", CreateTable(Columns()), Fields(Columns()));
    ServeTargetAOnly(fx);
    fx.Install();
    MakeChanges(*fx.User(), Columns());
    test::TempDir dir;
    RunOk(dir, WriteIni(dir, fx.ConfigName()), {"ONL", "/S:1"});

    const std::vector<std::string> source = RowBytes(*test::ConnectAdmin(fx.SourceName()), Columns());
    ExpectSourceRows(source);
    EXPECT_EQ(RowBytes(*test::ConnectAdmin(fx.TargetAName()), Columns()), source);
    EXPECT_EQ(fx.LogMasks(), "");
    EXPECT_EQ(ManualLogRows(fx.SourceName()), 0);
    ExpectNoErrors(dir);
}

TEST(MirrocValues, OfflinePackagesCarryEveryValueExactly) {
    test::OfflineFixture o(
        [](test::ReplRunFixture& fx) { fx.AddTable(2, "VALS", CreateTable(Columns()), Fields(Columns())); });
    MakeChanges(*o.fx.User(), Columns());
    test::TempDir dir;
    const std::string ini = WriteIni(dir, o.fx.ConfigName());
    RunOk(dir, ini, {"OFFS", "/S:1", "/K:" + dir.File("source")});
    RunOk(dir, ini, {"OFFT", "/S:1", "/B:2", "/K:" + dir.File("target")});
    RunOk(dir, ini, {"OFFS", "/S:1", "/K:" + dir.File("source")});

    const std::vector<std::string> source = RowBytes(*test::ConnectAdmin(o.fx.SourceName()), Columns());
    ExpectSourceRows(source);
    EXPECT_EQ(RowBytes(*test::ConnectAdmin(o.fx.TargetAName()), Columns()), source);
    EXPECT_EQ(o.Masks(), "");
    EXPECT_EQ(ManualLogRows(o.fx.TargetAName()), 0);
    EXPECT_EQ(ManualLogRows(o.fx.SourceName()), 0);
    ExpectNoErrors(dir);
}

TEST(MirrocValues, SynchronizationCarriesEveryValueExactly) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "VALS", CreateTable(Columns()), Fields(Columns()));
    ServeTargetAOnly(fx);
    fx.Install();
    MakeChanges(*fx.User(), Columns());
    // Target A holds a row that the source lacks and one that differs.
    Exec(*test::ConnectAdmin(fx.TargetAName()), "INSERT INTO VALS (ID, LW2, CW2, LBW1) VALUES (1, 'x', 'y', 'z')");
    Exec(*test::ConnectAdmin(fx.TargetAName()), "INSERT INTO VALS (ID) VALUES (9)");
    // Pass 0 updates and inserts, pass 1 deletes.
    Exec(fx.Config(), "UPDATE RELATIONS SET SYNCACTIONS='36' WHERE RELATIONID=1");
    test::TempDir dir;
    RunOk(dir, WriteIni(dir, fx.ConfigName()), {"SYNC", "/S:1", "/B:2"});

    const std::vector<std::string> source = RowBytes(*test::ConnectAdmin(fx.SourceName()), Columns());
    ExpectSourceRows(source);
    EXPECT_EQ(RowBytes(*test::ConnectAdmin(fx.TargetAName()), Columns()), source);
    ExpectNoErrors(dir);
}

// One set of databases per connection character set (the source's and the
// targets'): online to target A, offline to target B, then a
// synchronization that repairs target A.
class MirrocValuesOnConnection : public ::testing::TestWithParam<const char*> {};

TEST_P(MirrocValuesOnConnection, EveryWayCarriesEveryValueExactly) {
    const std::string charset = GetParam();
    const std::vector<ValueColumn> columns = ColumnsFor(charset);
    test::ReplRunFixture fx;
    fx.AddTable(1, "VALS", CreateTable(columns), Fields(columns));
    Exec(fx.Config(), Format("UPDATE DATABASES SET CHARSET='{}' WHERE DBID IN (1,2,3)", charset));
    Exec(fx.Config(), "UPDATE SCHEMADB SET DBMASK=0 WHERE DBID=4");
    test::TempDir dir;
    Exec(fx.Config(), "UPDATE SCHEMADB SET OFFTRANSFER='netdir',OFFPARAMS='netdir.dropoffdir=" + dir.File("shared") +
                          "' WHERE DBID=3");
    fx.Install();
    MakeChanges(*fx.User(), columns);
    const std::string ini = WriteIni(dir, fx.ConfigName());

    RunOk(dir, ini, {"ONL", "/S:1", "/B:2"});
    RunOk(dir, ini, {"OFFS", "/S:1", "/B:3", "/K:" + dir.File("source")});
    RunOk(dir, ini, {"OFFT", "/S:1", "/B:3", "/K:" + dir.File("target")});
    RunOk(dir, ini, {"OFFS", "/S:1", "/B:3", "/K:" + dir.File("source")});
    const std::vector<std::string> source = RowBytes(*test::ConnectAdmin(fx.SourceName()), columns);
    ASSERT_EQ(source.size(), 3u);
    EXPECT_EQ(RowBytes(*test::ConnectAdmin(fx.TargetAName()), columns), source) << "online";
    EXPECT_EQ(RowBytes(*test::ConnectAdmin(fx.TargetBName()), columns), source) << "offline";
    EXPECT_EQ(fx.LogMasks(), "");
    EXPECT_EQ(ManualLogRows(fx.SourceName()), 0);

    // Target A loses a row, holds one the source lacks and one that differs.
    auto targetA = test::ConnectAdmin(fx.TargetAName());
    Exec(*targetA, "DELETE FROM VALS WHERE ID=3");
    Exec(*targetA, "UPDATE VALS SET LBNN=NULL, CBNN=_NONE x'00' WHERE ID=2");
    Exec(*targetA, "INSERT INTO VALS (ID) VALUES (9)");
    targetA.reset();
    Exec(fx.Config(), "UPDATE RELATIONS SET SYNCACTIONS='36' WHERE RELATIONID=1");
    RunOk(dir, ini, {"SYNC", "/S:1", "/B:2"});
    EXPECT_EQ(RowBytes(*test::ConnectAdmin(fx.TargetAName()), columns), source) << "synchronized";
    ExpectNoErrors(dir);
}

INSTANTIATE_TEST_SUITE_P(Charsets, MirrocValuesOnConnection,
                         ::testing::Values("NONE", "WIN1251", "WIN1252", "ISO8859_1"));

// On connections in WIN1251, a UTF8 text that WIN1251 lacks ("中") can never
// be carried: the source cannot give it in a current row (and cannot give a
// row that holds it at all), and a logged one the target cannot take
// (online). Each such change goes to the source's manual log with its
// error, the run that meets it exits 2, and every other change, of the same
// tables and of another, arrives; the next runs have nothing left to do.
TEST(MirrocValues, AValueThatCannotBeConvertedGoesToTheManualLog) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "U", "CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY, C VARCHAR(10) CHARACTER SET UTF8)",
                {{"ID", 1}, {"C", 3}});
    fx.AddTable(2, "L", "CREATE TABLE L (ID INTEGER NOT NULL PRIMARY KEY, L BLOB SUB_TYPE TEXT CHARACTER SET UTF8)",
                {{"ID", 1}, {"L", 2}});
    fx.AddTable(3, "G", "CREATE TABLE G (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(10))", {{"ID", 1}, {"A", 2}});
    Exec(fx.Config(), "UPDATE DATABASES SET CHARSET='WIN1251' WHERE DBID IN (1,2,3)");
    Exec(fx.Config(), "UPDATE SCHEMADB SET DBMASK=0 WHERE DBID=4");
    test::TempDir dir;
    Exec(fx.Config(), "UPDATE SCHEMADB SET OFFTRANSFER='netdir',OFFPARAMS='netdir.dropoffdir=" + dir.File("shared") +
                          "' WHERE DBID=3");
    fx.Install();
    {
        auto user = fx.User();
        Exec(*user, "INSERT INTO G VALUES (1, 'a')");
        Exec(*user, "INSERT INTO U VALUES (1, _UTF8 x'E4B8AD')");  // #2
        Exec(*user, "INSERT INTO L VALUES (1, _UTF8 x'E4B8AD')");  // #3
        Exec(*user, "INSERT INTO U VALUES (2, _UTF8 x'D09F')");
        Exec(*user, "INSERT INTO L VALUES (2, _UTF8 x'D09F')");
        Exec(*user, "INSERT INTO G VALUES (2, 'b')");
    }
    const std::string ini = WriteIni(dir, fx.ConfigName());
    auto run = [&](std::vector<std::string> args) {
        args.push_back("/I:" + ini);
        const test::RunResult r = test::RunMirroc(args, dir);
        return r.exitCode;
    };
    EXPECT_EQ(run({"ONL", "/S:1", "/B:2"}), 2);
    EXPECT_EQ(run({"ONL", "/S:1", "/B:2"}), 0);
    EXPECT_EQ(run({"OFFS", "/S:1", "/B:3", "/K:" + dir.File("source")}), 2);
    EXPECT_EQ(run({"OFFT", "/S:1", "/B:3", "/K:" + dir.File("target")}), 0);
    EXPECT_EQ(run({"OFFS", "/S:1", "/B:3", "/K:" + dir.File("source")}), 0);

    for (const std::string& target : {fx.TargetAName(), fx.TargetBName()}) {
        auto db = test::ConnectAdmin(target);
        EXPECT_EQ(test::Rows(*db, "SELECT ID, CAST(C AS VARCHAR(10) CHARACTER SET OCTETS) FROM U"),
                  (std::vector<std::string>{"2|\xD0\x9F"}));
        EXPECT_EQ(test::Rows(*db, "SELECT ID, CAST(L AS VARCHAR(10) CHARACTER SET OCTETS) FROM L"),
                  (std::vector<std::string>{"2|\xD0\x9F"}));
        EXPECT_EQ(test::Rows(*db, "SELECT ID, A FROM G ORDER BY ID"), (std::vector<std::string>{"1|a", "2|b"}));
    }
    EXPECT_EQ(fx.LogMasks(), "");
    // Both changes, for both targets, with the error of each: the source's
    // for the current row, the target's for the logged text online.
    const std::vector<std::string> manual = test::Rows(
        *test::ConnectAdmin(fx.SourceName()), "SELECT SEQID, DBMASK, DESCRIPTION FROM \"REPL$MAN\" ORDER BY SEQID");
    ASSERT_EQ(manual.size(), 2u);
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(manual[0].rfind("2|3|", 0), 0u) << manual[0];
    EXPECT_EQ(count(manual[0], "Source value error \"arithmetic exception"), 2u) << manual[0];
    EXPECT_EQ(count(manual[0], "Cannot transliterate"), 2u) << manual[0];
    EXPECT_EQ(count(manual[0], "(#2) in source table \"U\""), 2u) << manual[0];
    EXPECT_EQ(manual[1].rfind("3|3|", 0), 0u) << manual[1];
    EXPECT_EQ(count(manual[1], "Cannot transliterate"), 2u) << manual[1];
    EXPECT_EQ(count(manual[1], "(#3) on target table \"L\""), 1u) << manual[1];
}

}  // namespace
}  // namespace mirro
