#pragma once
// Base of every exception the system raises. Subsystems derive their own
// types (EMirrovanError, EConnectError, EIBError, ...) from it.
#include <stdexcept>
#include <string>

namespace mirro {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A stream read or write that could not move the bytes asked for.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// Text that does not convert into the number, date or value asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace mirro
