// mirrod: the replication service. Runs the tasks of the settings file on
// their schedules and database events until SIGTERM or SIGINT; SIGHUP reads
// the settings again. Exit codes:
//   0  stopped by a signal, or usage shown
//   1  the settings file is missing or cannot be read, or another start-up
//      error
//   2  another mirrod runs the tasks of the same settings file
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "base/Format.h"
#include "base/MainThread.h"
#include "console/ConsoleOutput.h"
#include "console/SignalWatch.h"
#include "db/AttachmentPool.h"
#include "host/ConfigIni.h"
#include "host/ProcessStop.h"
#include "host/SwitchValues.h"
#include "host/Switches.h"
#include "programs/service/InstanceLock.h"
#include "programs/service/Service.h"
#include "programs/service/UsageText.h"

int main(int argc, char** argv) {
    using namespace mirro;
    static std::atomic<bool> reloadAsked{false};
    // First, before any thread exists (see TSignalWatch). The main loop is
    // woken through its queue.
    TSignalWatch signals({SIGTERM, SIGINT, SIGHUP}, [](int signal) {
        if (signal == SIGHUP) {
            reloadAsked = true;
        } else {
            // Acknowledged at once: the main thread may be busy with a run.
            RequestProcessStop(signal);
            EchoLine(Format("Signal {} received: stopping", SignalName(signal)));
        }
        Queue([] {});
    });
    TakeProgramArguments(argc, argv);
    // The output is read line by line (the journal).
    SetConsoleLineFeeds(true);
    EchoBanner();
    EchoLine("Replication service");
    EchoLine("");
    if (FindSwitch("H") || FindSwitch("?")) {
        EchoLine("");
        for (const std::string& block : ServiceUsageBlocks()) EchoLine(block);
        return 0;
    }
    SetProgramSuffix(".Server");

    TCommandLine commandLine(ProgramCommandLine().Params());
    const std::string settings = IniFileName(commandLine, DefaultIniFileName);
    std::error_code error;
    if (!std::filesystem::is_regular_file(settings, error)) {
        EchoError(Format("Settings file \"{}\" not found", settings));
        return 1;
    }
    TInstanceLock lock(settings);
    if (lock.HeldElsewhere()) {
        EchoError(lock.OtherPid() > 0
                      ? Format("Another mirrod (process {}) runs the tasks of \"{}\"", lock.OtherPid(), lock.Path())
                      : Format("Another mirrod runs the tasks of \"{}\"", lock.Path()));
        return 2;
    }
    if (!lock.Acquired()) EchoError(Format("No lock against a second mirrod on \"{}\": {}", lock.Path(), lock.Error()));

    int exitCode = 0;
    try {
        // Runs connect their targets again and again: their attachments are
        // kept for the next run (detached after a minute unused).
        TAttachmentPool attachments(std::chrono::seconds(60));
        TMirroService service(settings, reloadAsked);
        exitCode = service.Run();
    } catch (const std::exception& e) {
        EchoError(e.what());
        exitCode = 1;
    }
    CloseConfigIni();
    return exitCode;
}
