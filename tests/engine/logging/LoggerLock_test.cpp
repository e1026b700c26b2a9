// Loggers that share one lock write whole lines, also from many threads.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/logging/StreamLogger.h"

using namespace mirro;

namespace {

// Writes byte by byte into a sink that other loggers use too, giving other
// threads every chance to cut in.
class SlowSinkLogger : public TStreamLogger {
public:
    explicit SlowSinkLogger(std::string& sink) : sink_(sink) {}
    // Closing happens here because the overrides of this class can no longer be reached once the
    // base destructor runs.
    ~SlowSinkLogger() override { CloseOnDestroy(); }

protected:
    void DoOpen() override {}
    void DoClose() override {}
    void WriteString(const std::string& text) override {
        for (char c : text) {
            // The string has no guard of its own; appending is sound only while the calling logger
            // holds the shared lock.
            sink_ += c;
            std::this_thread::yield();
        }
    }

private:
    std::string& sink_;
};

TEST(LoggerLock, SharedLockKeepsLinesWhole) {
    std::string sink;
    TLogLock shared;
    SlowSinkLogger a(sink), b(sink);
    for (SlowSinkLogger* l : {&a, &b}) {
        l->LogFlags = {lfInsertName, lfAutoCR};
        l->MaxLineLength = 0;
        // Both loggers must get the same lock, before the threads start; with one lock each, a and
        // b could write into the sink at the same time.
        l->SetSharedLock(&shared);
        l->Open();
    }
    constexpr int kThreads = 4, kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                // Adding t makes neighbouring threads begin with different loggers, so both are in
                // use at once.
                SlowSinkLogger& log = (i + t) % 2 == 0 ? a : b;
                log.Log("T" + std::to_string(t), 0, "line " + std::to_string(i) + " of thread " + std::to_string(t));
            }
        });
    }
    // The sink is read without a lock below, so every writer must have ended.
    for (auto& th : threads) th.join();

    std::regex lineRe(R"(T(\d)-line (\d+) of thread (\d))");
    int count = 0;
    size_t pos = 0;
    while (pos < sink.size()) {
        size_t end = sink.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "unterminated tail: " << sink.substr(pos);
        std::string line = sink.substr(pos, end - pos);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, lineRe)) << "mixed line: " << line;
        // The name and the text must come from the same thread.
        EXPECT_EQ(m[1], m[3]);
        ++count;
        pos = end + 2;
    }
    // 4 threads with 150 lines each make 600, so no line was lost.
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
