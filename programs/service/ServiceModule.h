#pragma once
// TMirroServiceModule: the data module of mirrod, the console module with:
//   - /UTC: (0 or more: NowAsUTC of every replicator := value above 0) and
//     /F: (the configuration table prefix, for the tasks too), as mirroc
//     reads them;
//   - loggers that drop the lines written on a thread while a TQuietAttempt
//     lives there: the service tries failed connections again and again, and
//     logs the first failure and the recovery, not every attempt.
// The constructor connects and loads nothing: the service does (TMirroService).
#include <cstdint>
#include <string>

#include "console/ConsoleDataModule.h"

namespace mirro {

class TMirrovanTask;

class TMirroServiceModule : public TMirroDataModuleC {
public:
    TMirroServiceModule() = default;

    void ConfigureReplicator(TMirrovan& replicator, const std::string& section) override;
    void CreateLoggers(TMirrovan& replicator) override;

    // A line of the service on the module replicator's DBLog (empty log
    // name): channel 0 information, 3 an error.
    void Log(uint8_t channel, const std::string& text);
    // The task of that name; null when there is none.
    TMirrovanTask* FindTask(const std::string& name) const;
};

// While one lives, the lines logged on the creating thread through the
// loggers of a TMirroServiceModule are dropped.
class TQuietAttempt {
public:
    TQuietAttempt();
    ~TQuietAttempt();
    TQuietAttempt(const TQuietAttempt&) = delete;
    TQuietAttempt& operator=(const TQuietAttempt&) = delete;

    static bool Active();
};

}  // namespace mirro
