// Every value exact through the real mirroc: a table with a column of each
// character set that matters to users (non-ASCII texts, and texts holding a
// zero byte) and exact decimals at the edges of their range, each once
// logged by the triggers (FIELDTYPE 2) and once read from the current row
// (FIELDTYPE 3). Inserts, updates and a delete travel online (ONL), offline
// (OFFS, OFFT, OFFS) and by synchronization (SYNC); each way ends with the
// target's rows equal to the source's byte for byte, the log empty and no
// error logged.
#include <gtest/gtest.h>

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
    const char* name;
    const char* type;
    // Literals of the three value rows: non-ASCII text (or the largest
    // value), a zero byte (or the smallest value), and a third value.
    std::string first, second, third;
};

const std::vector<ValueColumn>& Columns() {
    static const std::vector<ValueColumn> columns = {
        {"U8", "VARCHAR(20) CHARACTER SET UTF8", "_UTF8 x'4772C3B6C39F6520E282AC'", "_UTF8 x'4100C3B6'",
         "_UTF8 x'D09FD180D0B8'"},
        {"NN", "VARCHAR(20) CHARACTER SET NONE", "_NONE x'41FF42'", "_NONE x'41FF0042'", "_NONE x'80'"},
        {"OC", "CHAR(8) CHARACTER SET OCTETS", "x'0001FF7F80000102'", "x'0000000000000000'", "x'FF'"},
        {"VO", "VARCHAR(16) CHARACTER SET OCTETS", "x'00FF000102FE00'", "x'00'", "x'FEFF'"},
        {"W0", "VARCHAR(20) CHARACTER SET WIN1250", "_WIN1250 x'A3F3649F'", "_WIN1250 x'A300F3'", "_WIN1250 x'8A'"},
        {"W1", "VARCHAR(20) CHARACTER SET WIN1251", "_WIN1251 x'CFF0E8E2E5F2'", "_WIN1251 x'CF00F0'", "_WIN1251 x'A8'"},
        {"W2", "VARCHAR(20) CHARACTER SET WIN1252", "_WIN1252 x'4772F6DF6520808C'", "_WIN1252 x'4100F6'",
         "_WIN1252 x'9F'"},
        {"I1", "VARCHAR(20) CHARACTER SET ISO8859_1", "_ISO8859_1 x'4772F6DF65FF'", "_ISO8859_1 x'00E9'",
         "_ISO8859_1 x'A9'"},
        {"I2", "CHAR(6) CHARACTER SET ISO8859_2", "_ISO8859_2 x'A3F364BC'", "_ISO8859_2 x'A300B1'", "_ISO8859_2 x'BE'"},
        {"KR", "VARCHAR(20) CHARACTER SET KOI8R", "_KOI8R x'F0D2C9D7C5D4'", "_KOI8R x'F000D2'", "_KOI8R x'B3'"},
        {"N2", "NUMERIC(18,2)", "CAST('92233720368547758.07' AS NUMERIC(18,2))",
         "CAST('-92233720368547758.08' AS NUMERIC(18,2))", "0.01"},
        {"N9", "NUMERIC(18,9)", "CAST('9223372036.854775807' AS NUMERIC(18,9))",
         "CAST('-9223372036.854775808' AS NUMERIC(18,9))", "CAST('-0.000000001' AS NUMERIC(18,9))"},
        {"D12", "DECIMAL(18,12)", "CAST('9223372.036854775807' AS DECIMAL(18,12))",
         "CAST('-9223372.036854775808' AS DECIMAL(18,12))", "CAST('1234567.890123456789' AS DECIMAL(18,12))"},
    };
    return columns;
}

// Each column twice: "L" + name logged, "C" + name read from the current row.
std::string CreateTable() {
    std::string sql = "CREATE TABLE VALS (ID INTEGER NOT NULL PRIMARY KEY";
    for (const ValueColumn& c : Columns()) sql += Format(", L{0} {1}, C{0} {1}", c.name, c.type);
    return sql + ")";
}

std::vector<test::RunField> Fields() {
    std::vector<test::RunField> fields{{"ID", 1}};
    for (const ValueColumn& c : Columns()) {
        fields.push_back({std::string("L") + c.name, 2});
        fields.push_back({std::string("C") + c.name, 3});
    }
    return fields;
}

std::string Assignments(std::string ValueColumn::*value) {
    std::string sets;
    for (const ValueColumn& c : Columns())
        sets += Format("{0}L{1}={2}, C{1}={2}", sets.empty() ? "" : ", ", c.name, c.*value);
    return sets;
}

// The ordinary user's changes: inserts, updates from NULL, to other values
// and to the zero bytes, a delete; rows 1 (second values), 2 (first values)
// and 3 (third values) remain.
void MakeChanges(TIBDatabase& user) {
    Exec(user, "INSERT INTO VALS (ID) VALUES (1)");
    Exec(user, "UPDATE VALS SET " + Assignments(&ValueColumn::first) + " WHERE ID=1");
    Exec(user, "INSERT INTO VALS (ID) VALUES (2)");
    Exec(user, "UPDATE VALS SET " + Assignments(&ValueColumn::first) + " WHERE ID=2");
    Exec(user, "INSERT INTO VALS (ID) VALUES (3)");
    Exec(user, "INSERT INTO VALS (ID) VALUES (4)");
    Exec(user, "UPDATE VALS SET " + Assignments(&ValueColumn::first) + " WHERE ID=4");
    Exec(user, "UPDATE VALS SET " + Assignments(&ValueColumn::third) + " WHERE ID=3");
    Exec(user, "UPDATE VALS SET " + Assignments(&ValueColumn::second) + " WHERE ID=1");
    Exec(user, "DELETE FROM VALS WHERE ID=4");
}

std::string Hex(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) text += Format("{:02X}", c);
    return text;
}

// Every row of VALS, each value as the hex of its bytes (texts in their
// column's own character set, numbers as their exact text).
std::vector<std::string> RowBytes(TIBDatabase& db) {
    std::string select = "SELECT ID";
    for (const ValueColumn& c : Columns())
        for (const char* side : {"L", "C"})
            select += Format(", CAST({}{} AS VARCHAR(40) CHARACTER SET OCTETS)", side, c.name);
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    q.SetSQL(select + " FROM VALS ORDER BY ID");
    q.ExecQuery();
    std::vector<std::string> rows;
    for (; !q.Eof(); q.Next()) {
        std::string row = q.Fields(0).AsString();
        for (size_t i = 1; i < q.FieldCount(); ++i)
            row += "|" + (q.Fields(i).IsNull() ? std::string("<null>") : Hex(q.Fields(i).AsString()));
        rows.push_back(row);
    }
    q.Close();
    tr.Commit();
    return rows;
}

// The source rows that every way must deliver: rows 1 to 3 with their values
// in place.
void ExpectSourceRows(const std::vector<std::string>& rows) {
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[0].find("|4100C3B6|4100C3B6|"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("|0001FF7F80000102|0001FF7F80000102|00FF000102FE00|00FF000102FE00|"), std::string::npos)
        << rows[1];
    EXPECT_NE(rows[2].find("|B3|B3|"), std::string::npos) << rows[2];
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
    }
}

// Only target A (DBID 2) is served.
void ServeTargetAOnly(test::ReplRunFixture& fx) {
    Exec(fx.Config(), "UPDATE SCHEMADB SET DBMASK=0 WHERE DBID IN (3,4)");
}

TEST(MirrocValues, OnlineRunCarriesEveryValueExactly) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "VALS", CreateTable(), Fields());
    ServeTargetAOnly(fx);
    fx.Install();
    MakeChanges(*fx.User());
    test::TempDir dir;
    const std::string ini = WriteIni(dir, fx.ConfigName());
    const test::RunResult r = test::RunMirroc({"ONL", "/S:1", "/I:" + ini}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;

    const std::vector<std::string> source = RowBytes(*test::ConnectAdmin(fx.SourceName()));
    ExpectSourceRows(source);
    EXPECT_EQ(RowBytes(*test::ConnectAdmin(fx.TargetAName())), source);
    EXPECT_EQ(fx.LogMasks(), "");
    ExpectNoErrors(dir);
}

TEST(MirrocValues, OfflinePackagesCarryEveryValueExactly) {
    test::OfflineFixture o([](test::ReplRunFixture& fx) { fx.AddTable(2, "VALS", CreateTable(), Fields()); });
    MakeChanges(*o.fx.User());
    test::TempDir dir;
    const std::string ini = WriteIni(dir, o.fx.ConfigName());
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"OFFS", "/S:1", "/K:" + dir.File("source")},
                                               {"OFFT", "/S:1", "/B:2", "/K:" + dir.File("target")},
                                               {"OFFS", "/S:1", "/K:" + dir.File("source")}}) {
        std::vector<std::string> all = args;
        all.push_back("/I:" + ini);
        const test::RunResult r = test::RunMirroc(all, dir);
        EXPECT_EQ(r.exitCode, 0) << r.output;
    }

    const std::vector<std::string> source = RowBytes(*test::ConnectAdmin(o.fx.SourceName()));
    ExpectSourceRows(source);
    EXPECT_EQ(RowBytes(*test::ConnectAdmin(o.fx.TargetAName())), source);
    EXPECT_EQ(o.Masks(), "");
    EXPECT_EQ(test::Query(*test::ConnectAdmin(o.fx.TargetAName()), "SELECT COUNT(*) FROM \"REPL$MAN\""), "0");
    ExpectNoErrors(dir);
}

TEST(MirrocValues, SynchronizationCarriesEveryValueExactly) {
    test::ReplRunFixture fx;
    fx.AddTable(1, "VALS", CreateTable(), Fields());
    ServeTargetAOnly(fx);
    fx.Install();
    MakeChanges(*fx.User());
    // Target A holds a row that the source lacks and one that differs.
    Exec(*test::ConnectAdmin(fx.TargetAName()), "INSERT INTO VALS (ID, LW2, CW2) VALUES (1, 'x', 'y')");
    Exec(*test::ConnectAdmin(fx.TargetAName()), "INSERT INTO VALS (ID) VALUES (9)");
    // Pass 0 updates and inserts, pass 1 deletes.
    Exec(fx.Config(), "UPDATE RELATIONS SET SYNCACTIONS='36' WHERE RELATIONID=1");
    test::TempDir dir;
    const std::string ini = WriteIni(dir, fx.ConfigName());
    const test::RunResult r = test::RunMirroc({"SYNC", "/S:1", "/B:2", "/I:" + ini}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;

    const std::vector<std::string> source = RowBytes(*test::ConnectAdmin(fx.SourceName()));
    ExpectSourceRows(source);
    EXPECT_EQ(RowBytes(*test::ConnectAdmin(fx.TargetAName())), source);
    ExpectNoErrors(dir);
}

}  // namespace
}  // namespace mirro
