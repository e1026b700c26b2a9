#pragma once
// Runs an SQL script through the server's isql tool (isql-fb) and returns what
// it printed. The login comes from Credentials() and reaches isql through its
// environment (ISC_USER/ISC_PASSWORD), never on its command line. The script
// runs with -bail: the first failing statement stops it, and the call then
// throws mirro::Exception carrying isql's output.
#include <string>

namespace mirro::test {

// databaseName: a connection string ("localhost:/path/x.fdb"), or empty for a
// script that connects or creates its database itself.
std::string RunIsql(const std::string& databaseName, const std::string& scriptText);

}  // namespace mirro::test
