// The event alerter: posts committed in one connection reach the alerter of
// another, for names in the first and in a later request block.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "db/IBError.h"
#include "db/IBEvents.h"
#include "tests/db/DbTestUtil.h"

namespace mirro {
namespace {

// Collects alerts from the delivery thread.
class AlertLog {
public:
    void Add(const std::string& name, long count) {
        std::lock_guard<std::mutex> lock(mutex_);
        counts_[name] += count;
        changed_.notify_all();
    }
    // Waits until the alerts of name add up to at least count (generous limit,
    // so that a lost alert fails the test instead of hanging it).
    long WaitFor(const std::string& name, long count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return counts_[name] >= count; });
        return counts_[name];
    }
    std::map<std::string, long> Snapshot() {
        std::lock_guard<std::mutex> lock(mutex_);
        return counts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, long> counts_;
};

TEST(Events, CommittedPostsReachAnotherConnection) {
    test::TempDatabase temp;
    auto listener = test::Connect(temp.Name());
    auto poster = test::Connect(temp.Name());

    AlertLog log;
    TIBEvents events(listener.get());
    std::vector<std::string> names;
    for (int i = 1; i <= 17; ++i) names.push_back("EV_" + std::to_string(i));  // two request blocks
    events.SetEvents(names);
    events.OnEventAlert = [&](const std::string& name, long count) { log.Add(name, count); };
    events.RegisterEvents();
    EXPECT_TRUE(events.Registered());
    EXPECT_THROW(events.AddEvent("LATE"), EIBClientError);

    TIBTransaction tr(poster.get());
    tr.StartTransaction();
    TIBSQL post(poster.get(), &tr);
    post.SetParamCheck(false);
    post.SetSQL("EXECUTE BLOCK AS BEGIN POST_EVENT 'EV_1'; POST_EVENT 'EV_1'; POST_EVENT 'EV_OTHER'; END");
    post.ExecQuery();
    post.SetSQL("EXECUTE BLOCK AS BEGIN POST_EVENT 'EV_17'; END");
    post.ExecQuery();
    tr.Rollback();  // rolled back posts are never delivered

    tr.StartTransaction();
    post.SetSQL("EXECUTE BLOCK AS BEGIN POST_EVENT 'EV_2'; POST_EVENT 'EV_17'; END");
    post.ExecQuery();
    tr.Commit();
    EXPECT_EQ(log.WaitFor("EV_2", 1), 1);
    EXPECT_EQ(log.WaitFor("EV_17", 1), 1);

    // The requests were queued again after the delivery.
    tr.StartTransaction();
    post.SetSQL("EXECUTE BLOCK AS BEGIN POST_EVENT 'EV_2'; POST_EVENT 'EV_2'; END");
    post.ExecQuery();
    tr.Commit();
    EXPECT_EQ(log.WaitFor("EV_2", 3), 3);

    auto seen = log.Snapshot();
    EXPECT_EQ(seen.count("EV_1"), 0u);
    EXPECT_EQ(seen.count("EV_OTHER"), 0u);

    events.UnRegisterEvents();
    EXPECT_FALSE(events.Registered());
    events.RegisterEvents();  // and again after unregistering
    EXPECT_TRUE(events.Registered());
    listener->Close();  // closing the database cancels the requests
    EXPECT_FALSE(events.Registered());
}

}  // namespace
}  // namespace mirro
