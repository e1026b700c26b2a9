// mirrod as a process against the live server: its usage; what it tells
// systemd (ready, watchdog, stopping); a change that arrives through the
// database event; a cron task and an interval task that
// run when due; a changed schedule picked up on SIGHUP and when the settings
// file changes, and on SIGHUP during a run, which goes on to its end; a
// second service on the same settings file refused; an event
// during a run that leads to exactly one more run, in one thread and with
// MultiThreading. Every case ends with SIGTERM (exit code 0) and, where
// changes travelled, the targets equal to the source, each change applied
// once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/Format.h"
#include "tests/programs/service/ServiceFixture.h"

namespace mirro {
namespace {

using test::Count;
using test::ServiceFixture;
using test::WaitEnd;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The stamps ("hh:nn:ss.zzz" before ")") of the lines that hold part, as
// milliseconds of the day.
std::vector<long> StampsOf(const std::string& output, const std::string& part) {
    std::vector<long> stamps;
    for (size_t at = output.find(part); at != std::string::npos; at = output.find(part, at + 1)) {
        const size_t close = output.rfind(')', at);
        if (close == std::string::npos || close < 12) continue;
        const std::string t = output.substr(close - 12, 12);
        stamps.push_back(
            ((std::stol(t.substr(0, 2)) * 60 + std::stol(t.substr(3, 2))) * 60 + std::stol(t.substr(6, 2))) * 1000 +
            std::stol(t.substr(9, 3)));
    }
    return stamps;
}

TEST(Mirrod, UsageListsTheSwitchesAndExitCodes) {
    test::TempDir dir;
    for (const char* help : {"/H", "/?"}) {
        test::Process process(test::ProgramPath("mirrod"), {help}, dir.File("out.txt"));
        EXPECT_EQ(process.Wait(), 0);
        const std::string output = test::ReadFile(dir.File("out.txt"));
        for (const char* part :
             {"Usage: mirrod [/I:<ini>]", "[/D:<cfgdb>]", "[/IC:<check>]", "[/SILENT]", "SIGHUP",
              "Exit code:  0..stopped by SIGTERM or SIGINT", "2..another mirrod runs the tasks of the same INI file"})
            EXPECT_TRUE(Contains(output, part)) << part << "\n" << output;
        // Lines end with a line feed alone (the journal reads them).
        EXPECT_FALSE(Contains(output, "\r")) << output;
    }
}

TEST(Mirrod, AMissingSettingsFileEndsWithExitCodeOne) {
    test::TempDir dir;
    test::Process process(test::ProgramPath("mirrod"), {"/I:" + dir.File("none.conf")}, dir.File("out.txt"));
    EXPECT_EQ(process.Wait(), 1);
    EXPECT_TRUE(
        Contains(test::ReadFile(dir.File("out.txt")), "Settings file \"" + dir.File("none.conf") + "\" not found"));
}

// systemd's side of Type=notify: a datagram socket named by NOTIFY_SOCKET.
// mirrod reports READY=1 (also while its configuration database is away),
// WATCHDOG=1 while the unit's watchdog interval runs, STOPPING=1 on SIGTERM.
TEST(Mirrod, TellsSystemdReadyWatchdogAndStopping) {
    test::TempDir dir;
    const std::string socketPath = dir.File("notify");
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval wait{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string received;
    auto receive = [&] {
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) received += std::string(buffer, static_cast<size_t>(n)) + "\n";
    };

    test::WriteFile(dir.File("mirro.conf"), "[Mirrovan]\n");
    setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
    setenv("WATCHDOG_USEC", "300000", 1);
    test::Process service(test::ProgramPath("mirrod"), {"/I:" + dir.File("mirro.conf")}, dir.File("out.txt"));
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    ASSERT_TRUE(test::WaitFor([&] {
        receive();
        return Count(received, "WATCHDOG=1") >= 2 || service.Ended();
    })) << received;
    EXPECT_TRUE(Contains(received, "READY=1\nSTATUS=")) << received;
    EXPECT_LT(received.find("READY=1"), received.find("WATCHDOG=1")) << received;
    ::kill(service.Pid(), SIGTERM);
    EXPECT_EQ(WaitEnd(service), 0) << test::ReadFile(dir.File("out.txt"));
    for (int i = 0; i < 5 && !Contains(received, "STOPPING=1"); ++i) receive();
    EXPECT_TRUE(Contains(received, "STOPPING=1")) << received;
    ::close(fd);
    // Without its configuration database it waited for it.
    EXPECT_TRUE(Contains(test::ReadFile(dir.File("out.txt")), "Configuration database not connected: "))
        << test::ReadFile(dir.File("out.txt"));
}

TEST(Mirrod, AChangeArrivesThroughTheEvent) {
    ServiceFixture s;
    s.Insert(1, 3);  // logged before the service starts
    s.WriteSettings("", ServiceFixture::OnlineTask("events", "Scheduler.ReplOnEvent=1\n"));
    auto service = s.Start();
    ASSERT_TRUE(s.WaitStarted(*service)) << s.Output();
    EXPECT_TRUE(Contains(s.Output(), "Task \"events\": online, on event \"REPL$REPLICATENOW\"")) << s.Output();
    // The changes logged before the start arrive with the first run.
    ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetAName())) << s.Output();
    for (int id = 4; id <= 6; ++id) {
        s.Insert(id, id);
        ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetAName())) << s.Output();
        ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetBName())) << s.Output();
    }
    EXPECT_EQ(s.Stop(*service), 0) << s.Output();
    EXPECT_TRUE(Contains(s.Output(), "Service stopped")) << s.Output();
    s.ExpectExactlyOnce({s.f.fx.TargetAName(), s.f.fx.TargetBName()});
}

// The cron task (target A) may run in the 21 seconds of every minute that
// begin three seconds after the test starts it; the interval task (target B)
// runs every second, at least three seconds after its last run ended.
TEST(Mirrod, ACronTaskAndAnIntervalTaskRunWhenDue) {
    ServiceFixture s;
    s.Insert(1, 5);
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    const int first = (local.tm_sec + 3) % 60, last = (first + 20) % 60;
    const std::string seconds = first < last ? Format("{}-{}", first, last) : Format("{}-59,0-{}", first, last);
    s.WriteSettings("", ServiceFixture::OnlineTask("cron", "Scheduler.Cron=* * * * * * * " + seconds + "\n", "2") +
                            ServiceFixture::OnlineTask("interval", "Scheduler.Cron=*\nScheduler.Interval=3s\n", "3"));
    auto service = s.Start();
    ASSERT_TRUE(s.WaitForLine(*service, "Executing: Task: \"cron\" ")) << s.Output();
    ASSERT_TRUE(s.WaitForLine(*service, "Executing: Task: \"interval\" ", 3)) << s.Output();
    ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetAName())) << s.Output();
    ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetBName())) << s.Output();
    EXPECT_EQ(s.Stop(*service), 0) << s.Output();
    const std::string output = s.Output();

    for (long stamp : StampsOf(output, "Executing: Task: \"cron\" ")) {
        const long second = stamp / 1000 % 60;
        const bool inWindow = first < last ? second >= first && second <= last : second >= first || second <= last;
        EXPECT_TRUE(inWindow) << second << " not in " << seconds << "\n" << output;
    }
    const std::vector<long> starts = StampsOf(output, "Executing: Task: \"interval\" ");
    for (size_t i = 1; i < starts.size(); ++i) {
        const long apart = (starts[i] - starts[i - 1] + 86400000) % 86400000;
        EXPECT_GE(apart, 3000) << output;
    }
    s.ExpectExactlyOnce({s.f.fx.TargetAName(), s.f.fx.TargetBName()});
}

// A task whose cron pattern is due in the year 2100 gets one that is due
// every second: through SIGHUP (the file check off with /IC:0), and through
// the ten-second check of the settings file.
struct ReloadCase {
    const char* name;
    bool hangUp;
};

void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.name; }

class MirrodReload : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(MirrodReload, PicksUpAChangedSchedule) {
    const ReloadCase& c = GetParam();
    ServiceFixture s;
    s.Insert(1, 5);
    s.WriteSettings("", ServiceFixture::OnlineTask("t", "Scheduler.Cron=0 0 1 1 * 2100\n", "2"));
    auto service = s.Start(c.hangUp ? std::vector<std::string>{"/IC:0"} : std::vector<std::string>{});
    ASSERT_TRUE(s.WaitStarted(*service)) << s.Output();
    s.WriteSettings("", ServiceFixture::OnlineTask("t", "Scheduler.Cron=*\n", "2"));
    if (c.hangUp) ::kill(service->Pid(), SIGHUP);
    ASSERT_TRUE(s.WaitForLine(*service, "Settings read again: 1 task(s)")) << s.Output();
    ASSERT_TRUE(s.WaitForLine(*service, "Executing: Task: \"t\" ")) << s.Output();
    ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetAName())) << s.Output();
    EXPECT_EQ(s.Stop(*service), 0) << s.Output();
    const std::string output = s.Output();
    EXPECT_TRUE(Contains(output, c.hangUp ? "Signal SIGHUP received: the settings are read again"
                                          : "Settings file changed: the settings are read again"))
        << output;
    // No run before the new schedule.
    EXPECT_LT(output.find("Settings read again"), output.find("Executing: Task: \"t\" ")) << output;
}

INSTANTIATE_TEST_SUITE_P(Ways, MirrodReload,
                         ::testing::Values(ReloadCase{"HangUp", true}, ReloadCase{"FileChanged", false}),
                         [](const ::testing::TestParamInfo<ReloadCase>& info) { return std::string(info.param.name); });

// SIGHUP while a run (on a thread of its own) waits for a row the test holds
// at target A: the run is not stopped; the settings are read again once it
// has ended, and nothing is applied twice.
TEST(Mirrod, ASettingsReloadWaitsForTheRunInProgress) {
    ServiceFixture s;
    s.Insert(1, 5);
    s.WriteSettings("MultiThreading=1\n", ServiceFixture::OnlineTask("events", "Scheduler.ReplOnEvent=1\n"));
    auto service = s.Start({"/IC:0"});
    ASSERT_TRUE(s.WaitStarted(*service)) << s.Output();
    const std::string targetA = s.f.fx.TargetAName();
    ASSERT_TRUE(s.WaitApplied(targetA)) << s.Output();
    ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetBName())) << s.Output();

    test::THeldRow holder(targetA, "SELECT ID FROM T_PK WHERE ID=4 WITH LOCK");
    s.Update(1, 5, "b");
    ASSERT_TRUE(test::WaitFor([&] { return s.Waits(targetA, *service, "T_PK") || service->Ended(); })) << s.Output();
    ::kill(service->Pid(), SIGHUP);
    ASSERT_TRUE(
        s.WaitForLine(*service, "Signal SIGHUP received: the settings are read again when no run is in progress"))
        << s.Output();
    // The run still waits, and the settings are not read yet.
    EXPECT_TRUE(s.Waits(targetA, *service, "T_PK")) << s.Output();
    EXPECT_FALSE(Contains(s.Output(), "Settings read again")) << s.Output();
    holder.Rollback();

    ASSERT_TRUE(s.WaitForLine(*service, "Settings read again: 1 task(s)")) << s.Output();
    ASSERT_TRUE(s.WaitApplied(targetA)) << s.Output();
    ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetBName())) << s.Output();
    // The service goes on with the settings read again.
    s.Insert(6, 6);
    ASSERT_TRUE(s.WaitApplied(targetA)) << s.Output();
    ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetBName())) << s.Output();
    EXPECT_EQ(s.Stop(*service), 0) << s.Output();
    EXPECT_EQ(Count(s.Output(), "Run stopped"), 0) << s.Output();
    s.ExpectExactlyOnce({targetA, s.f.fx.TargetBName()});
}

TEST(Mirrod, ASecondServiceOnTheSameSettingsFileIsRefused) {
    ServiceFixture s;
    s.WriteSettings("", ServiceFixture::OnlineTask("events", "Scheduler.ReplOnEvent=1\n"));
    auto first = s.Start();
    ASSERT_TRUE(s.WaitStarted(*first)) << s.Output();
    std::filesystem::create_symlink(s.Settings(), s.f.File("link.conf"));
    for (const std::string& name : {s.Settings(), s.f.File("link.conf")}) {
        test::Process second(test::ProgramPath("mirrod"), {"/I:" + name}, s.f.File("second.txt"));
        EXPECT_EQ(WaitEnd(second), 2) << name;
        const std::string output = s.Output("second.txt");
        EXPECT_TRUE(Contains(output, Format("Another mirrod (process {}) runs the tasks of \"{}\"", first->Pid(),
                                            std::filesystem::canonical(s.Settings()).string())))
            << output;
        EXPECT_FALSE(Contains(output, "Cfg connected")) << output;
    }
    EXPECT_EQ(s.Stop(*first), 0) << s.Output();
    // Once the first has ended, another may start.
    auto again = s.Start({}, "again.txt");
    ASSERT_TRUE(s.WaitForLine(*again, "Service started: ", 1, "again.txt")) << s.Output("again.txt");
    EXPECT_EQ(s.Stop(*again, SIGINT), 0) << s.Output("again.txt");
    EXPECT_TRUE(Contains(s.Output("again.txt"), "Signal SIGINT received: stopping"));
}

// A change committed while a run of its task waits (for a row the test holds
// at target A) is served by exactly one more run, right after.
struct EventCase {
    const char* name;
    bool multiThreading;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class MirrodEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(MirrodEvents, AnEventDuringARunLeadsToExactlyOneMoreRun) {
    const EventCase& c = GetParam();
    ServiceFixture s;
    s.Insert(1, 5);
    s.WriteSettings(c.multiThreading ? "MultiThreading=1\n" : "",
                    ServiceFixture::OnlineTask("events", "Scheduler.ReplOnEvent=1\n"));
    auto service = s.Start();
    ASSERT_TRUE(s.WaitStarted(*service)) << s.Output();
    ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetAName())) << s.Output();
    ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetBName())) << s.Output();
    // The first run has ended (the target holds all it did).
    ASSERT_TRUE(s.WaitForLine(*service, "DB: \"db3\" ")) << s.Output();
    const int runs = s.Runs("events");

    const std::string targetA = s.f.fx.TargetAName();
    test::THeldRow holder(targetA, "SELECT ID FROM T_PK WHERE ID=4 WITH LOCK");
    s.Update(1, 5, "b");
    ASSERT_TRUE(test::WaitFor([&] { return s.Waits(targetA, *service, "T_PK") || service->Ended(); })) << s.Output();
    s.Insert(6, 6);
    if (c.multiThreading) {
        ASSERT_TRUE(s.WaitForLine(*service, "Event during the run: the task runs again after it")) << s.Output();
    }
    holder.Rollback();

    ASSERT_TRUE(s.WaitForLine(*service, "Executing: Task: \"events\" ", runs + 2)) << s.Output();
    ASSERT_TRUE(s.WaitApplied(targetA)) << s.Output();
    ASSERT_TRUE(s.WaitApplied(s.f.fx.TargetBName())) << s.Output();
    EXPECT_EQ(s.Stop(*service), 0) << s.Output();
    EXPECT_EQ(s.Runs("events"), runs + 2) << s.Output();
    s.ExpectExactlyOnce({targetA, s.f.fx.TargetBName()});
}

INSTANTIATE_TEST_SUITE_P(Modes, MirrodEvents,
                         ::testing::Values(EventCase{"OneThread", false}, EventCase{"MultiThreading", true}),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirro
