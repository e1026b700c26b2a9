// The service benchmark: how long a change takes from its commit at the
// source until the row is visible at the target, with mirrod running one
// online task on its database event. 200 single-row commits one after the
// other (each waited for), first alone, then while an application commits a
// steady 1,000 changes a second into the same table; p50, p99 and the
// maximum of each.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "bench/BenchProcess.h"
#include "bench/BenchRuns.h"
#include "bench/BenchSetup.h"
#include "bench/BenchStats.h"

namespace mirro::bench {

namespace {

using TClock = std::chrono::steady_clock;

// mirrod as a child process, stopped with SIGTERM when it goes.
class TService {
public:
    TService(const std::string& ini, const std::string& outputFile)
        : output_(outputFile),
          pid_(SpawnWithOutput(BenchSetup::ProgramPath("mirrod"), {"/I:" + ini}, outputFile, false)) {}
    ~TService() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0) {
        }
    }
    // Waits (at most a few minutes) until the output holds text.
    void WaitFor(const std::string& text) const {
        const auto deadline = TClock::now() + std::chrono::minutes(3);
        while (test::ReadFile(output_).find(text) == std::string::npos) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_ || TClock::now() > deadline)
                throw std::runtime_error("mirrod: " + test::ReadFile(output_));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    std::string output_;
    pid_t pid_ = -1;
};

// The application: committing rows of ITEMS from first on at perSecond rows
// a second, 50 rows a transaction, until stopped (behind its pace it commits
// as fast as it can).
class TSteadyLoad {
public:
    TSteadyLoad(BenchSetup& setup, int first, int perSecond) {
        thread_ = std::thread([this, &setup, first, perSecond] {
            try {
                auto db = setup.fx.User();
                constexpr int kRowsEach = 50;
                const auto period = std::chrono::microseconds(1000000LL * kRowsEach / perSecond);
                auto due = TClock::now();
                int next = first;
                const auto start = TClock::now();
                while (!stop_) {
                    test::Exec(*db, Format("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < {}) DO BEGIN "
                                           "INSERT INTO ITEMS VALUES ({} + :I, 'load', 1); I = I + 1; END END",
                                           kRowsEach, next));
                    next += kRowsEach;
                    rows_ += kRowsEach;
                    due += period;
                    std::this_thread::sleep_until(due);
                }
                seconds_ = std::chrono::duration<double>(TClock::now() - start).count();
            } catch (const std::exception& e) {
                error_ = e.what();
            }
        });
    }
    // Stops the application; its rate in rows a second.
    double Stop() {
        stop_ = true;
        thread_.join();
        if (!error_.empty()) throw std::runtime_error("load: " + error_);
        return seconds_ > 0 ? rows_ / seconds_ : 0;
    }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> rows_{0};
    double seconds_ = 0;
    std::string error_;
};

// Milliseconds from the commit of each of count single-row inserts (ids from
// first on) to the moment the row is seen at the target.
std::vector<double> Latencies(BenchSetup& setup, int first, int count) {
    auto source = setup.fx.User();
    auto target = test::ConnectAdmin(setup.fx.TargetAName());
    std::vector<double> latencies;
    for (int id = first; id < first + count; ++id) {
        test::Exec(*source, Format("INSERT INTO ITEMS VALUES ({0}, 'probe {0}', 0)", id));
        const auto committed = TClock::now();
        const std::string seen = Format("SELECT COUNT(*) FROM ITEMS WHERE ID={}", id);
        while (test::Query(*target, seen) == "0") {
            if (TClock::now() - committed > std::chrono::minutes(2))
                throw std::runtime_error(Format("row {} did not arrive", id));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(TClock::now() - committed).count());
    }
    return latencies;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

void PrintLatencies(const std::string& label, const std::vector<double>& ms) {
    std::printf("%s: p50 %.0f ms, p99 %.0f ms, max %.0f ms (%zu commits); goal p99 <= 1000 ms: %s\n", label.c_str(),
                Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0), ms.size(),
                Percentile(ms, 0.99) <= 1000 ? "met" : "NOT met");
    std::fflush(stdout);
}

}  // namespace

void BenchLatency(int commits, int loadPerSecond) {
    std::printf("latency: mirrod with one online task on its event, commit at the source to row at the target\n");
    BenchSetup setup({&ItemsTable()});
    setup.Install();
    test::WriteFile(setup.IniFile(), test::ReadFile(setup.IniFile()) +
                                         "[Mirrovan.Task.latency]\nReplType=0\nSchemaId=1\nScheduler.ReplOnEvent=1\n");
    TService service(setup.IniFile(), setup.dir.File("mirrod.out"));
    service.WaitFor("Service started: ");

    PrintLatencies("alone", Latencies(setup, 1, commits));

    TSteadyLoad load(setup, 1000000, loadPerSecond);
    // The service is busy with the load before the probes begin.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::vector<double> loaded = Latencies(setup, 100000, commits);
    const double rate = load.Stop();
    PrintLatencies(Format("under {:.0f} changes/s", rate), loaded);
    if (!setup.Errors().empty()) throw std::runtime_error("errors in the log: " + setup.Errors());
}

}  // namespace mirro::bench
