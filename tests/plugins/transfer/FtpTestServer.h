#pragma once
// A real FTP server on loopback for the shuttle_ftp tests: ftp_server.py
// (pyftpdlib) started in a child process on a port the system picks, serving
// a directory, and stopped when the object goes. Construction throws with the
// server's own error output when it cannot start, so a test that needs it
// fails loudly. MIRRO_FTP_SERVER_SCRIPT is the script's path, set by the
// build.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mirro::transfer::test {

struct TFtpServerOptions {
    std::vector<std::pair<std::string, std::string>> Users;  // name, password
    bool NoOverwriteRename = false;
    std::string Permissions;  // pyftpdlib rights of every login; empty: all
    int Rate = 0;             // bytes a second of every data connection (a slow line); 0: no limit
    int StallAfter = 0;       // bytes after which every data connection stops for good; 0: never
    std::string Mute;         // a command the server never answers; empty: none
};

class TFtpTestServer {
public:
    TFtpTestServer(const std::filesystem::path& root, const std::filesystem::path& work,
                   const TFtpServerOptions& options)
        : EventsPath(work / "events.log"), ErrorsPath(work / "server-stderr.log") {
        const std::string script = MIRRO_FTP_SERVER_SCRIPT;
        // pyftpdlib comes as a Debian package for the system's interpreter.
        const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        std::vector<std::string> args = {python, script, "--root", root.string(), "--events", EventsPath.string()};
        for (const auto& [name, password] : options.Users) {
            args.insert(args.end(), {"--user", name, password});
        }
        if (options.NoOverwriteRename) args.push_back("--no-overwrite-rename");
        if (!options.Permissions.empty()) args.insert(args.end(), {"--perm", options.Permissions});
        if (options.Rate > 0) args.insert(args.end(), {"--rate", std::to_string(options.Rate)});
        if (options.StallAfter > 0) args.insert(args.end(), {"--stall-after", std::to_string(options.StallAfter)});
        if (!options.Mute.empty()) args.insert(args.end(), {"--mute", options.Mute});

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        Pid = fork();
        if (Pid < 0) throw std::runtime_error("fork failed");
        if (Pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int err = open(ErrorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) dup2(err, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        const std::string line = ReadLine(out[0]);
        close(out[0]);
        if (line.rfind("PORT ", 0) != 0) {
            Stop();
            throw std::runtime_error("the FTP test server did not start (" + python + " " + script +
                                     "): " + ReadAll(ErrorsPath));
        }
        Port = std::stoi(line.substr(5));
    }

    ~TFtpTestServer() { Stop(); }
    TFtpTestServer(const TFtpTestServer&) = delete;
    TFtpTestServer& operator=(const TFtpTestServer&) = delete;

    // Lines of the server's event log: "CONNECT", "DISCONNECT", "CMD <name> <arg>".
    std::vector<std::string> Events() const {
        std::vector<std::string> lines;
        std::ifstream in(EventsPath);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    void ClearEvents() const { std::ofstream(EventsPath, std::ios::trunc); }

    // Waits until the server has seen as many disconnections as connections
    // (true), or gives up after a generous while (false).
    bool WaitAllDisconnected() const {
        for (int i = 0; i < 600; ++i) {
            int balance = 0;
            for (const std::string& line : Events()) {
                if (line == "CONNECT") ++balance;
                if (line == "DISCONNECT") --balance;
            }
            if (balance == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    int Port = 0;

private:
    static std::string ReadLine(int fd) {
        std::string line;
        for (;;) {
            pollfd waiting{fd, POLLIN, 0};
            if (poll(&waiting, 1, 60000) <= 0) return line;  // a server that never answers
            char c;
            if (read(fd, &c, 1) != 1 || c == '\n') return line;
            line += c;
        }
    }

    static std::string ReadAll(const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void Stop() {
        if (Pid <= 0) return;
        kill(Pid, SIGTERM);
        int status = 0;
        waitpid(Pid, &status, 0);
        Pid = -1;
    }

    std::filesystem::path EventsPath;
    std::filesystem::path ErrorsPath;
    pid_t Pid = -1;
};

}  // namespace mirro::transfer::test
