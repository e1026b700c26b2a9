/*
 * Builds the help text of mirrod as four blocks in print order: command line, description with the
 * first parameters, remaining parameters, then signals and exit codes. The program echoes them one
 * by one for /H or /? and returns 0 before it looks for the settings file or takes the instance
 * lock. Help is thus available while another mirrod runs.
 */
#include "programs/service/UsageText.h"

#include "console/UsageBlock.h"

namespace mirro {

std::vector<std::string> ServiceUsageBlocks() {
    // The third block carries on the parameter list of the second without a heading, so both keep
    // names at column 2 and descriptions at column 14. The exit codes repeat the values main
    // returns and have to change together with them. The <verb> default 255 has bits 0 and 1 set,
    // which selects both logs; 1 would select repllog alone.
    return {
        UsageBlock({"Usage: mirrod [/I:<ini>] [/D:<cfgdb>] [/U:<usr>] [/P:<psw>] [/Q:<dial>] [/F:<pfx>] [/UTC:<utc>]",
                    "         [/IC:<check>] [/LO:<logopt>] [/V:<verb>] [/E:<var>=<par>] [/TRACESQL] [/SILENT]",
                    "         [/O:<stdout>] [/H] [/?]"}),
        UsageBlock(
            {"Description:", "  Runs every task of the settings file (sections [Mirrovan.Task.<name>]) until it is",
             "  stopped: on its cron pattern and interval (Scheduler.Cron, Scheduler.Interval) and on",
             "  its database event (Scheduler.ReplOnEvent, Scheduler.Event), paused while its",
             "  Scheduler.FileLock exists, each run limited by Scheduler.MaxRunTime; tasks run side by",
             "  side when MultiThreading=1. An event during a run of its task starts one more run",
             "  right after it. Lost connections are tried again after growing delays.",
             "  <ini>       INI file, default: /etc/mirro.conf", "  <cfgdb>     configuration database file name",
             "  <usr>       login name", "  <psw>       password", "  <dial>      SQL dialect",
             "  <pfx>       prefix of objects in configuration database", "  <utc>       1..now date time in UTC",
             "  <check>     0..do not read the INI file again when it changes, default: 1"}),
        UsageBlock({"  <logopt>    log file name of the service's own logs; a number also sets:",
                    "              bit 0..log erroneous SQL commands, bit 1..log their parameters",
                    "  <verb>      verbose bit 0..repllog, 1..dblog, default: 255",
                    "  <par>=<val> set environment parameter(s)", "  /TRACESQL   enable SQL tracing using sqlmonitor",
                    "  /SILENT     no console output, use <stdout> instead"}),
        UsageBlock({"Signals:", "  SIGTERM, SIGINT  stop: no new run starts, a run in progress stops after its current",
                    "                   step (its batch committed or rolled back), then the service ends",
                    "  SIGHUP           read the INI file again once no run is in progress",
                    "Exit code:  0..stopped by SIGTERM or SIGINT, or usage shown,",
                    "            1..the INI file is missing or cannot be read, or another start-up error,",
                    "            2..another mirrod runs the tasks of the same INI file",
                    "Under systemd (Type=notify) it reports READY, STOPPING and, when the unit sets",
                    "WatchdogSec, WATCHDOG."}),
    };
}

}  // namespace mirro
