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
// it is and a database is given, the answer is whether that database is the
// one that lost its connection: the database layer marks a connection lost
// when a call on it fails so (TIBDatabase::ConnectionLost), and a closed
// connection counts as lost. A lost one is closed here, so that it can be
// opened again. The connection is never probed: a server that shut an
// attachment down may leave a request on it unanswered for good.
//
// IsRunConnectionLost: IsConnectionLost for one of a run's own connections,
// the database it reads and the configuration database; the run cannot go on
// without them and ends with the error.
#include <exception>
#include <string>

namespace mirro {

class TIBDatabase;

void CheckLocalServerThread(const std::string& databaseName, const std::string& context);
bool IsConnectionLost(const std::exception& e, TIBDatabase* database);
bool IsRunConnectionLost(const std::exception& e, TIBDatabase& database, TIBDatabase& config);

}  // namespace mirro
