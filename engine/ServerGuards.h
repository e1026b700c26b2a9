#pragma once
// Guards around server connections.
//
// CheckLocalServerThread: a database of the local server (a name without a
// server part, opened in-process) may only be opened from the main thread.
// On any other thread it raises EMirrovanError code 0:
//   Cannot open local server database "<name>" [<context>] in non-VCL thread
// (the bracketed context only when one is given).
//
// IsConnectionLost: whether an error means that the server connection is
// gone: a server error whose first code is a network error (335544719 ..
// 335544727), a lost connection (335544741), or any code that the database
// layer classes as a lost connection (a killed or shut-down attachment). When
// it is and a database is given, the database is probed; a probe that fails
// closes the dead connection so that it can be opened again, and the answer is
// then true; a connection that still answers makes it false.
#include <exception>
#include <string>

namespace mirro {

class TIBDatabase;

void CheckLocalServerThread(const std::string& databaseName, const std::string& context);
bool IsConnectionLost(const std::exception& e, TIBDatabase* database);

}  // namespace mirro
