// The replicator's own state: construction, properties, clock, status,
// stop request, pending main-thread work, loggers, and the local-server guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "base/MainThread.h"
#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"
#include "engine/logging/FileLogger.h"

namespace mirro {
namespace {

TEST(Mirrovan, Construction) {
    TMirrovan mv;
    EXPECT_EQ(mv.Variables.Values("_VER_"), "2.0.03");
    std::string dir = mv.Variables.Values("_DIR_");
    // The check is fatal because back() and front() on an empty string are undefined behaviour.
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(dir.front(), '/');
    EXPECT_EQ(mv.Variables.Values("DUMMY"), "DUMMY");
    // The three entries are _VER_, _DIR_ and DUMMY, so a new built-in variable changes this count.
    EXPECT_EQ(mv.Variables.Count(), 3);
    EXPECT_FALSE(mv.Variables.Sorted());
    EXPECT_TRUE(mv.Cache.Sorted());
    EXPECT_FALSE(mv.Environment.Sorted());
    EXPECT_TRUE(mv.Utf8Strings());
    EXPECT_FALSE(mv.StopRequested());
    EXPECT_FALSE(mv.NowAsUTC);
    EXPECT_FALSE(mv.TraceSQL);
    EXPECT_FALSE(mv.LogErrSQLCmds || mv.LogErrSQLParams || mv.LogVerbose);
    EXPECT_EQ(mv.DBLog, nullptr);
    EXPECT_EQ(mv.ConfigDatabase(), nullptr);

    TIBTransaction& tr = mv.ConfigTransaction();
    EXPECT_EQ(tr.Params().Lines(), (std::vector<std::string>{"write", "read_committed", "rec_version", "wait"}));
    EXPECT_EQ(tr.DefaultAction(), TTransactionAction::CommitRetaining);
}

TEST(Mirrovan, ConfigDatabaseIsTheTransactionsDatabaseAndNotOwned) {
    TMirrovan mv;
    {
        // The inner scope ends the database before mv, which puts the replicator in the position
        // of outliving a database it was only lent.
        TIBDatabase db("localhost:/nowhere.fdb");
        mv.SetConfigDatabase(&db);
        EXPECT_EQ(mv.ConfigDatabase(), &db);
        EXPECT_EQ(mv.ConfigTransaction().DefaultDatabase(), &db);
    }
    EXPECT_EQ(mv.ConfigDatabase(), nullptr) << "a destroyed database must not stay referenced";
}

TEST(Mirrovan, ContextVariablesKeepBuiltIns) {
    TMirrovan mv;
    // With true as the second argument the earlier variables go, DUMMY among them, while _VER_
    // stays. Names and values pair up by position.
    mv.SetContextVariables({"DBID", "SCHEMAID"}, true, {"3", "7"});
    EXPECT_EQ(mv.Variables.Values("DBID"), "3");
    EXPECT_EQ(mv.Variables.Values("_VER_"), "2.0.03");
    EXPECT_EQ(mv.Variables.IndexOfName("DUMMY"), -1);
    // With false the variables not named here stay, so SCHEMAID keeps 7. The lower-case dbid must
    // reach the entry stored as DBID, so names match without regard to case.
    mv.SetContextVariables({"dbid", "GROUPID"}, false, {"", "1"});
    EXPECT_EQ(mv.Variables.IndexOfName("DBID"), -1) << "an empty value removes the name";
    EXPECT_EQ(mv.Variables.Values("SCHEMAID"), "7");
    EXPECT_EQ(mv.Variables.Values("GROUPID"), "1");
}

TEST(Mirrovan, EnvironmentIsCopied) {
    TMirrovan mv;
    TStringList env;
    env.Add("A=1");
    env.Add("B=2");
    mv.SetEnvironment(env);
    // Growing the caller's list after the call shows whether mv shares it: the count must stay 2,
    // not become 3.
    env.Add("C=3");
    EXPECT_EQ(mv.Environment.Count(), 2);
    EXPECT_EQ(mv.Environment.Values("b"), "2");
}

TEST(Mirrovan, NowDiffersFromUTCByTheZoneOffset) {
    ::setenv("TZ", "XST-5:30", 1);  // fixed offset of 5 h 30 min east of UTC
    ::tzset();
    TMirrovan mv;
    TDateTime local = mv.Now();
    mv.NowAsUTC = true;
    TDateTime utc = mv.Now();
    // A TDateTime counts days, so the factor 24 * 60 gives minutes: 5 * 60 + 30 = 330. The second
    // clock reading comes slightly later, which leaves the difference a fraction short, and
    // rounding absorbs that.
    long minutes = std::lround((local - utc) * 24 * 60);
    // A non-fatal check lets the test go on to the lines that take TZ away again, so a failure
    // does not pass the zone on to later tests.
    EXPECT_EQ(minutes, 330);
    ::unsetenv("TZ");
    ::tzset();
}

TEST(Mirrovan, StatusEventAndStopRequest) {
    TMirrovan mv;
    mv.DoUpdateStatus(1, 2);  // no handler: nothing happens
    TMirrovan* sender = nullptr;
    uint32_t ticks = 0, count = 0;
    mv.OnUpdateStatus = [&](TMirrovan& s, uint32_t t, uint32_t c) {
        sender = &s;
        ticks = t;
        count = c;
    };
    mv.DoUpdateStatus(1500, 42);
    // The handler receives a reference, so comparing addresses proves it got this very object and
    // not a copy.
    EXPECT_EQ(sender, &mv);
    EXPECT_EQ(ticks, 1500u);
    EXPECT_EQ(count, 42u);

    // The join orders the write in the other thread before the read below.
    std::thread([&] { mv.Stopping = true; }).join();
    EXPECT_TRUE(mv.StopRequested());
}

TEST(Mirrovan, ProcessPendingSyncRunsQueuedWorkOnTheMainThreadOnly) {
    // The rest relies on the test body running on the main thread, so the test stops here
    // otherwise.
    ASSERT_TRUE(IsMainThread());
    TMirrovan mv;
    int ran = 0;
    std::thread([&] {
        // The queued work holds ran by reference and runs after its thread has ended; that works
        // because ran belongs to the test body.
        Queue([&] { ++ran; });
        mv.ProcessPendingSync();  // another thread: nothing runs
    }).join();
    EXPECT_EQ(ran, 0);
    mv.ProcessPendingSync();
    EXPECT_EQ(ran, 1);
}

TEST(Mirrovan, ClearCacheEmptiesIt) {
    TMirrovan mv;
    mv.Cache.PutValue("RD_1", "x");
    mv.ClearCache();
    EXPECT_EQ(mv.Cache.Count(), 0);
    // Clearing drops the entries but must keep the sorted mode set at construction.
    EXPECT_TRUE(mv.Cache.Sorted());
}

TEST(Mirrovan, AdoptedLoggersLiveUntilFreed) {
    TMirrovan mv;
    bool destroyed = false;
    struct Probe : TFileLogger {
        bool* flag;
        explicit Probe(bool* f) : flag(f) {}
        // The destructor writes through flag, so the bool it points to must still exist when the
        // logger is deleted.
        ~Probe() override { *flag = true; }
    };
    TLogger* log = mv.AdoptLogger(std::make_unique<Probe>(&destroyed));
    mv.DBLog = log;
    // One logger serves both roles, so FreeLogger has to reset both pointers, not just the first
    // match.
    mv.ReplLog = log;
    mv.LogDB(0, "nothing happens: the logger is closed and not auto-open");
    mv.FreeLogger(log);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(mv.DBLog, nullptr);
    EXPECT_EQ(mv.ReplLog, nullptr);
    mv.LogDB(3, "an absent logger logs nothing");
    mv.LogRepl(0, "nor here");
}

TEST(CheckLocalServerThread, RefusesLocalDatabasesOffTheMainThread) {
    EXPECT_NO_THROW(CheckLocalServerThread("/data/db.fdb", "CfgDB"));  // main thread
    struct Result {
        bool raised = false;
        // Starting at -1 keeps an untouched result apart from the expected code 0.
        int code = -1;
        std::string message;
    };
    auto onThread = [](const std::string& name, const std::string& context) {
        Result r;
        // The exception is caught inside the thread, since one leaving a thread function ends the
        // process. The join completes r before it is returned.
        std::thread([&] {
            try {
                CheckLocalServerThread(name, context);
            } catch (const EMirrovanError& e) {
                r.raised = true;
                r.code = e.Code();
                r.message = e.what();
            }
        }).join();
        return r;
    };
    Result r = onThread("/data/db.fdb", "CfgDB");
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, "Cannot open local server database \"/data/db.fdb\" [CfgDB] in non-VCL thread");
    r = onThread("/data/db.fdb", "");
    // An empty context drops the brackets but keeps the spaces on both sides, hence the two
    // blanks.
    EXPECT_EQ(r.message, "Cannot open local server database \"/data/db.fdb\"  in non-VCL thread");
    EXPECT_FALSE(onThread("server:/data/db.fdb", "DBId:3").raised);
    // A host before the path makes the name a server connection, even localhost with a port, so
    // the guard lets it pass.
    EXPECT_FALSE(onThread("localhost/3050:/data/db.fdb", "").raised);
}

}  // namespace
}  // namespace mirro
