// mirroc OFFS and OFFT as processes with the shared-directory plug-in: an
// earlier data package that does not reach the target in time (lost, damaged
// on the medium, late, too big for the medium), followed by a later package
// that updates and deletes the rows the earlier one wrote. The target applies
// the later package only after the earlier one, so it ends, after enough
// rounds, equal to the source row by row with each change applied once (the
// audit trigger of ReplFaultFixture counts the applications), the source's log
// empty and nothing in its manual log.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/Format.h"
#include "tests/engine/ExpectExactlyOnce.h"
#include "tests/engine/ReplFaultFixture.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using test::Exec;
using test::ReplFaultFixture;

enum class Fault {
    LostSameSecond,    // lost; sent in the same second as the later package
    LostSecondBefore,  // lost; sent a second before the later package
    Damaged,           // one flipped bit in the TRANSFERID of its header on the medium
    Late,              // uploaded after the later package arrived
    LateAfterResend,   // its copy arrives after the resent one was applied
    TooBig,            // does not fit on the medium: kept, sent after the later one
};

struct OrderCase {
    const char* name;
    Fault fault;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Rows 100 .. 100 + kRows - 1 are inserted by the earlier package.
constexpr int kRows = 1000;
// The file size limit of the run that meets a full medium: the earlier
// package is larger, everything else the run writes smaller (checked).
constexpr int64_t kMediumRoom = 32 * 1024;

class MirrocPackageOrder : public ::testing::TestWithParam<OrderCase> {
protected:
    ReplFaultFixture f{ReplFaultFixture::Mode::Offline};
    const std::vector<std::string> source = {"OFFS", "/S:1", "/RO:2", "/K:" + f.SourceDir()};
    const std::vector<std::string> target = {"OFFT", "/S:1", "/B:2", "/K:" + f.TargetDir()};

    // Runs mirroc to its end; its exit code (the output goes to the failure
    // message of a check that fails).
    int Run(std::vector<std::string> args, const std::string& ini = "") {
        args.push_back("/I:" + (ini.empty() ? f.IniFile() : ini));
        test::Process process(test::ProgramPath("mirroc"), args, f.File("run.txt"));
        return process.Wait();
    }
    void RunOk(const std::vector<std::string>& args) {
        EXPECT_EQ(Run(args), 0) << args[0] << "\n" << test::ReadFile(f.File("run.txt"));
    }
    // mirroc under a file size limit of kMediumRoom bytes (a write past it
    // fails with "File too large"), with logs of its own.
    int RunOnAFullMedium(std::vector<std::string> args) {
        args.push_back("/I:" + f.IniFile("full-"));
        args.insert(args.begin(), {Format("--fsize={}", kMediumRoom), "--", test::ProgramPath("mirroc")});
        struct TIgnoreXfsz {  // the limit fails the write instead of ending the program
            struct sigaction old {};
            TIgnoreXfsz() {
                struct sigaction ignore {};
                ignore.sa_handler = SIG_IGN;
                sigaction(SIGXFSZ, &ignore, &old);
            }
            ~TIgnoreXfsz() { sigaction(SIGXFSZ, &old, nullptr); }
        } ignore;
        test::Process process("/usr/bin/prlimit", args, f.File("run.txt"));
        return process.Wait();
    }

    std::string Name(int32_t transferId) { return f.fx.Replicator().GetPackageName(1, 'S', 1, 1, 2, transferId); }
    std::string MediumPath(int32_t transferId) {
        return f.Shared() + "/mirrovanoutboundbundles_" + Name(transferId) + ".mvg";
    }
    // The source's TRANSFER table.
    void Source(const std::string& sql) { Exec(*test::ConnectAdmin(f.fx.SourceName()), sql); }
};

TEST_P(MirrocPackageOrder, TheTargetEndsEqualWithEachChangeAppliedOnce) {
    const OrderCase& c = GetParam();
    // Round 0: rows 1..5 reach the target in package 1.
    {
        auto user = f.fx.User();
        for (int id = 1; id <= 5; ++id)
            Exec(*user, Format("INSERT INTO T_PK (ID,A,V) VALUES ({},'a',GEN_ID(G_V,1))", id));
    }
    RunOk(source);
    RunOk(target);
    RunOk(source);
    ASSERT_EQ(f.Pending(), "");

    // Package 2, the earlier one: inserts many rows, changes others.
    Exec(*f.fx.User(), Format("EXECUTE BLOCK AS DECLARE I INTEGER = 100; BEGIN "
                              "UPDATE T_PK SET A='A',V=GEN_ID(G_V,1) WHERE ID=1; "
                              "WHILE (I < {}) DO BEGIN INSERT INTO T_PK (ID,A,V) VALUES (:I,'a',GEN_ID(G_V,1)); "
                              "I = I + 1; END "
                              "DELETE FROM T_PK WHERE ID=3; "
                              "INSERT INTO T_NOKEY (K,A,V) VALUES (1,'A',GEN_ID(G_V,1)); END",
                              100 + kRows));
    // Built and sent; too big for the medium: built, not sent yet (/A:1
    // receives only).
    if (c.fault == Fault::TooBig) {
        std::vector<std::string> buildOnly = source;
        buildOnly.push_back("/A:1");
        RunOk(buildOnly);
    } else {
        RunOk(source);
    }
    // Package 3, the later one: updates and deletes rows of package 2.
    {
        auto user = f.fx.User();
        Exec(*user, "UPDATE T_PK SET A='B',V=GEN_ID(G_V,1) WHERE ID=1");
        Exec(*user, "UPDATE T_PK SET A='b',V=GEN_ID(G_V,1) WHERE ID BETWEEN 100 AND 109");
        Exec(*user, "DELETE FROM T_PK WHERE ID BETWEEN 110 AND 119");
        Exec(*user, "DELETE FROM T_PK WHERE ID=2");
        Exec(*user, "INSERT INTO T_PK (ID,A,V) VALUES (3,'B',GEN_ID(G_V,1))");
        Exec(*user, "UPDATE T_NOKEY SET A='B',V=GEN_ID(G_V,1) WHERE K=1");
    }
    if (c.fault == Fault::TooBig) {
        // Package 3 fits, package 2 does not: the run fails, package 2 stays.
        const int code = RunOnAFullMedium(source);
        const std::string output = test::ReadFile(f.File("run.txt"));
        EXPECT_EQ(code, 2) << output;
        EXPECT_NE(output.find("File too large"), std::string::npos) << output;
        EXPECT_GT(std::filesystem::file_size(f.SourceDir() + "/" + Name(2)), static_cast<uintmax_t>(kMediumRoom));
        EXPECT_FALSE(std::filesystem::exists(MediumPath(2)));
        ASSERT_TRUE(std::filesystem::exists(MediumPath(3))) << output;
    } else {
        RunOk(source);
        ASSERT_TRUE(std::filesystem::exists(MediumPath(2)));
        ASSERT_TRUE(std::filesystem::exists(MediumPath(3)));
    }

    const std::string aside = f.File("package2.mvg");
    switch (c.fault) {
        case Fault::LostSameSecond:
        case Fault::LostSecondBefore: {
            // The send stamps as the clock gave them in the case.
            const std::string stamp3 = "(SELECT STAMP_SENT FROM \"REPL$TRANSFER\" WHERE STATUS='S' AND TRANSFERID=3)";
            Source(Format("UPDATE \"REPL$TRANSFER\" SET STAMP_SENT={} WHERE STATUS='S' AND TRANSFERID=2",
                          c.fault == Fault::LostSameSecond ? stamp3 : "DATEADD(-1 SECOND TO " + stamp3 + ")"));
            std::filesystem::remove(MediumPath(2));
            break;
        }
        case Fault::Damaged: {
            std::string bytes = test::ReadFile(MediumPath(2));
            bytes[11] = static_cast<char>(bytes[11] ^ 0x04);  // TRANSFERID 2 -> 6
            test::WriteFile(MediumPath(2), bytes);
            break;
        }
        case Fault::Late:
        case Fault::LateAfterResend:
            std::filesystem::rename(MediumPath(2), aside);
            break;
        case Fault::TooBig:
            break;
    }

    // Package 3 arrives first: it waits for package 2, and the source hears
    // that it arrived. A damaged package 2 fails the run and stays.
    const int applied = f.Applications(f.fx.TargetAName());
    const int first = Run(target);
    EXPECT_EQ(first, c.fault == Fault::Damaged ? 2 : 0) << test::ReadFile(f.File("run.txt"));
    EXPECT_NE(f.Logs().find("Package \"" + Name(3) + "\" waits for package \"" + Name(2) + "\""), std::string::npos)
        << f.Logs();
    EXPECT_EQ(f.Applications(f.fx.TargetAName()), applied) << "package 3 was applied before package 2";

    if (c.fault == Fault::Late) {
        std::filesystem::rename(aside, MediumPath(2));
    } else if (c.fault == Fault::LateAfterResend) {
        RunOk(source);  // sends package 2 again
        RunOk(target);  // applies packages 2 and 3
        EXPECT_EQ(f.Differences(f.fx.TargetAName()), "");
        // The copy that was on its way arrives: answered, not applied again.
        std::filesystem::rename(aside, MediumPath(2));
        RunOk(target);
        EXPECT_FALSE(std::filesystem::exists(MediumPath(2)));
    }

    // Rounds until the source has every answer (a late package is taken by
    // the target before the source could send it again).
    for (int round = 0; round < 4; ++round) {
        if (round > 0 || c.fault != Fault::Late) RunOk(source);
        if (f.Pending().empty() && std::filesystem::is_empty(f.Shared())) break;
        RunOk(target);
    }
    test::ExpectExactlyOnce(f, {f.fx.TargetAName()});
}

INSTANTIATE_TEST_SUITE_P(Packages, MirrocPackageOrder,
                         ::testing::Values(OrderCase{"LostSameSecond", Fault::LostSameSecond},
                                           OrderCase{"LostSecondBefore", Fault::LostSecondBefore},
                                           OrderCase{"Damaged", Fault::Damaged}, OrderCase{"Late", Fault::Late},
                                           OrderCase{"LateAfterResend", Fault::LateAfterResend},
                                           OrderCase{"TooBig", Fault::TooBig}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirro
