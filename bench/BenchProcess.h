#pragma once
// Runs a program of the build as a process and measures it: wall time and
// the peak resident set size the kernel reports for the child.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace mirro::bench {

struct ProcessFigures {
    int exitCode = -1;
    double seconds = 0;
    long peakKb = 0;
};

// Starts program with args, its standard output and error written to
// outputFile (appended to with append, else truncated); the child's pid.
inline pid_t SpawnWithOutput(const std::string& program, const std::vector<std::string>& args,
                             const std::string& outputFile, bool append) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

// Starts program with args (output appended to outputFile) and waits for it.
inline ProcessFigures RunMeasured(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& outputFile) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = SpawnWithOutput(program, args, outputFile, true);
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    ProcessFigures f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    f.peakKb = usage.ru_maxrss;
    return f;
}

// Wall time of a piece of work in the benchmark itself.
template <typename Work>
double Seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace mirro::bench
