// "mirroc ONL" serving two groups of one schema, or two schemas, in one run:
// target A replicates table A, target B table B, and the run reads the log of
// both. Whatever the run does with the rows of one target (a plain delete
// that reads no values, rows of a target the command line leaves out, a
// target that could not be reached, changes the target already holds), the
// other target gets each of its changes with its own logged values. Every
// case ends with both targets equal to the source row by row, each change
// applied once (an audit trigger counts the applications) and the source's
// log empty.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/Format.h"
#include "engine/Scramble.h"
#include "tests/engine/ReplRunFixture.h"
#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using test::Exec;
using test::Query;
using test::Rows;
using Fx = test::ReplRunFixture;

// Where the tables are configured: group 1 (table A, target A) and group 2
// (table B, target B) of schema 1, or group 1 of schema 1 (table A, target A)
// and of schema 2 (table B, target B).
enum class Layout { TwoGroups, TwoSchemas };

// What happens to target A's part of the run.
enum class Fault {
    None,
    Unreachable,  // target A cannot be connected in the first run
    Holds,        // target A holds its changes already (a run was cut after applying them)
};

struct Case {
    const char* name;
    Layout layout;
    Fault fault;
    std::vector<std::string> changes;            // by the application, in this order
    std::vector<std::vector<std::string>> runs;  // mirroc's switches of each run (the schema list added)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char* kAudit = "CREATE TABLE AUDIT (TBL CHAR(1) NOT NULL, OP CHAR(1) NOT NULL, V INTEGER)";

class MultiGroup : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        const std::string repl = fx_.ReplUser();
        // Target B (and the script) leave group 1 of schema 1.
        Exec(fx_.Config(), "DELETE FROM SCHEMADB WHERE SCHEMAID=1 AND GROUPID=1 AND DBID<>2");
        int schemaB = 1, groupB = 2;
        if (c.layout == Layout::TwoSchemas) {
            schemaB = 2;
            groupB = 1;
            Exec(fx_.Config(), "INSERT INTO SCHEMATA (SCHEMAID,NAME) VALUES (2,'s2')");
            Exec(fx_.Config(), Format("INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER,REPLPSW) "
                                      "VALUES (2,0,1,0,'{}','Rpw1')",
                                      repl));
        }
        Exec(fx_.Config(), Format("INSERT INTO SCHEMADB (SCHEMAID,GROUPID,DBID,DBMASK,REPLUSER,REPLPSW) "
                                  "VALUES ({},{},{},1,'{}','Rpw1')",
                                  schemaB, groupB, Fx::kTargetB, repl));
        // V is logged, and may not be NULL: a change built without its
        // logged values fails at the target.
        fx_.AddTable(1, "A", "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER NOT NULL)",
                     {{"ID", 1}, {"V", 2}}, 0, 1, 1);
        fx_.AddTable(1, "B", "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER NOT NULL)",
                     {{"ID", 1}, {"V", 2}}, 0, groupB, schemaB);
        for (const std::string& db : {fx_.SourceName(), fx_.TargetAName(), fx_.TargetBName()}) {
            auto admin = test::ConnectAdmin(db);
            Exec(*admin, kAudit);
            for (const char* table : {"A", "B"}) {
                Exec(*admin, Format("CREATE TRIGGER {0}_AUDIT FOR {0} AFTER INSERT OR UPDATE OR DELETE AS BEGIN "
                                    "IF (INSERTING) THEN INSERT INTO AUDIT VALUES ('{0}','I',NEW.V); "
                                    "ELSE IF (UPDATING) THEN INSERT INTO AUDIT VALUES ('{0}','U',NEW.V); "
                                    "ELSE INSERT INTO AUDIT VALUES ('{0}','D',OLD.V); END",
                                    table));
                Exec(*admin, Format("GRANT ALL ON AUDIT TO TRIGGER {}_AUDIT", table));
            }
        }
        Exec(*test::ConnectAdmin(fx_.SourceName()), "CREATE SEQUENCE G_V");
        std::vector<Fx::ObjectsRow> objects = {{1, 0, 0}, {1, 1, Fx::kTargetA}, {schemaB, groupB, Fx::kTargetB}};
        if (schemaB != 1) objects.push_back({schemaB, 0, 0});
        fx_.Install(objects);
        Exec(*test::ConnectAdmin(fx_.SourceName()), "GRANT USAGE ON SEQUENCE G_V TO " + fx_.UserName());
        schemas_ = schemaB == 1 ? "/S:1" : "/S:1,2";

        const test::Login login = test::Credentials();
        ini_ = dir_.File("mirro.conf");
        test::WriteFile(
            ini_, "[Mirrovan]\nDBLog.FileName=" + dir_.File("db.log") + "\nReplLog.FileName=" + dir_.File("repl.log") +
                      "\n[Mirrovan.ConfigDatabase]\nDatabaseName=" + fx_.ConfigName() + "\nUser=" + login.user +
                      "\nPassword=" + ScramblePassword(login.password, true) + "\n");
    }

    void Run(std::vector<std::string> args, int exitCode) {
        args.push_back(schemas_);
        args.push_back("/I:" + ini_);
        const test::RunResult r = test::RunMirroc(args, dir_);
        EXPECT_EQ(r.exitCode, exitCode) << r.output << Logs();
    }
    std::string Logs() const { return test::ReadFile(dir_.File("db.log")) + test::ReadFile(dir_.File("repl.log")); }

    // Target A holds A's changes: they were applied there, with their
    // entries in its APPLIED table, by a run that ended before the source
    // heard of them.
    void TargetAHoldsItsChanges() {
        auto source = test::ConnectAdmin(fx_.SourceName());
        auto target = test::ConnectAdmin(fx_.TargetAName());
        for (const std::string& row : Rows(*source, "SELECT ID||','||V FROM A"))
            Exec(*target, "INSERT INTO A VALUES (" + row + ")");
        for (const std::string& seqId : Rows(*source, "SELECT SEQID FROM \"REPL$LOG\" WHERE SCHEMAID=1 AND GROUPID=1"))
            Exec(*target, Format("INSERT INTO \"REPL$APPLIED\" (SCHEMAID,GROUPID,DBID,SEQID,TRANSFERID) "
                                 "VALUES (1,1,{},{},0)",
                                 Fx::kTargetA, seqId));
    }

    Fx fx_;
    test::TempDir dir_;
    std::string ini_, schemas_;
};

TEST_P(MultiGroup, EveryTargetGetsEachOfItsChangesOnce) {
    const Case& c = GetParam();
    {
        auto user = fx_.User();
        for (const std::string& change : c.changes) Exec(*user, change);
    }
    const std::string fileA = Query(fx_.Config(), Format("SELECT FILENAME FROM DATABASES WHERE DBID={}", Fx::kTargetA));
    if (c.fault == Fault::Unreachable)
        Exec(fx_.Config(), Format("UPDATE DATABASES SET FILENAME='{}.missing' WHERE DBID={}", fileA, Fx::kTargetA));
    if (c.fault == Fault::Holds) TargetAHoldsItsChanges();
    bool first = true;
    for (const std::vector<std::string>& run : c.runs) {
        // A run that cannot connect a target fails.
        Run(run, first && c.fault == Fault::Unreachable ? 2 : 0);
        first = false;
        Exec(fx_.Config(), Format("UPDATE DATABASES SET FILENAME='{}' WHERE DBID={}", fileA, Fx::kTargetA));
    }

    auto source = test::ConnectAdmin(fx_.SourceName());
    for (const auto& [table, target] : {std::pair<std::string, std::string>{"A", fx_.TargetAName()},
                                        std::pair<std::string, std::string>{"B", fx_.TargetBName()}}) {
        SCOPED_TRACE(table);
        auto other = test::ConnectAdmin(target);
        const std::string rows = Format("SELECT ID||'|'||V FROM {} ORDER BY ID", table);
        EXPECT_EQ(Rows(*other, rows), Rows(*source, rows)) << Logs();
        const std::string changes =
            Format("SELECT OP||V||' x'||COUNT(*) FROM AUDIT WHERE TBL='{}' GROUP BY OP, V ORDER BY OP, V", table);
        EXPECT_EQ(Rows(*other, changes), Rows(*source, changes)) << Logs();
    }
    EXPECT_EQ(fx_.LogMasks(), "");
    EXPECT_EQ(Logs().find("Database error"), std::string::npos) << Logs();
}

const char* kInsertA1 = "INSERT INTO A VALUES (1, GEN_ID(G_V,1))";
const char* kInsertA2 = "INSERT INTO A VALUES (2, GEN_ID(G_V,1))";
const char* kInsertB1 = "INSERT INTO B VALUES (1, GEN_ID(G_V,1))";
const char* kDeleteA1 = "DELETE FROM A WHERE ID=1";
const char* kMoveB = "UPDATE B SET ID=5, V=GEN_ID(G_V,1) WHERE ID=1";

// In each case the log holds a change of A after B's first one whose values
// no target asks for in the run.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (Layout layout : {Layout::TwoGroups, Layout::TwoSchemas}) {
        cases.push_back({"PlainDelete", layout, Fault::None, {kInsertA1, kInsertB1, kDeleteA1, kMoveB}, {{"ONL"}}});
        cases.push_back({"TargetLeftOut",
                         layout,
                         Fault::None,
                         {kInsertA1, kInsertB1, kInsertA2, kMoveB},
                         {{"ONL", Format("/B:{}", Fx::kTargetB)}, {"ONL"}}});
        cases.push_back({"UnreachableTarget",
                         layout,
                         Fault::Unreachable,
                         {kInsertA1, kInsertB1, kInsertA2, kMoveB},
                         {{"ONL"}, {"ONL"}}});
        cases.push_back({"HeldChanges", layout, Fault::Holds, {kInsertA1, kInsertB1, kInsertA2, kMoveB}, {{"ONL"}}});
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.layout == Layout::TwoGroups ? "TwoGroups" : "TwoSchemas") + info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiGroup, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace mirro
