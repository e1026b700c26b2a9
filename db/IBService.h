#pragma once
// TIBCustomService: an attachment to a server's services manager
// (isc_service_attach), base of the backup, restore and user services.
//   ServerName, Protocol   TCP: "<ServerName>:service_mgr" (ServerName may carry a
//                          port as "host/port"); Local: "service_mgr" of the
//                          embedded engine (no server process)
//   Params                 "name=value" lines: user_name, password (also
//                          sql_role_name; lc_ctype is ignored)
//   Attach/Detach/Active   the destructor detaches
//   IsServiceRunning       whether the last started action still runs; a failure
//                          of the action is raised here (or by GetNextLine) as
//                          EIBInterBaseError
//   GetNextLine/Eof        one line of the action's text output (verbose backup
//                          and restore); waits for the next line, and gives "" with
//                          Eof() true when the output has ended
#include <string>
#include <vector>

#include <ibase.h>

#include "db/IBParamList.h"

namespace mirro {

// Numbered as the classic components number their protocols.
enum class TServiceProtocol { TCP = 0, SPX = 1, NamedPipe = 2, Local = 3 };

class TIBCustomService {
public:
    TIBCustomService() = default;
    virtual ~TIBCustomService();
    TIBCustomService(const TIBCustomService&) = delete;
    TIBCustomService& operator=(const TIBCustomService&) = delete;

    const std::string& ServerName() const { return serverName_; }
    void SetServerName(const std::string& name);
    TServiceProtocol Protocol() const { return protocol_; }
    void SetProtocol(TServiceProtocol protocol);
    TIBParamList& Params() { return params_; }
    const TIBParamList& Params() const { return params_; }

    void Attach();
    void Detach();
    bool Active() const { return handle_ != 0; }
    void SetActive(bool active) { active ? Attach() : Detach(); }

    bool IsServiceRunning();
    std::string GetNextLine();
    bool Eof() const { return eof_; }

    // The services-manager name the attachment uses.
    std::string ServiceManagerName() const;

protected:
    void CheckActive() const;  // EIBClientError "Service not attached"
    void StartAction(const std::string& spb);
    // Sends one query; the reply buffer (tag, 2-byte length, value items).
    std::string Query(const std::string& items, size_t replySize = 32 * 1024);  // at most 65535
    // The same with send items (data the server asked for).
    std::string Query(const std::string& send, const std::string& items, size_t replySize);

    // Helpers to build service parameter blocks.
    static void AddString(std::string& spb, unsigned char tag, const std::string& value);  // 2-byte length
    static void AddInt(std::string& spb, unsigned char tag, uint32_t value);
    static void AddTag(std::string& spb, unsigned char tag) { spb += static_cast<char>(tag); }

private:
    std::string serverName_;
    TServiceProtocol protocol_ = TServiceProtocol::TCP;
    TIBParamList params_;
    isc_svc_handle handle_ = 0;
    bool eof_ = false;
};

}  // namespace mirro
