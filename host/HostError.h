#pragma once
// EHostError: an error of the replication host's own settings (a bad id list
// in the INI file or on the command line, ...). Code follows the replication
// error codes: 0 bad run arguments, 1 errors in general.
#include <string>

#include "base/Exception.h"

namespace mirro {

class EHostError : public Exception {
public:
    EHostError(const std::string& message, int code) : Exception(message), Code(code) {}
    int Code;
};

}  // namespace mirro
