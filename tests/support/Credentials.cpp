/*
 * Finds the login in two steps: the environment wins if it gives both user and password, otherwise
 * the password file is parsed. A file without a password counts as no login and ends in the
 * exception.
 */
#include "tests/support/Credentials.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/Exception.h"

namespace mirro::test {

namespace {

constexpr const char* kPasswordFile = "/etc/firebird/3.0/SYSDBA.password";

// Strips every character up to the space, so the CR of a CR LF line goes too. The cast keeps bytes
// above 127 from looking negative and being stripped.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// A single quote character alone is shorter than two and stays as it is.
std::string Unquote(const std::string& s) {
    if (s.size() >= 2 && ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\'')))
        return s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

Login ParseCredentialsFile(const std::string& text) {
    Login login{"SYSDBA", ""};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = Trim(line.substr(0, eq));
        std::string value = Unquote(Trim(line.substr(eq + 1)));
        // An empty user keeps the default, whereas an empty password is taken over; the last line
        // with a name wins.
        if (name == "ISC_USER" && !value.empty()) login.user = value;
        if (name == "ISC_PASSWORD") login.password = value;
    }
    return login;
}

Login Credentials() {
    const char* user = std::getenv("ISC_USER");
    const char* password = std::getenv("ISC_PASSWORD");
    if (user && *user && password && *password) return {user, password};

    std::ifstream file(kPasswordFile);
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        Login login = ParseCredentialsFile(text.str());
        if (!login.password.empty()) return login;
    }
    throw Exception(std::string("No Firebird login: set ISC_USER and ISC_PASSWORD or provide ") + kPasswordFile);
}

}  // namespace mirro::test
