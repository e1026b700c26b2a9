// mirroscr: the snapshot script player. Plays an SQL script written by the
// script target into the source or a target database of a schema group and
// records the last played sequence number in the database's SNAPSHOT table.
// Exit codes:
//   0  usage shown, or the script played (statements that failed with a
//      database error are logged and skipped)
//   1  the module could not be created (no script name, a bad /D1: or /D2:,
//      INI file, configuration database, SNAPSHOT query), or playing ended
//      with an error (script file, connection to the played database, lost
//      connection, any error other than a database error)
#include <exception>
#include <memory>
#include <string>

#include "base/DateTime.h"
#include "base/Format.h"
#include "base/Streams.h"
#include "console/ConsoleOutput.h"
#include "engine/Mirrovan.h"
#include "engine/logging/LogText.h"
#include "engine/logging/Logger.h"
#include "host/ConfigIni.h"
#include "host/Switches.h"
#include "programs/snapshot/SnapshotModule.h"
#include "programs/snapshot/UsageText.h"

namespace {

using namespace mirro;

// A stamp bound as the local date-time text, "*" for none.
std::string StampBoundText(TDateTime value) {
    if (value == 0) return "*";
    std::string text = FormatDateTime(LocaleShortDatePattern(), value);
    const TTimeParts time = DecodeTime(value);
    if (time.hour != 0 || time.minute != 0 || time.second != 0) text += FormatDateTime(" hh:nn:ss", value);
    return text;
}

std::string SeqBoundText(int32_t value) { return value == 0 ? std::string("*") : std::to_string(value); }

void PlayScript(scr::TMirroDataModule2& module) {
    TMirrovan& replicator = module.Mirrovan();
    auto log = [&](const std::string& text) { TLogger::LogTo(replicator.ReplLog, "", 0, text); };
    if (module.DBId == 0)
        log(Format("Processing SQL script to source database, SchemaId: {}, GroupId: {}", module.SchemaId,
                   module.GroupId));
    else
        log(Format("Processing SQL script to target database, SchemaId: {}, GroupId: {}, DBId: {}", module.SchemaId,
                   module.GroupId, module.DBId));
    const bool stampBound = module.FromStamp != 0 || module.ToStamp != 0;
    const bool seqBound = module.FromSeqId != 0 || module.ToSeqId != 0;
    if (!stampBound && !seqBound) log("Processing all records (no filter condition)");
    if (stampBound)
        log(Format("Stamp condition: {} - {}", StampBoundText(module.FromStamp), StampBoundText(module.ToStamp)));
    if (seqBound) log(Format("Stamp condition: {} - {}", SeqBoundText(module.FromSeqId), SeqBoundText(module.ToSeqId)));

    TFileStream stream(module.Script, TFileMode::OpenRead);
    int32_t total = 0, executed = 0, blobs = 0;
    replicator.RunScript(module.SchemaId, module.GroupId, module.DBId, module.FromSeqId, module.ToSeqId,
                         module.UpdateSnapshot, module.FromStamp, module.ToStamp, stream, total, executed, blobs);
    log(Format("Total commands {}, processed {}, processed BLOBs {}", total, executed, blobs));
}

int RunPlayer() {
    EchoBanner();
    EchoLine("Process SQL script made by repl.server and writes to source/target database");
    EchoLine("");
    if (FindSwitch("H") || FindSwitch("?")) {
        const auto blocks = scr::SnapshotUsageBlocks();
        EchoLine(blocks[0]);
        EchoLine("");
        EchoLine(blocks[1] + "\r\n" + blocks[2]);
        return 0;
    }

    std::unique_ptr<scr::TMirroDataModule2> module;
    try {
        OpenIniFile(DefaultIniFileName, false);
        module = std::make_unique<scr::TMirroDataModule2>();
    } catch (const std::exception& e) {
        EchoLine(e.what());
        return 1;
    }

    int exitCode = 0;
    try {
        PlayScript(*module);
    } catch (const std::exception& e) {
        TLogger::LogTo(module->Mirrovan().DBLog, "", 3, e.what());
        exitCode = 1;
    }
    module.reset();
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    mirro::TakeProgramArguments(argc, argv);
    int exitCode = RunPlayer();
    mirro::CloseConfigIni();
    return exitCode;
}
