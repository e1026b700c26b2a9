#pragma once
// EMirrovanError: the exception of replication errors. Code 0: bad run
// arguments and the local-server refusal; 1: engine errors in general (key
// failures, conflicts); 2: database errors on a target, a relation without a
// primary key, synchronization into a stored procedure.
#include <cstdint>
#include <string>

#include "base/Exception.h"

namespace mirro {

class EMirrovanError : public Exception {
public:
    EMirrovanError(const std::string& message, int32_t code) : Exception(message), code_(code) {}
    int32_t Code() const { return code_; }

private:
    int32_t code_;
};

[[noreturn]] void RaiseMirrovanError(const std::string& message, int32_t code);

}  // namespace mirro
