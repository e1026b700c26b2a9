// The console timer fires on the main thread when the main thread pumps its
// queue, stops firing when disabled, and a firing still queued when the timer
// goes away does nothing.
#include "console/ConsoleTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/MainThread.h"

namespace mirro {
namespace {

// Pumps the main-thread queue until done() or a generous deadline.
template <typename F>
bool PumpUntil(F done, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        CheckSynchronize(20);
    }
    return true;
}

TEST(ConsoleTimer, StartsDisabledWithOneSecond) {
    TConsoleTimer timer;
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
}

TEST(ConsoleTimer, FiresOnTheMainThreadAndSwallowsHandlerErrors) {
    TConsoleTimer timer;
    int fired = 0;
    bool onMain = true;
    timer.OnTimer = [&](THostTimer& sender) {
        EXPECT_EQ(&sender, &timer);
        onMain = onMain && IsMainThread();
        ++fired;
        throw std::runtime_error("swallowed");
    };
    timer.SetInterval(10);
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return fired >= 3; }));
    EXPECT_TRUE(onMain);

    timer.SetEnabled(false);
    CheckSynchronize(50);  // a firing queued before disabling does nothing
    const int afterDisable = fired;
    for (int i = 0; i < 10; ++i) CheckSynchronize(20);
    EXPECT_EQ(fired, afterDisable);
}

TEST(ConsoleTimer, ZeroIntervalNeverFires) {
    TConsoleTimer timer;
    int fired = 0;
    timer.OnTimer = [&](THostTimer&) { ++fired; };
    timer.SetInterval(0);
    timer.SetEnabled(true);
    for (int i = 0; i < 10; ++i) CheckSynchronize(20);
    EXPECT_EQ(fired, 0);
    timer.SetInterval(5);
    EXPECT_TRUE(PumpUntil([&] { return fired > 0; }));
}

TEST(ConsoleTimer, QueuedFiringOfADestroyedTimerDoesNothing) {
    int fired = 0;
    {
        TConsoleTimer timer;
        timer.OnTimer = [&](THostTimer&) { ++fired; };
        timer.SetInterval(1);
        timer.SetEnabled(true);
        // Wait, without pumping, until the timer thread has queued a firing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!SyncPending() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(SyncPending());
    }
    while (CheckSynchronize(0)) {
    }
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace mirro
