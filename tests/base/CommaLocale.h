#pragma once
// Puts the process into a locale whose decimal separator is ",", so that tests
// prove the runtime never depends on the locale.
//
// C level: setlocale(LC_ALL, "de_DE.UTF-8"); when that locale is not installed,
// it is compiled once with localedef into <build>/test-locales and found there
// through LOCPATH. C++ level: std::locale::global with a numpunct facet whose
// decimal point is "," and thousands separator ".", in any case.
// CommaLocaleActive() tells whether printf really writes "1,5" now.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirro::test {

struct CommaNumpunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

inline bool CommaLocaleActive() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    return std::string(buf) == "1,5";
}

inline bool TrySetCLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name) && CommaLocaleActive()) return true;
    }
    const char* build = std::getenv("MIRRO_BUILD_DIR");
    std::string base = build && *build ? std::string(build) + "/test-locales" : std::string("/tmp/mirro-test-locales");
    std::string target = base + "/de_DE.UTF-8";
    struct stat st {};
    if (stat((target + "/LC_NUMERIC").c_str(), &st) != 0 && access("/usr/bin/localedef", X_OK) == 0) {
        // parallel test processes: one builds while the others wait on the lock;
        // it builds into a private folder and renames it into place
        ::mkdir(base.c_str(), 0755);
        int lockFd = ::open((base + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
        std::string tmp = base + "/tmp." + std::to_string(::getpid());
        std::string cmd = "/usr/bin/localedef -i de_DE -f UTF-8 '" + tmp + "' >/dev/null 2>&1";
        if (stat((target + "/LC_NUMERIC").c_str(), &st) == 0) {
            // built by another process while this one waited
        } else if (std::system(cmd.c_str()) == 0 || stat((tmp + "/LC_NUMERIC").c_str(), &st) == 0) {
            if (std::rename(tmp.c_str(), target.c_str()) != 0) {
                std::error_code ignored;  // another process renamed its own copy first
                std::filesystem::remove_all(tmp, ignored);
            }
        }
        if (lockFd >= 0) ::close(lockFd);  // releases the lock
    }
    ::setenv("LOCPATH", base.c_str(), 1);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") && CommaLocaleActive()) return true;
    std::setlocale(LC_ALL, "C.UTF-8");
    return false;
}

// Returns whether the C library's locale has "," as decimal separator; the
// C++ global locale has it in any case.
inline bool UseCommaLocale() {
    bool c = TrySetCLocale();
    // A locale built with a custom facet has no name, so locale::global does not
    // call setlocale again and the C locale set above stays.
    std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
    return c;
}

inline void RestoreClassicLocale() {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

}  // namespace mirro::test
