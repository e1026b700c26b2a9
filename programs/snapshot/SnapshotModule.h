#pragma once
// The data module of mirroscr: what to play, where to, and which part of it.
//
// Construction: the console module, LoadConfiguration (global keys, the
// module's replicator from the common section), then
//   Script    the first plain parameter as written, variables expanded; a
//             missing name raises EMirrovanError "Missing name of script"
//             (code 2)
//   SchemaId, GroupId, DBId   /S: /G: /B: (0 when absent or not a number;
//             DBId 0 plays into the schema's source database)
//   FromStamp, ToStamp        /D1: /D2: (ParseStampSwitch; 0 = no bound)
//   the configuration connection (INI values, then /D: /U: /P: /Q: /F:)
//   FromSeqId /Q1: as an integer (0 when not a number); without a value of
//             /Q1: the SEQID of the played database's SNAPSHOT row of
//             (SchemaId, GroupId, DBId) plus 1, 0 without a row (the database
//             is connected for that query only)
//   ToSeqId   /Q2: (0)
//   UpdateSnapshot  true unless /NS is given.
// Any error leaves the constructor.
#include <cstdint>
#include <string>

#include "base/DateTime.h"
#include "console/ConsoleDataModule.h"

namespace mirro::scr {

// A stamp switch value: YYYYMMDD, and when longer than 8 characters hhmmss
// at positions 9 to 14 (characters after them are not looked at). A value
// that is no valid date and time of that form raises EMirrovanError code 2
// "Bad datetime parameter "<value>", use datetime in "YYYYMMDD[hhmmss]" format".
TDateTime StampFromSwitchText(const std::string& value);

class TMirroDataModule2 : public TMirroDataModuleC {
public:
    TMirroDataModule2();

    // When the switch name + ":" has a value (upper-cased), stamp gets it
    // (StampFromSwitchText); otherwise stamp is left unchanged.
    static void ParseStampSwitch(const std::string& name, TDateTime& stamp);

    int32_t SchemaId = 0;
    int32_t GroupId = 0;
    int32_t DBId = 0;
    std::string Script;
    TDateTime FromStamp = 0;
    TDateTime ToStamp = 0;
    int32_t FromSeqId = 0;
    int32_t ToSeqId = 0;
    bool UpdateSnapshot = true;
};

}  // namespace mirro::scr
