#pragma once
// Errors of the database access layer.
//   EIBError            base of every error this layer raises (derives mirro::Exception)
//   EIBInterBaseError   an error reported by the server or the client library through
//                       a status vector: all its gds codes (GDSCodes(), the first one as
//                       IBErrorCode()), its SQLCODE and the full interpreted text
//   EIBClientError      misuse of the layer ("Database not connected", ...), no server
//                       involved
// IsConnectionLostError tells errors that mean the connection to the server is
// gone (network errors, a killed or shut down attachment) from every other error.
#include <cstdint>
#include <string>
#include <vector>

#include <ibase.h>

#include "base/Exception.h"

namespace mirro {

class EIBError : public Exception {
public:
    using Exception::Exception;
};

class EIBInterBaseError : public EIBError {
public:
    EIBInterBaseError(const std::string& message, std::vector<int64_t> gdsCodes, int sqlCode);

    // Builds the error from a failed call's status vector.
    static EIBInterBaseError FromStatus(const ISC_STATUS* status);

    int64_t IBErrorCode() const { return gdsCodes_.empty() ? 0 : gdsCodes_.front(); }
    const std::vector<int64_t>& GDSCodes() const { return gdsCodes_; }
    bool HasGDSCode(int64_t code) const;
    int SQLCode() const { return sqlCode_; }

private:
    std::vector<int64_t> gdsCodes_;
    int sqlCode_;
};

class EIBClientError : public EIBError {
public:
    using EIBError::EIBError;
};

bool IsConnectionLostError(const EIBError& error);
// The same test on a bare gds code.
bool IsConnectionLostCode(int64_t gdsCode);

// Raises EIBInterBaseError when status reports an error (status[1] != 0).
void CheckStatus(const ISC_STATUS* status);

// Status vector of one call.
struct TStatusVector {
    ISC_STATUS_ARRAY data{};
    ISC_STATUS* get() { return data; }
    bool Failed() const { return data[0] == 1 && data[1] != 0; }
    void Check() const { CheckStatus(data); }
};

}  // namespace mirro
