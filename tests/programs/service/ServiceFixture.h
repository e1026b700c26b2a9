#pragma once
// mirrod as a process over the live set-up of the fault tests
// (ReplFaultFixture, online: a source with T_PK and T_NOKEY, targets A and B,
// an audit table at each that counts the applications of every change).
//
// WriteSettings writes the service's settings file: the fixture's log files
// and configuration database, lines for the common section and the task
// sections. Start runs mirrod on it (output in the fixture's folder), Stop
// sends a signal and answers the exit code. Waits end when the program's
// output shows a line (or the databases a state), never after a fixed time;
// their limit only keeps a broken program from hanging the test.
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Format.h"
#include "engine/Scramble.h"
#include "tests/engine/ExpectExactlyOnce.h"
#include "tests/engine/ReplFaultFixture.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro::test {

class ServiceFixture {
public:
    ServiceFixture() : f(ReplFaultFixture::Mode::Online) {}

    std::string Settings() const { return f.File("service.conf"); }

    void WriteSettings(const std::string& common, const std::string& tasks) {
        const Login login = Credentials();
        WriteFile(Settings(),
                  "[Mirrovan]\nDBLog.FileName=" + f.File("db.log") + "\nReplLog.FileName=" + f.File("repl.log") + "\n" +
                      common + "[Mirrovan.ConfigDatabase]\nDatabaseName=" + f.fx.ConfigName() + "\nUser=" + login.user +
                      "\nPassword=" + ScramblePassword(login.password, true) + "\n" + tasks);
    }

    // An online task over schema 1 (all targets unless tgtDBId is given).
    static std::string OnlineTask(const std::string& name, const std::string& keys, const std::string& tgtDBId = "") {
        return "[Mirrovan.Task." + name + "]\nReplType=0\nSchemaId=1\n" +
               (tgtDBId.empty() ? std::string() : "TgtDBId=" + tgtDBId + "\n") + keys;
    }

    std::unique_ptr<Process> Start(std::vector<std::string> args = {}, const std::string& out = "mirrod.txt") {
        args.push_back("/I:" + Settings());
        return std::make_unique<Process>(ProgramPath("mirrod"), args, f.File(out));
    }
    std::string Output(const std::string& out = "mirrod.txt") const { return ReadFile(f.File(out)); }

    // Waits until the output holds text at least count times (false when
    // the program ended first).
    bool WaitForLine(Process& process, const std::string& text, int count = 1, const std::string& out = "mirrod.txt") {
        return WaitFor([&] { return Count(Output(out), text) >= count || process.Ended(); }) &&
               Count(Output(out), text) >= count;
    }
    // The service is up: its tasks are built.
    bool WaitStarted(Process& process) { return WaitForLine(process, "Service started: "); }
    // Every change made so far has reached the target.
    bool WaitApplied(const std::string& target) {
        return WaitFor([&] { return f.Applications(target) >= f.Changes(); });
    }
    int Stop(Process& process, int signal = SIGTERM) {
        ::kill(process.Pid(), signal);
        return WaitEnd(process);
    }

    // A statement of the service is busy (waiting for a row the test holds)
    // on table at the database.
    bool Waits(const std::string& database, Process& service, const std::string& table) const {
        return ReplFaultFixture::ProcessWaits(database, service.Pid(), table);
    }

    // Runs of a task so far.
    int Runs(const std::string& task, const std::string& out = "mirrod.txt") const {
        return Count(Output(out), "Executing: Task: \"" + task + "\" ");
    }

    void ExpectExactlyOnce(const std::vector<std::string>& targets) { test::ExpectExactlyOnce(f, targets); }

    // Inserts T_PK rows from..to in one transaction.
    void Insert(int from, int to, const std::string& value = "a") {
        std::string block = "EXECUTE BLOCK AS BEGIN ";
        for (int id = from; id <= to; ++id)
            block += Format("INSERT INTO T_PK (ID,A,V) VALUES ({},'{}',GEN_ID(G_V,1)); ", id, value);
        Exec(*f.fx.User(), block + "END");
    }
    // Updates T_PK rows from..to in one transaction.
    void Update(int from, int to, const std::string& value) {
        Exec(*f.fx.User(),
             Format("UPDATE T_PK SET A='{}',V=GEN_ID(G_V,1) WHERE ID BETWEEN {} AND {}", value, from, to));
    }

    ReplFaultFixture f;
};

}  // namespace mirro::test
