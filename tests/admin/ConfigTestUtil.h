#pragma once
// Shared by the configuration tests: a replicator on a throw-away
// configuration database, statements run beside the replicator, and a
// database file that is removed after the test.
#include <unistd.h>

#include <memory>
#include <string>

#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/support/DbQuery.h"
#include "tests/support/DbSession.h"
#include "tests/support/TempDatabase.h"

namespace mirro::test {

// A database file name in the test folder that nothing has created yet; the
// file is removed when the object goes.
class TempFileName {
public:
    TempFileName() : path_(std::string(kTestDatabaseDir) + "/" + UniqueTestFileName("cfg", ".fdb")) {}
    ~TempFileName() { unlink(path_.c_str()); }
    TempFileName(const TempFileName&) = delete;
    TempFileName& operator=(const TempFileName&) = delete;
    const std::string& Path() const { return path_; }
    std::string Name() const { return "localhost:" + path_; }

private:
    std::string path_;
};

// A replicator whose configuration database is a fresh, empty database of
// the given dialect (not yet connected), with a verbose in-memory log.
struct ConfigSetup {
    explicit ConfigSetup(int dialect = 3, const std::string& prefix = "CFG_") : file(dialect) {
        cfg.SetDatabaseName(file.Name());
        SetLogin(cfg);
        m.SetConfigDatabase(&cfg);
        m.ConfigDatabasePrefix = prefix;
        m.DBLog = &log;
        m.LogVerbose = true;
    }
    // Log lines (texts only) that contain the part.
    int CountLines(const std::string& part) const {
        int n = 0;
        for (const std::string& line : log.Lines)
            if (line.find(part) != std::string::npos) ++n;
        return n;
    }

    TempDatabase file;
    TIBDatabase cfg;
    LineLogger log;
    TMirrovan m;
};

}  // namespace mirro::test
