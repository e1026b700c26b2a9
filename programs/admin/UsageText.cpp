/*
 * Holds the help text as fixed strings, which main joins in array order and prints in one call.
 * Nothing here is derived from the command table or the switch parsing, so a change to either has
 * to be repeated in this text by hand.
 */
#include "programs/admin/UsageText.h"

namespace mirro::inst {

std::array<std::string, 4> AdminUsageBlocks() {
    // Adjacent literals merge into one string, and only the commas after the closing lines
    // separate the blocks. Dropping such a comma would join two blocks and leave the last element
    // empty, without a compile error. The caller adds no separator, so each block must end with
    // its own CR LF; the extra empty line at the end of the first three sets the next one apart.
    return {
        "Usage: mirroinst <type> /D:<cfgdb> /U:<user> /P:<psw> [/Q:<dial>] [/F:<pfx>] [/BF:<bck>]\r\n"
        "       [/S:<schemaid>] [/G:<groupid>] [/B:<dbid>] [/R:<relationid>] [/K:<keylen>] [/LO:<logopt>]\r\n"
        "       [/I:<ini>] [/V:<verb>] [/E:<par>=<val>] [/TRACESQL] [/SILENT] [/O:<stdout>] [/H] [/?]\r\n"
        "\r\n",

        "Description:\r\n"
        "  CREATESYSTEMOBJ .. {schemaid,groupid[,dbid]|dbid}\r\n"
        "  DROPSYSTEMOBJ .. {schemaid,groupid[,dbid]|dbid}\r\n"
        "  DROPTRIGGERS .. {schemaid,groupid[,dbid]|dbid}\r\n"
        "  CREATESERVEROBJ .. {schemaid,groupid[,dbid]|dbid}\r\n"
        "  DROPSERVEROBJ .. {schemaid,groupid[,dbid]|dbid}\r\n"
        "  CLEANSYSTEMDATA .. {schemaid,groupid[,dbid]}\r\n"
        "  CLONE .. {schemaid,groupid,dbid}\r\n"
        "  CLONEEMPTY .. {schemaid,groupid,dbid}\r\n"
        "  BACKUPDB.. {dbid,bck}\r\n"
        "  RESTOREDB.. {dbid,bck}\r\n"
        "  BACKUPCFGDB.. {bck}\r\n"
        "  RESTORECFGDB.. {bck}\r\n"
        "  UPGRADECFGDB\r\n"
        "  UPGRADEDB .. dbid\r\n"
        "\r\n",

        "  <ini>  INI file, default \"/etc/mirro.conf\"\r\n"
        "  <bck>  backup/restore GBK file\r\n"
        "INI overriding:\r\n"
        "  <cfgdb>  configuration database file name\r\n"
        "  <user>  login name\r\n"
        "  <psw>  password\r\n"
        "  <dial>  SQL dialect\r\n"
        "  <pfx>  prefix of objects in configuration database\r\n"
        "  <logopt>  log file of the tool's logs; a number also sets:\r\n"
        "            bit 0..log erroneous commands, bit 1..log their parameters\r\n"
        "  <keylen>  length of primary/foreign keys in log\r\n"
        "\r\n",

        "  <verb>  verbose bit 0..repllog, 1..dblog, default: 255\r\n"
        "  <par>=<val>  set environment parameter(s)\r\n"
        "  /TRACESQL  enable SQL tracing using sqlmonitor\r\n"
        "  /SILENT  no console output, use <stdout> instead\r\n"
        "WARNING:\r\n"
        "  Put a long name that contains spaces in quotes so that it is one parameter,\r\n"
        "  e.g. the prefix REP $: \"/F:REP $\"\r\n",
    };
}

}  // namespace mirro::inst
