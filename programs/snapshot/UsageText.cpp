/*
 * Holds the help text of mirroscr as command line, parameters, and conditions with a warning.
 * Block joins the lines of each part, and the player's help branch decides how the parts are
 * separated on the console.
 */
#include "programs/snapshot/UsageText.h"

#include <initializer_list>

namespace mirro::scr {

namespace {

// Puts CR LF between lines and none after the last, because the caller adds the line end or joins
// blocks itself. For "a", "", "b" the result is a, CR LF, CR LF, b, which is how the empty string
// before WARNING becomes a blank line.
std::string Block(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        // Tests the text so far, not the line's position, so an empty line at the very start would
        // leave no trace.
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    return text;
}

}  // namespace

// The array size is part of the contract: the caller uses indexes 0 to 2, so a further block needs
// a change there too.
std::array<std::string, 3> SnapshotUsageBlocks() {
    return {
        Block({"Usage: mirroscr <script> /D:<cfgdb> /U:<usr> /P:<psw> [/Q:<dial>] [/F:<pfx>]",
               "         /S:<schemaid> /G:<groupid> [/B:<dbid>] [/NS]",
               "         [/D1:<fromDT>] [/D2:<toDT>] [/Q1:<fromSeqId>] [/Q2:<toSeqId>]",
               "         [/I:<ini>] [/V:<verb>] [/E:<par>=<val>] [/TRACESQL] [/H] [/?]"}),
        Block({"Description:", "  <script>      SQL script file name",
               "  <cfgdb>       configuration database file name", "  <usr>         login name",
               "  <psw>         password", "  <dial>        SQL dialect",
               "  <pfx>         prefix of objects in configuration database",
               "  <ini>         INI file, default: /etc/mirro.conf",
               "  <verb>        verbose bit 0..repllog, 1..dblog, default: 255",
               "  <par>=<val>   set environment parameter(s)", "  /TRACESQL     enable SQL tracing using sqlmonitor",
               "  /NS           do not write SEQID to snapshot table", "  <schemaid>    SchemaId to process",
               "  <groupid>     GroupId to process", "  <dbid>        0 (default) .. process to source database",
               "                >0 .. process to target database"}),
        Block({"  Condition (if no condition all process records in script):",
               "  <fromDT>      min stamp YYYYMMDD[hhmmss], default: 0",
               "  <toDT>        max stamp YYYYMMDD[hhmmss], default: 0",
               "  <fromSeqId>   min SEQID, default: SNAPSHOT.SEQID+1", "  <toSeqId>     max SEQID, default: 0", "",
               "WARNING: a long name that contains spaces must be put in quotes as one parameter,",
               "  e.g. the prefix REP $ as \"/F:REP $\""}),
    };
}

}  // namespace mirro::scr
