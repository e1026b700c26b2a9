// Values of every column type on a UTF8 source and target.
// Extended conflict checking: a field's logged old value, its new value and
// the target's value are compared as values of the column's type. Row 0 is
// the same in source and target and must be applied without a conflict; in
// row k the target's column k was changed behind the replicator's back,
// which must be found as exactly one conflict on that column, for the field
// options 8 (leave the target value), 16 (field conflict) and 256 (delete
// conflict).
// Relog and report to target: the values queued in the target's own log
// (taken from the source's current row) arrive digit for digit when the
// target applies its log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Format.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using Fx = test::ReplRunFixture;

struct TypedColumn {
    const char* name;
    const char* type;
    const char* read;                   // the column as the checks read it back ("{}" stands for the name)
    std::string before, after, behind;  // SQL literals
};

const std::vector<TypedColumn>& Columns() {
    static const std::vector<TypedColumn> columns = {
        {"SI", "SMALLINT", "{}", "1", "2", "9"},
        {"I", "INTEGER", "{}", "10", "20", "90"},
        {"BI", "BIGINT", "{}", "9007199254740993", "-9007199254740995", "5"},
        {"N2", "NUMERIC(15,2)", "{}", "12.34", "56.78", "99.99"},
        {"N4", "NUMERIC(18,4)", "{}", "12345678901234.5678", "-0.0001", "1.5"},
        {"DP", "DOUBLE PRECISION", "{}", "2.5", "0.1", "7.25"},
        {"D", "DATE", "{}", "DATE '2024-12-31'", "DATE '2025-01-01'", "DATE '2000-02-29'"},
        {"TM", "TIME", "{}", "TIME '13:14:15.1234'", "TIME '01:02:03'", "TIME '23:59:59'"},
        {"TS", "TIMESTAMP", "{}", "TIMESTAMP '2024-02-29 13:14:15.5'", "TIMESTAMP '2025-03-01 00:00:00'",
         "TIMESTAMP '2024-02-29 13:14:16'"},
        {"C", "CHAR(10)", "{}", "'\xC3\xA4\xC3\xB6\xC3\xBC'", "'\xC3\x84\xC3\x96\xC3\x9Cx'", "'zzz'"},
        {"VC", "VARCHAR(20)", "{}", "'plain'", "'changed'", "'plain '"},
        {"BO", "BOOLEAN", "{}", "TRUE", "FALSE", "NULL"},
        {"MT", "BLOB SUB_TYPE 1", "CAST({} AS VARCHAR(40))", "'memo text'", "'memo 2'", "'memo behind'"},
        {"BB", "BLOB SUB_TYPE 0", "CAST({} AS VARCHAR(10) CHARACTER SET OCTETS)", "X'0102'", "X'0304'", "X'FF'"},
    };
    return columns;
}

std::string CreateTable() {
    std::string sql = "CREATE TABLE V (ID INTEGER NOT NULL PRIMARY KEY";
    for (const TypedColumn& c : Columns()) sql += Format(", {} {}", c.name, c.type);
    return sql + ")";
}

// The literals of row id: "before" everywhere except column `changed`
// (1-based), which gets `changedValue`.
std::string InsertRow(int id, size_t changed = 0, const std::string& changedValue = "") {
    std::string sql = Format("INSERT INTO V VALUES ({}", id);
    for (size_t i = 0; i < Columns().size(); ++i) sql += ", " + (i + 1 == changed ? changedValue : Columns()[i].before);
    return sql + ")";
}

// Whether row id holds the given literals: `all` of each column ("before" or
// "after"), except column `changed` (1-based) which holds its "behind" value.
bool RowHolds(TIBDatabase& db, int id, bool after, size_t changed) {
    std::string where = Format("ID={}", id);
    for (size_t i = 0; i < Columns().size(); ++i) {
        const TypedColumn& c = Columns()[i];
        const std::string value = i + 1 == changed ? c.behind : after ? c.after : c.before;
        const std::string read = Format(fmt::runtime(c.read), c.name);
        where += value == "NULL" ? Format(" AND {} IS NULL", read)
                                 : Format(" AND {}={}", read, Format(fmt::runtime(c.read), value));
    }
    return Query(db, "SELECT COUNT(*) FROM V WHERE " + where) == "1";
}

class ConflictTypes : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        std::vector<test::RunField> fields = {{"ID", 1}};
        // Type 2: the triggers log the old and new values.
        for (const TypedColumn& c : Columns()) fields.push_back({c.name, 2, GetParam()});
        fx_.AddTable(1, "V", CreateTable(), fields);
        auto source = test::ConnectAdmin(fx_.SourceName());
        auto target = test::ConnectAdmin(fx_.TargetAName());
        Exec(*source, InsertRow(0));
        Exec(*target, InsertRow(0));
        for (size_t k = 1; k <= Columns().size(); ++k) {
            Exec(*source, InsertRow(static_cast<int>(k)));
            Exec(*target, InsertRow(static_cast<int>(k), k, Columns()[k - 1].behind));
        }
        fx_.Install();
    }

    Fx fx_;
};

TEST_P(ConflictTypes, NoFalseConflictAndOneRealConflictPerType) {
    const int option = GetParam();
    if (option == 256) {
        Exec(*fx_.User(), "DELETE FROM V");
    } else {
        std::string sets;
        for (const TypedColumn& c : Columns()) sets += Format("{}{}={}", sets.empty() ? "" : ",", c.name, c.after);
        Exec(*fx_.User(), "UPDATE V SET " + sets);
    }
    fx_.Run(8, {Fx::kTargetA});

    auto target = test::ConnectAdmin(fx_.TargetAName());
    // Row 0: applied, no conflict.
    if (option == 256)
        EXPECT_EQ(Query(*target, "SELECT COUNT(*) FROM V WHERE ID=0"), "0");
    else
        EXPECT_TRUE(RowHolds(*target, 0, true, 0));
    EXPECT_EQ(Fx::Count(fx_.dbLog, "PK: 0"), 0);
    EXPECT_EQ(Fx::Count(fx_.dbLog, "Database error"), 0);

    const char* kind = option == 16 ? "Field conflict" : option == 256 ? "Record conflict" : nullptr;
    EXPECT_EQ(Fx::Count(fx_.dbLog, " conflict (#"), kind == nullptr ? 0 : static_cast<int>(Columns().size()));
    EXPECT_EQ(Fx::Count(fx_.dbLog, kind == nullptr ? "conflict" : kind),
              kind == nullptr ? 0 : static_cast<int>(Columns().size()));
    for (size_t k = 1; k <= Columns().size(); ++k) {
        const TypedColumn& c = Columns()[k - 1];
        SCOPED_TRACE(c.name);
        // Option 8 writes the other columns and leaves the changed one; a
        // conflict leaves the whole row as it was.
        EXPECT_TRUE(RowHolds(*target, static_cast<int>(k), option == 8, k));
        if (kind != nullptr) {
            EXPECT_EQ(Fx::Count(fx_.dbLog, Format("in target table \"V\", PK: {}:\r\n\"{}\"", k, c.name)), 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Options, ConflictTypes, ::testing::Values(8, 16, 256));

// Every column, blobs as text, in a form both sides print alike.
std::string AllColumns() {
    std::string list = "ID";
    for (const TypedColumn& c : Columns()) list += ", " + Format(fmt::runtime(c.read), c.name);
    return list;
}

// Applies the target's own log to the target (online-target mode).
void ApplyOwnLog(Fx& fx) {
    TIBDatabase own;
    std::string prefix;
    fx.Replicator().ConnectReplDatabase(own, 1, 1, Fx::kTargetA, true, prefix);
    fx.Replicator().ReplicateOnline(own, prefix, {1}, {}, {Fx::kTargetA}, 16);
}

TEST(QueuedValues, RelogAndReportToTargetKeepEveryValueExactly) {
    Fx fx;
    // Common fields: their values come from the source's current row.
    std::vector<test::RunField> fields = {{"ID", 1}};
    for (const TypedColumn& c : Columns()) fields.push_back({c.name, 3});
    fx.AddTable(1, "V", CreateTable(), fields);
    // Row 2 is already in the target: its insert fails there.
    Exec(*test::ConnectAdmin(fx.TargetAName()), "INSERT INTO V (ID) VALUES (2)");
    fx.Install();
    Exec(*fx.User(), InsertRow(1));
    fx.Run(1, {Fx::kTargetA});  // relog
    auto source = test::ConnectAdmin(fx.SourceName());
    auto target = test::ConnectAdmin(fx.TargetAName());
    // The exact decimals are stored as text, like the triggers store them.
    EXPECT_EQ(test::Rows(*target,
                         "SELECT F.FIELDID||F.DATATYPE FROM \"REPL$FIELD\" F WHERE F.FIELDID IN (4,5,6) "
                         "ORDER BY F.FIELDID"),
              (std::vector<std::string>{"4S", "5S", "6S"}));
    EXPECT_EQ(fx.LogMasks(), "6");
    ApplyOwnLog(fx);
    EXPECT_EQ(test::Rows(*target, "SELECT " + AllColumns() + " FROM V WHERE ID=1"),
              test::Rows(*source, "SELECT " + AllColumns() + " FROM V WHERE ID=1"));

    // Report to target: the failed insert waits in the target's manual log;
    // put back into its log and applied there, it arrives exactly.
    Exec(*fx.User(), InsertRow(2));
    fx.Run(8 | 4, {Fx::kTargetA});
    EXPECT_EQ(Fx::Count(fx.dbLog, "Cannot queue record"), 0);
    const std::string seq = Query(*target, "SELECT MAX(SEQID) FROM \"REPL$MAN\"");
    ASSERT_NE(seq, "<null>");
    test::Call(*target, "EXECUTE PROCEDURE \"REPL$MAN_DELETE\"(1, " + seq + ", NULL, 1)");
    Exec(*target, "DELETE FROM V WHERE ID=2");
    ApplyOwnLog(fx);
    EXPECT_EQ(test::Rows(*target, "SELECT " + AllColumns() + " FROM V ORDER BY ID"),
              test::Rows(*source, "SELECT " + AllColumns() + " FROM V ORDER BY ID"));
    EXPECT_EQ(test::Rows(*target, "SELECT SEQID FROM \"REPL$LOG\""), std::vector<std::string>{});
}

}  // namespace
}  // namespace mirro
