#pragma once
// The server login that tests use: ISC_USER/ISC_PASSWORD from the environment
// when both are set, otherwise the values of the Debian package's
// /etc/firebird/3.0/SYSDBA.password. Throws mirro::Exception when neither
// source gives a password.
#include <string>

namespace mirro::test {

struct Login {
    std::string user;
    std::string password;
};

Login Credentials();

// Parses "NAME=value" lines (values optionally in double quotes, "#" comments)
// as the SYSDBA.password file writes them; returns an empty password when the
// text has none. The user defaults to SYSDBA.
Login ParseCredentialsFile(const std::string& text);

}  // namespace mirro::test
