#pragma once
// Plays a script of a ReplRunFixture's script target into one of its
// database targets with the mirroscr program of this build, as a process,
// under a settings file of its own that names the fixture's configuration
// database. extra: switches after /S:1 /G:1 /B:<target>.
#include <string>
#include <vector>

#include "base/Format.h"
#include "engine/Scramble.h"
#include "tests/engine/ReplRunFixture.h"
#include "tests/programs/snapshot/PlayFixture.h"

namespace mirro::test {

inline RunResult PlayIntoTarget(ReplRunFixture& fx, const TempDir& dir, const std::string& script, int targetId,
                                const std::vector<std::string>& extra = {}) {
    const std::string scriptFile = dir.File("played.sql");
    WriteFile(scriptFile, script);
    const Login login = Credentials();
    const std::string ini = dir.File("mirro.conf");
    WriteFile(ini, "[Mirrovan]\nDBLog.FileName=" + dir.File("db.log") + "\nReplLog.FileName=" + dir.File("repl.log") +
                       "\n[Mirrovan.ConfigDatabase]\nDatabaseName=" + fx.ConfigName() + "\nUser=" + login.user +
                       "\nPassword=" + ScramblePassword(login.password, true) + "\n");
    std::vector<std::string> args{RelativePath(scriptFile), "/I:" + ini, "/S:1", "/G:1", Format("/B:{}", targetId)};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunMirroscr(args, dir);
}

// Number of blob comments in a script.
inline int BlobCommentCount(const std::string& script) {
    int count = 0;
    for (size_t pos = script.find("/* BLOB_"); pos != std::string::npos; pos = script.find("/* BLOB_", pos + 1))
        ++count;
    return count;
}

}  // namespace mirro::test
