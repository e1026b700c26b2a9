#pragma once
// EMirrovanError: the exception of replication errors. Code 0: bad run
// arguments and the local-server refusal; 1: engine errors in general (key
// failures, conflicts); 2: database errors on a target, a relation without a
// primary key, synchronization into a stored procedure.
// ToManualLog: the change cannot be carried to the target at all (a key that
// cannot be told apart, values that cannot be stored); the run moves it to
// the source's manual log instead of retiring it as served.
#include <cstdint>
#include <string>

#include "base/Exception.h"

namespace mirro {

class EMirrovanError : public Exception {
public:
    EMirrovanError(const std::string& message, int32_t code, bool toManualLog = false)
        : Exception(message), code_(code), toManualLog_(toManualLog) {}
    int32_t Code() const { return code_; }
    bool ToManualLog() const { return toManualLog_; }

private:
    int32_t code_;
    bool toManualLog_;
};

[[noreturn]] void RaiseMirrovanError(const std::string& message, int32_t code, bool toManualLog = false);

}  // namespace mirro
