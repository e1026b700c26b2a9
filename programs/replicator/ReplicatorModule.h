#pragma once
// The data module of mirroc: builds one task from the command line.
//
// Construction: the console module, LoadConfiguration (global keys, the
// module's replicator from the common section), the configuration connection
// (INI values, then /D: /U: /P: /Q: /F:; "Cfg connected" and the version
// check), one task loaded from the section of /T: (empty name when absent),
// MultiThreading off. Any error leaves the constructor.
//
// ConfigureReplicator adds to the console module's: /UTC: (0 or more:
// NowAsUTC := value above 0) for every replicator; for the task the type word
// (first plain parameter: ONL, OFFS, OFFT, ONLT, SYNC; anything else -1), the
// id lists /S: /G: /C: /B: (a piece that is not an integer raises
// EMirrovanError code 1), /A: (bits 0 receive, 1 send, 2 resend), /RO:
// (options), /BS: (changes per target transaction, BatchSize; a value that
// is not a positive integer keeps the INI value), /M: (maximum run time), /K: (package directory; without it the
// task's "OfflineDir" formatted with the effective type), /F: (the
// configuration table prefix, as for the module's replicator) and no event
// runs.
#include <string>

#include "console/ConsoleDataModule.h"

namespace mirro {

class TMirrovanTask;

// The replication type of a type word (compared in upper case, whole word).
int ReplTypeFromWord(const std::string& word);

class TMirroDataModule2 : public TMirroDataModuleC {
public:
    TMirroDataModule2();

    void ConfigureReplicator(TMirrovan& replicator, const std::string& section) override;
    TMirrovanTask& Task();
};

}  // namespace mirro
