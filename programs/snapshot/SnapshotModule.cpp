/*
 * Reads the player's switches and finds the sequence number to start from, all in the constructor.
 * The configuration is loaded first because the replicator expands the script name, and the
 * configuration database is opened before the played database is looked up. Stamp texts pass
 * through one strict parser that raises an error instead of guessing.
 */
#include "programs/snapshot/SnapshotModule.h"

#include "base/Format.h"
#include "base/StrUtils.h"
#include "base/Variant.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/script/ScriptPlayer.h"
#include "host/SwitchValues.h"
#include "host/Switches.h"

namespace mirro::scr {

namespace {

// The number written by the digits of text at [pos, pos + count); false when
// the text is shorter or a character is no digit.
bool DigitsAt(const std::string& text, size_t pos, size_t count, int& value) {
    // Checked before any character is read, so a short text fails instead of being indexed past
    // its end.
    if (text.size() < pos + count) return false;
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        // "07" gives 0, then 0 * 10 + 7 = 7.
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

TDateTime StampFromSwitchText(const std::string& value) {
    TDateParts date;
    TTimeParts time;
    // The && order matters: IsValidDate sees the parts only after all eight digits were read.
    bool ok = DigitsAt(value, 0, 4, date.year) && DigitsAt(value, 4, 2, date.month) &&
              DigitsAt(value, 6, 2, date.day) && IsValidDate(date.year, date.month, date.day);
    // Beyond 8 characters the whole time is required: "2024010512" has an hour but no minutes and
    // is refused.
    if (ok && value.size() > 8)
        ok = DigitsAt(value, 8, 2, time.hour) && DigitsAt(value, 10, 2, time.minute) &&
             DigitsAt(value, 12, 2, time.second) && time.hour < 24 && time.minute < 60 && time.second < 60;
    if (!ok)
        RaiseMirrovanError(Format("Bad datetime parameter \"{}\", use datetime in \"YYYYMMDD[hhmmss]\" format", value),
                           2);
    return EncodeDateTime(date, time);
}

void TMirroDataModule2::ParseStampSwitch(const std::string& name, TDateTime& stamp) {
    const std::string value = ProgramSwitchValue(name + ":", sfUpperCase).value_or("");
    if (!value.empty()) stamp = StampFromSwitchText(value);
}

TMirroDataModule2::TMirroDataModule2() {
    LoadConfiguration(false, false);
    TMirrovan& replicator = Mirrovan();

    Script = ProgramSwitchValue("", sfAsWritten).value_or("");
    if (Script.empty()) RaiseMirrovanError("Missing name of script", 2);
    Script = replicator.ExpandVariables(Script, nullptr, "");

    SchemaId = GetSwitchInt("S", 0);
    GroupId = GetSwitchInt("G", 0);
    DBId = GetSwitchInt("B", 0);
    ParseStampSwitch("D1", FromStamp);
    ParseStampSwitch("D2", ToStamp);

    OpenConfigDatabase();

    // Any value of /Q1:, even 0, skips the query; /Q1:0 thus plays without a lower bound.
    if (GetSwitchStr("Q1", "").empty()) {
        TIBDatabase database;
        std::string prefix;
        // Has to precede the query, which builds the table name from the connected database and
        // prefix.
        ConnectPlayedDatabase(replicator, database, SchemaId, GroupId, DBId, prefix);
        const TVariant seqId =
            replicator.QueryValue(database, Format("SELECT SEQID FROM {} WHERE SCHEMAID={} AND GROUPID={} AND DBID={}",
                                                   SnapshotTableName(database, prefix), SchemaId, GroupId, DBId));
        // A stored SEQID of 41 starts at 42, the first record not yet played.
        if (!seqId.IsNull()) FromSeqId = static_cast<int32_t>(seqId.AsInt64()) + 1;
    } else {
        FromSeqId = GetSwitchInt("Q1", 0);
    }
    ToSeqId = GetSwitchInt("Q2", 0);
    UpdateSnapshot = !ProgramHasSwitch("NS");
}

}  // namespace mirro::scr
