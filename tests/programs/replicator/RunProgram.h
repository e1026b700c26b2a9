#pragma once
// Starts a program of the build as a process: standard output and error go to
// a file, the exit code is returned. The program is looked up in
// $MIRRO_BUILD_DIR/bin (the build folder when the variable is unset).
//
// WaitFor waits for a condition that a running program brings about (a line
// in its output, a row it locked, an attachment); its limit of a few minutes
// only keeps a broken program from hanging the test, it is no expectation of
// how fast anything is. WaitEnd waits for a process to end within that limit
// and kills it (a failure) otherwise.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/TempDir.h"

extern char** environ;

namespace mirro::test {

inline std::string ProgramPath(const std::string& name) {
    const char* dir = std::getenv("MIRRO_BUILD_DIR");
    std::string base = dir && *dir ? dir : MIRRO_TEST_BUILD_DIR;
    return base + "/bin/" + name;
}

class Process {
public:
    // Starts program with args; its output goes to outputFile.
    Process(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile) {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start " + program);
    }
    ~Process() {
        if (pid_ > 0) Wait();
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    // Ends the process at once (kill -9) and reaps it.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Wait();
    }
    // Whether the process has ended (then Wait returns at once).
    bool Ended() {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        status_ = status;
        return true;
    }

    // The exit code; -1 when the process did not exit normally.
    int Wait() {
        if (pid_ < 0) return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0) {
        }
        pid_ = -1;
        status_ = status;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

template <class Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The exit code; -1 (and a failure) when the process hangs or crashes.
inline int WaitEnd(Process& process) {
    if (!WaitFor([&] { return process.Ended(); })) {
        process.Kill();
        ADD_FAILURE() << "the program did not end";
        return -1;
    }
    return process.Wait();
}

// How often part occurs in text.
inline int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct RunResult {
    int exitCode;
    std::string output;
};

inline RunResult RunMirroc(const std::vector<std::string>& args, const TempDir& dir) {
    const std::string out = dir.File("stdout.txt");
    Process process(ProgramPath("mirroc"), args, out);
    const int code = process.Wait();
    return {code, ReadFile(out)};
}

}  // namespace mirro::test
