#pragma once
// TLogProcStatements: the calls of the log procedures (LOG_DELETE,
// MAN_DELETE) that a run makes again and again, prepared once per connection
// and procedure instead of once per call. The procedure's parameters are read
// from the system tables on the first use on a connection only.
//
// A statement follows its connection: closing or losing the connection frees
// its handle, and the next use prepares the kept statement text again on the
// reconnected database; a statement whose database object was destroyed is
// dropped and made anew (also when a new connection object takes the old
// one's address). The object frees every statement when it is destroyed, so a
// run holds one for its duration.
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace mirro {

class TIBDatabase;
class TIBStoredProc;

class TLogProcStatements {
public:
    TLogProcStatements();
    ~TLogProcStatements();
    TLogProcStatements(const TLogProcStatements&) = delete;
    TLogProcStatements& operator=(const TLogProcStatements&) = delete;

    // The call of procName on database, prepared on first use.
    TIBStoredProc& Get(TIBDatabase& database, const std::string& procName);

private:
    std::map<std::pair<const TIBDatabase*, std::string>, std::unique_ptr<TIBStoredProc>> procs_;
};

}  // namespace mirro
