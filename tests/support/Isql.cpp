/*
 * Runs a script through isql-fb as a child process and returns what it printed. The text goes into
 * a temporary file, the login into the child's environment, and both output streams into one pipe
 * that is read to its end before the child is waited for. Small owner classes release the file,
 * the descriptors and the spawn actions on every way out, including exceptions.
 */
#include "tests/support/Isql.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Exception.h"
#include "tests/support/Credentials.h"

extern char** environ;

namespace mirro::test {

namespace {

// A script file in /tmp that exists for the lifetime of the object.
class ScriptFile {
public:
    explicit ScriptFile(const std::string& text) {
        char name[] = "/tmp/mirro_isql_XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) throw Exception(std::string("Cannot create an isql script file: ") + std::strerror(errno));
        path_ = name;
        size_t done = 0;
        // write may take only part of the text, so the loop goes on from the bytes done and
        // repeats a call that a signal interrupted.
        while (done < text.size()) {
            ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Saved first, because close and unlink may overwrite errno before the message is
                // built.
                int err = errno;
                close(fd);
                unlink(path_.c_str());
                throw Exception(std::string("Cannot write the isql script file: ") + std::strerror(err));
            }
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    ~ScriptFile() { unlink(path_.c_str()); }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

class Pipe {
public:
    Pipe() {
        // Close-on-exec keeps the original descriptors out of the child; the copies made by dup2
        // on 1 and 2 stay open there.
        if (pipe2(fds_, O_CLOEXEC) != 0) throw Exception(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int Read() const { return fds_[0]; }
    int Write() const { return fds_[1]; }
    void CloseRead() { CloseFd(fds_[0]); }
    void CloseWrite() { CloseFd(fds_[1]); }

private:
    static void CloseFd(int& fd) {
        if (fd >= 0) close(fd);
        // Marks the descriptor as closed, so the destructor does not close a number that may be in
        // use again.
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The current environment with the login variables replaced.
std::vector<std::string> ChildEnvironment(const Login& login) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        // Old entries are dropped, since a name occurring twice would leave open which value the
        // child sees.
        if (entry.rfind("ISC_USER=", 0) == 0 || entry.rfind("ISC_PASSWORD=", 0) == 0) continue;
        env.push_back(std::move(entry));
    }
    env.push_back("ISC_USER=" + login.user);
    env.push_back("ISC_PASSWORD=" + login.password);
    return env;
}

// The pointers refer into items, which must stay unchanged and alive until the spawn; the null
// ends the list.
std::vector<char*> Pointers(std::vector<std::string>& items) {
    std::vector<char*> ptrs;
    for (auto& s : items) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    return ptrs;
}

}  // namespace

std::string RunIsql(const std::string& databaseName, const std::string& scriptText) {
    Login login = Credentials();
    ScriptFile script(scriptText);

    // With -bail isql stops at the first error and reports it in its exit status, which is checked
    // below.
    std::vector<std::string> args = {"isql-fb", "-q", "-bail", "-i", script.Path()};
    if (!databaseName.empty()) args.push_back(databaseName);
    std::vector<std::string> env = ChildEnvironment(login);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);

    Pipe output;
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.Get(), output.Write(), 1);
    posix_spawn_file_actions_adddup2(actions.Get(), output.Write(), 2);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "isql-fb", actions.Get(), nullptr, argv.data(), envp.data());
    if (rc != 0) throw Exception(std::string("Cannot start isql-fb: ") + std::strerror(rc));
    // While the parent held its write end open, the read loop would not see the end of the output.
    output.CloseWrite();

    std::string text;
    char buffer[4096];
    // Reading comes before waitpid, as a child blocked on a full pipe would not exit.
    for (;;) {
        ssize_t n = read(output.Read(), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Exception("isql-fb failed on " + (databaseName.empty() ? std::string("its script") : databaseName) +
                        ":\n" + text);
    return text;
}

}  // namespace mirro::test
