/*
 * Creates and drops a scratch Firebird database by handing generated SQL scripts to isql. The
 * constructor checks its arguments first, then fixes path and connection string and runs the
 * create script. The destructor connects through that same string to drop the database, then
 * unlinks the path whatever the outcome.
 */
#include "tests/support/TempDatabase.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>

#include "base/Exception.h"
#include "tests/support/Isql.h"

namespace mirro::test {

namespace {

std::string QuoteLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        // A quote inside the text is doubled so that the literal does not end early: o'k becomes
        // 'o''k'.
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

bool ValidCharsetName(const std::string& name) {
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return !name.empty();
}

}  // namespace

std::string UniqueTestFileName(const std::string& prefix, const std::string& extension) {
    std::random_device device;
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device() ^
                           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Room for sixteen hex digits and the terminating zero.
    char tail[17];
    snprintf(tail, sizeof tail, "%016llx", static_cast<unsigned long long>(random()));
    return prefix + "_" + std::to_string(getpid()) + "_" + tail + extension;
}

TempDatabase::TempDatabase(int dialect, const std::string& charset) : dialect_(dialect) {
    if (dialect != 1 && dialect != 3) throw Exception("TempDatabase: dialect must be 1 or 3");
    if (!charset.empty() && !ValidCharsetName(charset))
        throw Exception("TempDatabase: invalid character set name " + charset);
    path_ = std::string(kTestDatabaseDir) + "/" + UniqueTestFileName("test", ".fdb");
    name_ = "localhost:" + path_;

    std::string script = "SET SQL DIALECT " + std::to_string(dialect) + ";\n";
    script += "CREATE DATABASE " + QuoteLiteral(name_) + " PAGE_SIZE 8192";
    // The name goes into the script unquoted, hence the check for letters, digits and underscores
    // above.
    if (!charset.empty()) script += " DEFAULT CHARACTER SET " + charset;
    script += ";\nCOMMIT;\n";
    RunIsql("", script);
}

TempDatabase::~TempDatabase() {
    try {
        RunIsql(name_, "DROP DATABASE;\n");
    } catch (...) {
        // Still attached elsewhere or the server is gone: remove the file itself.
    }
    // After a successful drop the file is already gone; the error from unlink is ignored.
    unlink(path_.c_str());
}

}  // namespace mirro::test
