#pragma once
// Shared by the engine tests: a logger that keeps its lines in memory and a
// connection to a throw-away database under the test login.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/IBDatabase.h"
#include "engine/logging/StreamLogger.h"
#include "tests/support/Credentials.h"

namespace mirro::test {

// Keeps every logged text as one entry ("channel|name|text").
class LineLogger : public TStreamLogger {
public:
    LineLogger() {
        LogFlags = {};
        MaxLineLength = 0;
        Open();
    }
    ~LineLogger() override { CloseOnDestroy(); }
    std::vector<std::string> Lines;

protected:
    void DoOpen() override {}
    void DoClose() override {}
    std::string FormatLog(const std::string& logName, uint8_t channel, const std::string& text) override {
        return std::to_string(channel) + "|" + logName + "|" + text;
    }
    void WriteString(const std::string& text) override { Lines.push_back(text); }
};

inline std::unique_ptr<TIBDatabase> ConnectTo(const std::string& name) {
    auto db = std::make_unique<TIBDatabase>(name);
    Login login = Credentials();
    db->Params().SetValue("user_name", login.user);
    db->Params().SetValue("password", login.password);
    db->Open();
    return db;
}

}  // namespace mirro::test
