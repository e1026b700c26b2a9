/*
 * Checks how work is handed from worker threads to the main thread. Synchronize waits until the
 * main thread has run the call, Queue returns at once, and CheckSynchronize runs what is waiting
 * when the main thread calls it. The test body is the main thread, so it must pump before joining
 * a worker that uses Synchronize; otherwise each would wait for the other.
 */
#include "base/MainThread.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/Exception.h"

using namespace mirro;
using namespace std::chrono_literals;

namespace {

// Pumps the queue on the main thread until done() or a deadline.
template <typename Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Waiting up to 10 ms here keeps the loop from spinning, yet arriving work ends the wait
        // early.
        CheckSynchronize(10);
    }
    return true;
}

}  // namespace

TEST(MainThread, TestBodyRunsOnTheMainThread) {
    EXPECT_TRUE(IsMainThread());
    bool other = true;
    std::thread([&] { other = IsMainThread(); }).join();
    EXPECT_FALSE(other);
}

TEST(MainThread, SynchronizeOnMainThreadRunsNow) {
    int n = 0;
    Synchronize([&] { ++n; });
    EXPECT_EQ(n, 1);
    // False shows that the direct call left nothing in the queue.
    EXPECT_FALSE(CheckSynchronize());
}

TEST(MainThread, SynchronizeFromWorkerRunsOnMainThread) {
    std::atomic<bool> ranOnMain{false}, workerDone{false};
    std::atomic<int> value{0};
    std::thread worker([&] {
        Synchronize([&] {
            ranOnMain = IsMainThread();
            value = 42;
        });
        // Synchronize returns only after the main thread ran it
        EXPECT_EQ(value.load(), 42);
        workerDone = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(MainThread, SynchronizeRethrowsInTheCaller) {
    std::atomic<bool> done{false};
    std::string caught;
    bool typed = false;
    std::thread worker([&] {
        try {
            // The exception is thrown on the main thread but must arrive here with its own type,
            // hence the separate handler for EConvertError.
            Synchronize([] { throw EConvertError("bad value"); });
        } catch (const EConvertError& e) {
            typed = true;
            caught = e.what();
        } catch (...) {
            caught = "other";
        }
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(typed);
    EXPECT_EQ(caught, "bad value");
}

TEST(MainThread, ManyWorkersKeepTheirOrder) {
    constexpr int kThreads = 8, kCalls = 200;
    std::vector<std::vector<int>> seen(kThreads);  // touched on the main thread only
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            // The order holds within one worker, not between workers: each waits for its call
            // before making the next, and i is copied so that the call keeps its number.
            for (int i = 0; i < kCalls; ++i) Synchronize([&, t, i] { seen[t].push_back(i); });
            ++finished;
        });
    ASSERT_TRUE(PumpUntil([&] { return finished.load() == kThreads; }));
    for (auto& w : workers) w.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kCalls));
        for (int i = 0; i < kCalls; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST(MainThread, QueueDoesNotBlock) {
    std::atomic<bool> queued{false};
    int ran = 0;
    std::thread worker([&] {
        Queue([&] { ++ran; });
        queued = true;  // returned without the main thread pumping
    });
    // Joining before pumping works here because Queue does not wait.
    worker.join();
    EXPECT_TRUE(queued);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(SyncPending());
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(CheckSynchronize());
    EXPECT_FALSE(SyncPending());
}

TEST(MainThread, QueuedExceptionLeavesCheckSynchronizeAndKeepsTheRest) {
    std::vector<int> order;
    Queue([&] { order.push_back(1); });
    Queue([] { throw std::runtime_error("queued failure"); });
    Queue([&] { order.push_back(3); });
    EXPECT_THROW(CheckSynchronize(), std::runtime_error);
    EXPECT_EQ(order, std::vector<int>{1});
    // The entry that threw is already off the queue, so this call goes on with the third.
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(MainThread, CheckSynchronizeWaitsForWorkAndWakes) {
    std::atomic<int> wakes{0};
    SetWakeMainThread([&] { ++wakes; });
    EXPECT_FALSE(CheckSynchronize(20));  // nothing comes: waits, then false
    int ran = 0;
    std::thread worker([&] {
        std::this_thread::sleep_for(50ms);
        Queue([&] { ++ran; });
    });
    auto start = std::chrono::steady_clock::now();
    bool any = CheckSynchronize(5000);
    auto took = std::chrono::steady_clock::now() - start;
    worker.join();
    // The handler refers to a local counter, so it is removed before the test ends, and after the
    // join, when the worker can no longer call it.
    SetWakeMainThread(nullptr);
    EXPECT_TRUE(any);
    EXPECT_EQ(ran, 1);
    EXPECT_LT(took, 4s);  // woke on arrival, not at the timeout
    EXPECT_EQ(wakes.load(), 1);
}

TEST(MainThread, CheckSynchronizeOffTheMainThreadDoesNothing) {
    bool ran = false;
    Queue([&] { ran = true; });
    bool result = true;
    std::thread([&] { result = CheckSynchronize(); }).join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
    // The call from the other thread left the entry queued. Running it now also empties the queue,
    // since the entry refers to a local variable and must not outlive this test.
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_TRUE(ran);
}
