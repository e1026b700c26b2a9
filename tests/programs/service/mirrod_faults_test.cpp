// mirrod as a process meeting faults: SIGTERM while a run of an event task
// waits for a target row the test holds (the service ends with 0 after the
// run stopped at its next step; a later run of the service completes the
// rest, each change once); a task whose source cannot be connected beside
// one that works; and its source or configuration connection cut on the
// server (its attachments deleted from MON$ATTACHMENTS): the loss is logged
// once, the connection comes back and the next change still arrives.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>

#include "base/Format.h"
#include "tests/programs/service/ServiceFixture.h"

namespace mirro {
namespace {

using test::Count;
using test::ServiceFixture;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(MirrodFaults, SigtermInTheMiddleOfARunEndsWithExitCodeZero) {
    ServiceFixture s;
    s.Insert(1, 5);
    // Batches of two: the stop leaves changes for the next run.
    s.WriteSettings("", ServiceFixture::OnlineTask("events", "Scheduler.ReplOnEvent=1\nBatchSize=2\n"));
    auto service = s.Start();
    ASSERT_TRUE(s.WaitStarted(*service)) << s.Output();
    const std::string targetA = s.f.fx.TargetAName(), targetB = s.f.fx.TargetBName();
    ASSERT_TRUE(s.WaitApplied(targetA)) << s.Output();
    ASSERT_TRUE(s.WaitApplied(targetB)) << s.Output();

    test::THeldRow holder(targetA, "SELECT ID FROM T_PK WHERE ID=4 WITH LOCK");
    s.Update(1, 5, "b");
    s.Insert(6, 8);
    ASSERT_TRUE(test::WaitFor([&] { return s.Waits(targetA, *service, "T_PK") || service->Ended(); })) << s.Output();
    ::kill(service->Pid(), SIGTERM);
    // Acknowledged at once; the run stops once it has the row, and the
    // service waits for it.
    ASSERT_TRUE(s.WaitForLine(*service, "Signal SIGTERM received: stopping")) << s.Output();
    holder.Rollback();
    EXPECT_EQ(test::WaitEnd(*service), 0) << s.Output();
    const std::string output = s.Output();
    EXPECT_EQ(Count(output, "Run stopped by signal SIGTERM"), 1) << output;
    EXPECT_TRUE(Contains(output, "Service stopped")) << output;
    EXPECT_NE(s.f.Pending(), "");

    auto again = s.Start({}, "again.txt");
    ASSERT_TRUE(s.WaitForLine(*again, "Service started: ", 1, "again.txt")) << s.Output("again.txt");
    ASSERT_TRUE(s.WaitApplied(targetA)) << s.Output("again.txt");
    ASSERT_TRUE(s.WaitApplied(targetB)) << s.Output("again.txt");
    EXPECT_EQ(s.Stop(*again), 0) << s.Output("again.txt");
    s.ExpectExactlyOnce({targetA, targetB});
}

// A task whose source cannot be connected (a database the configuration
// does not know) is logged once and tried again unlogged; the other task's
// changes arrive meanwhile.
TEST(MirrodFaults, AFailingTaskDoesNotStopTheOthers) {
    ServiceFixture s;
    s.WriteSettings("", ServiceFixture::OnlineTask("broken", "Scheduler.ReplOnEvent=1\nSrcDBId=9\n") +
                            ServiceFixture::OnlineTask("events", "Scheduler.ReplOnEvent=1\n"));
    auto service = s.Start();
    ASSERT_TRUE(s.WaitStarted(*service)) << s.Output();
    const std::string failing = "Task \"broken\": source database not connected; trying again after growing delays";
    EXPECT_TRUE(Contains(s.Output(), failing)) << s.Output();
    for (int id = 1; id <= 3; ++id) {
        s.Insert(id, id);
        ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetAName())) << s.Output();
        ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetBName())) << s.Output();
    }
    EXPECT_EQ(s.Stop(*service), 0) << s.Output();
    EXPECT_EQ(Count(s.Output(), failing), 1) << s.Output();
    EXPECT_EQ(Count(s.Output(), "Executing: Task: \"broken\""), 0) << s.Output();
    s.ExpectExactlyOnce({s.f.fx.TargetAName(), s.f.fx.TargetBName()});
}

struct CutCase {
    const char* name;
    bool source;  // else the configuration database
    const char* lost;
    const char* back;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class MirrodCuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(MirrodCuts, ACutConnectionIsSurvived) {
    const CutCase& c = GetParam();
    ServiceFixture s;
    s.Insert(1, 3);
    s.WriteSettings("", ServiceFixture::OnlineTask("events", "Scheduler.ReplOnEvent=1\n"));
    auto service = s.Start();
    ASSERT_TRUE(s.WaitStarted(*service)) << s.Output();
    const std::string targetA = s.f.fx.TargetAName(), targetB = s.f.fx.TargetBName();
    ASSERT_TRUE(s.WaitApplied(targetA)) << s.Output();
    ASSERT_TRUE(s.WaitApplied(targetB)) << s.Output();

    const std::string database = c.source ? s.f.fx.SourceName() : s.f.fx.ConfigName();
    test::Exec(*test::ConnectAdmin(database),
               Format("DELETE FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID={} AND MON$ATTACHMENT_ID<>CURRENT_CONNECTION",
                      service->Pid()));
    ASSERT_TRUE(s.WaitForLine(*service, c.lost)) << s.Output();
    ASSERT_TRUE(s.WaitForLine(*service, c.back)) << s.Output();
    for (int id = 4; id <= 5; ++id) {
        s.Insert(id, id);
        ASSERT_TRUE(s.WaitApplied(targetA)) << s.Output();
        ASSERT_TRUE(s.WaitApplied(targetB)) << s.Output();
    }
    EXPECT_EQ(s.Stop(*service), 0) << s.Output();
    EXPECT_EQ(Count(s.Output(), c.lost), 1) << s.Output();
    s.ExpectExactlyOnce({targetA, targetB});
}

INSTANTIATE_TEST_SUITE_P(Connections, MirrodCuts,
                         ::testing::Values(CutCase{"Source", true, "Task \"events\": source database connection lost",
                                                   "Task \"events\": source database connected again"},
                                           CutCase{"Configuration", false, "Configuration database connection lost",
                                                   "Configuration database back: 1 task(s)"}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirro
