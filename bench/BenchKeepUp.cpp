// The keep-up benchmark: application connections of the ordinary user insert
// into a replicated table as fast as they can for a while (a commit every 100
// rows) while mirroc ONL runs back to back; it measures how long after the
// start the target holds every row, and the largest backlog of log rows.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/BenchRuns.h"
#include "bench/BenchSetup.h"
#include "bench/BenchStats.h"

namespace mirro::bench {

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr int kRowsPerCommit = 100;
// Keys of a repetition start here times the repetition's number.
constexpr int kKeysPerRepetition = 20'000'000;
// Seconds between two counts of the backlog.
constexpr auto kBacklogInterval = std::chrono::seconds(2);

// One application connection: inserts rows with the keys first, first +
// step, ... through one prepared statement, committing every kRowsPerCommit
// rows, until the first commit at or after the deadline.
class Writer {
public:
    Writer(std::unique_ptr<TIBDatabase> db, const BenchTable& table, int first, int step)
        : db_(std::move(db)), table_(table), first_(first), step_(step) {}

    void Start(Clock::time_point deadline) {
        thread_ = std::thread([this, deadline] {
            try {
                Write(deadline);
            } catch (...) {
                error_ = std::current_exception();
            }
            finished_ = Clock::now();
            done_ = true;
        });
    }
    ~Writer() {
        if (thread_.joinable()) thread_.join();
    }
    bool Done() const { return done_; }
    // Waits for the end; rethrows the writer's error. Then the rows it
    // committed and when it ended.
    void Join() {
        if (thread_.joinable()) thread_.join();
        if (error_) std::rethrow_exception(error_);
    }
    int Rows() const { return rows_; }
    Clock::time_point Finished() const { return finished_; }

private:
    void Write(Clock::time_point deadline) {
        TIBTransaction tr(db_.get());
        tr.StartTransaction();
        TIBSQL q(db_.get(), &tr);
        q.SetSQL(table_.LoopStatement(table_.Name(), Operation::Insert));
        q.Prepare();
        for (int id = first_, pending = 0;; id += step_) {
            table_.SetLoopValues(q, Operation::Insert, id);
            q.ExecQuery();
            if (++pending < kRowsPerCommit) continue;
            tr.Commit();
            rows_ += pending;
            pending = 0;
            if (Clock::now() >= deadline) return;
            tr.StartTransaction();
        }
    }

    std::unique_ptr<TIBDatabase> db_;
    const BenchTable& table_;
    int first_, step_;
    int rows_ = 0;
    std::thread thread_;
    std::exception_ptr error_;
    Clock::time_point finished_;
    std::atomic<bool> done_ = false;
};

// Counts the source's log rows every kBacklogInterval on a connection of its
// own until stopped, and keeps the largest count.
class BacklogWatch {
public:
    explicit BacklogWatch(const std::string& source)
        : thread_([this, source] {
              try {
                  Watch(source);
              } catch (...) {
                  error_ = std::current_exception();
              }
          }) {}
    ~BacklogWatch() { Halt(); }

    // Stops the counting; the largest count seen (the watch's error raised).
    int Stop() {
        Halt();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return largest_;
    }

private:
    void Halt() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void Watch(const std::string& source) {
        auto db = test::ConnectAdmin(source);
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            lock.unlock();
            const int rows = std::stoi(test::Query(*db, "SELECT COUNT(*) FROM \"REPL$LOG\""));
            lock.lock();
            largest_ = std::max(largest_, rows);
            wake_.wait_for(lock, kBacklogInterval, [this] { return stopped_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    int largest_ = 0;
    std::exception_ptr error_;
    std::thread thread_;
};

struct KeepUpFigures {
    int rows = 0, runs = 0, largestBacklog = 0;
    double writingSeconds = 0, completeSeconds = 0;
};

KeepUpFigures KeepUpOnce(BenchSetup& setup, const BenchTable& table, int repetition, int seconds, int writers,
                         int rowsBefore) {
    std::vector<std::unique_ptr<Writer>> pool;
    for (int w = 0; w < writers; ++w)
        pool.push_back(std::make_unique<Writer>(setup.fx.User(), table, repetition * kKeysPerRepetition + w, writers));
    auto allDone = [&] { return std::all_of(pool.begin(), pool.end(), [](const auto& w) { return w->Done(); }); };
    KeepUpFigures f;
    const Clock::time_point start = Clock::now();
    BacklogWatch backlog(setup.fx.SourceName());
    for (auto& writer : pool) writer->Start(start + std::chrono::seconds(seconds));
    bool written = false;
    for (int targetRows = rowsBefore;;) {
        // A run that starts after the writing ended leaves the target
        // complete or at least nearer to it.
        const bool afterWriting = allDone();
        const int logRows = setup.LogRows();
        const double runSeconds = setup.Mirroc({"ONL", "/S:1"}).seconds, runEnd = Since(start);
        ++f.runs;
        Note(Format("rep {} run {}: {:.1f} s after the start, {} log rows, ONL {:.2f} s", repetition + 1, f.runs,
                    runEnd - runSeconds, logRows, runSeconds));
        if (!allDone()) continue;
        if (!written) {
            for (auto& writer : pool) {
                writer->Join();
                f.rows += writer->Rows();
                f.writingSeconds =
                    std::max(f.writingSeconds, std::chrono::duration<double>(writer->Finished() - start).count());
            }
            written = true;
        }
        const int now = setup.Count(setup.fx.TargetAName(), table.Name());
        if (now == rowsBefore + f.rows) {
            f.completeSeconds = runEnd;
            break;
        }
        Expect(!afterWriting || now > targetRows, "an ONL run after the writing applied rows");
        targetRows = now;
    }
    f.largestBacklog = backlog.Stop();
    Expect(setup.LogRows() == 0, "the log is empty once the target holds every row");
    return f;
}

}  // namespace

void BenchKeepUp(int seconds, int writers, int repetitions, const BenchTable& table) {
    std::printf(
        "keepup: %d connections insert into %s for %d s (a commit every %d rows) while mirroc ONL runs "
        "back to back, %d repetitions\n",
        writers, table.Name().c_str(), seconds, kRowsPerCommit, repetitions);
    BenchSetup setup({&table});
    setup.Install();
    std::vector<double> appRates, replRates, backlogs, ratios;
    int rowsBefore = 0;
    for (int r = 0; r < repetitions; ++r) {
        const KeepUpFigures f = KeepUpOnce(setup, table, r, seconds, writers, rowsBefore);
        rowsBefore += f.rows;
        appRates.push_back(f.rows / f.writingSeconds);
        replRates.push_back(f.rows / f.completeSeconds);
        backlogs.push_back(f.largestBacklog);
        ratios.push_back(f.writingSeconds / f.completeSeconds);
        Note(
            Format("rep {}: {} rows written in {:.1f} s ({:.0f} rows/s); the target held every row {:.1f} s after "
                   "the start ({:.0f} rows/s, {} ONL runs); largest backlog {} log rows",
                   r + 1, f.rows, f.writingSeconds, appRates.back(), f.completeSeconds, replRates.back(), f.runs,
                   f.largestBacklog));
    }
    Expect(setup.Errors().empty(), "no error lines: " + setup.Errors());
    PrintSpread(Format("keepup {} application rows/s", table.Name()), appRates, 0);
    PrintSpread(Format("keepup {} replication rows/s", table.Name()), replRates, 0);
    PrintSpread(Format("keepup {} largest backlog log rows", table.Name()), backlogs, 0);
    PrintSpread(Format("keepup {} ratio writing time/time until the target holds every row", table.Name()), ratios);
}

}  // namespace mirro::bench
