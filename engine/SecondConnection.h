#pragma once
// OpenSecondConnection: another attachment to the database a run works on,
// under the same name, login and dialect, for work the run does beside its
// own connection (reading on one connection while the other writes, on a
// thread of its own or not).
//
// Answers none when the connection cannot be opened (the caller then does
// all its work on its own connection), and none for a database the process
// opens itself (a name without a server): such connections are opened by the
// main thread only.
#include <memory>

namespace mirro {

class TIBDatabase;

std::unique_ptr<TIBDatabase> OpenSecondConnection(const TIBDatabase& database);

}  // namespace mirro
