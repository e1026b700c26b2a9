/*
 * Builds the help text of mirroc as five finished strings: the synopsis, the type and connection
 * settings, logging and exit codes, options and id lists, and offline replication with a note on
 * quoting. The program's main function prints them in index order, so their order here is their
 * order on the screen. The text is written by hand, apart from the code that reads the switches,
 * so a change to a switch has to be made here as well.
 */
#include "programs/replicator/UsageText.h"

#include "console/UsageBlock.h"

namespace mirro {

// The return type fixes the number of blocks: a sixth does not compile until the size is changed
// here and in the header, while a dropped one leaves an empty string at the end of the array.
// Explanations start after 14 columns, and continuation lines are padded with spaces to match.
// Defaults quoted in the text, such as 500 for /BS: or 7 for /A:, are plain words that nothing
// ties to the values the program uses.
std::array<std::string, 5> ReplicatorUsageBlocks() {
    return {
        UsageBlock(
            {"Usage: mirroc <type> [/D:<cfgdb>] [/U:<usr>] [/P:<psw>] [/Q:<dial>] [/F:<pfx>] [/T:<task>]",
             "         [/S:<schemaid>] [/G:<groupid>] [/C:<srcdbid>] [/B:<tgtdbid>] [/K:<pdir>] [/A:<act>]",
             "         [/M:<max>] [/RO:<options>] [/BS:<batch>] [/UTC:<utc>] [/LO:<logopt>] [/I:<ini>] [/V:<verb>]",
             "         [/E:<var>=<par>] [/TRACESQL] [/SILENT] [/O:<stdout>] [/H] [/?]"}),
        UsageBlock({"Description:", "  <type>      ONL  .. online replication",
                    "              OFFS .. offline replication, source side",
                    "              OFFT .. offline replication, target side",
                    "              ONLT .. online target replication", "              SYNC .. online synchronization",
                    "  <task>      task name in INI", "  <cfgdb>     configuration database file name",
                    "  <usr>       login name", "  <psw>       password", "  <dial>      SQL dialect",
                    "  <pfx>       prefix of objects in configuration database"}),
        UsageBlock({"  <logopt>    log file name of the program's own logs; a number also sets:",
                    "              bit 0..log erroneous SQL commands, bit 1..log their parameters",
                    "  <ini>       INI file, default: /etc/mirro.conf",
                    "  <verb>      verbose bit 0..repllog, 1..dblog, default: 255",
                    "  <par>=<val> set environment parameter(s)", "  <utc>       1..now date time in UTC",
                    "  /TRACESQL   enable SQL tracing using sqlmonitor",
                    "  /SILENT     no console output, use <stdout> instead",
                    "  Exit code:  0..run completed (failed records are logged) or refused by a lock file,",
                    "              1..settings, INI file or configuration database error,",
                    "              2..the run failed (unknown type, connection failure, target not ready, run error)",
                    "                 or was stopped by SIGTERM, SIGINT or SIGHUP before it ended"}),
        UsageBlock({"  <options>   bit 0.. 0..replicate records, 1..repl.log", "              bit 1.. report to source",
                    "              bit 2.. report to target", "              bit 3.. extended conflict checking",
                    "  <batch>     changes applied in one target transaction, default: task's BatchSize or 500",
                    "  <max>       max runtime of replication #[d,h,m,s][,...]",
                    "  <schemaid>  SchemaId1[,SchemaId2[,...]]", "  <groupid>   GroupId1[,GroupId2[,...]]",
                    "  <srcdbid>   SrcDBId1[,SrcDBId2[,...]]", "  <tgtdbid>   TgtDBId1[,TgtDBId2[,...]]"}),
        UsageBlock({"  Offline replication:", "  <pdir>      package directory",
                    "  <act>       1..receive, 2..send, 4..resend, 7(default)..rec.,send and resend", "",
                    "WARNING: a long name that contains spaces must be put in quotes as one parameter,",
                    "  e.g. the prefix REP $ as \"/F:REP $\""}),
    };
}

}  // namespace mirro
