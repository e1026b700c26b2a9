#pragma once
// TIBEvents: the database event alerter. Registers interest in the named events
// (POST_EVENT) of one connection and reports each committed post.
//   Events          the event names (any number; the server takes 15 per
//                   request, so more names use several requests)
//   RegisterEvents  queues the requests; UnRegisterEvents cancels them and waits
//                   for the delivery thread to end; both are done by the
//                   destructor and when the database closes
//   OnEventAlert    called with the event name and the number of posts since the
//                   last alert, on the alerter's own delivery thread (the handler
//                   forwards to another thread where needed; it must not call
//                   RegisterEvents/UnRegisterEvents itself)
// The first answer of the server to each request only reports the current
// counts and raises no alert.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ibase.h>

#include "db/IBClients.h"

namespace mirro {

class TIBDatabase;

class TIBEvents : public TIBDatabaseClient {
public:
    using TEventAlert = std::function<void(const std::string& eventName, long count)>;
    static constexpr size_t kMaxEventsPerBlock = 15;

    explicit TIBEvents(TIBDatabase* database = nullptr);
    ~TIBEvents();
    TIBEvents(const TIBEvents&) = delete;
    TIBEvents& operator=(const TIBEvents&) = delete;

    TIBDatabase* Database() const { return database_; }
    void SetDatabase(TIBDatabase* database);
    const std::vector<std::string>& Events() const { return events_; }
    void SetEvents(const std::vector<std::string>& names);
    void AddEvent(const std::string& name);
    void ClearEvents();

    void RegisterEvents();
    void UnRegisterEvents();
    bool Registered() const { return registered_; }

    TEventAlert OnEventAlert;

private:
    struct Block;
    static void Callback(void* arg, ISC_USHORT length, const ISC_UCHAR* updated);

    void BeforeDatabaseDisconnect(bool force) override;
    void DatabaseDestroyed() override;
    void Run();
    void Queue(Block& block);
    void Stop(bool cancel);

    TIBDatabase* database_ = nullptr;
    std::vector<std::string> events_;
    bool registered_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Block>> blocks_;
    std::thread worker_;
};

}  // namespace mirro
