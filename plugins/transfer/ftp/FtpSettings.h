#pragma once
// Settings of shuttle_ftp read from the parameter text ("ftp." + name, with
// the ".0" / ".1" override), and the login they lead to.
#include <cstdint>
#include <string>

#include "plugins/transfer/core/TransferParams.h"

namespace mirro::transfer {

// Login schemes of "ftp.Proxy.Type".
enum TFtpProxyType : int32_t {
    FtpProxyNone = 0,              // direct
    FtpProxyUserSite = 1,          // USER user@site, PASS password, at the proxy
    FtpProxySite = 2,              // (not supported)
    FtpProxyOpen = 3,              // (not supported)
    FtpProxyUserPass = 4,          // USER user@proxyuser@site, PASS password@proxypassword
    FtpProxyTransparent = 5,       // (not supported)
    FtpProxyHttpProxyWithFtp = 6,  // HTTP proxy, CONNECT tunnel
};

struct TFtpSettings {
    std::string Host;
    int32_t Port = 21;
    bool Passive = false;
    std::string UserName;
    std::string Password;
    int32_t ReadTimeout = 20000;  // milliseconds; 0 or less: none
    std::string ProxyHost;
    int32_t ProxyPort = 0;
    std::string ProxyUserName;
    std::string ProxyPassword;
    int32_t ProxyType = FtpProxyNone;
    std::string DropOffDir;
};

// ReadParam with the decimal text of Default as its default, converted as a
// decimal integer; a text that is no valid 32-bit integer gives Default.
int32_t ReadIntParam(const TParamLines& lines, const std::string& name, int32_t defaultValue, int direction);
// ReadParam with "0" / "1" as its default, converted as a decimal integer (an
// invalid text counts 0); true when not 0. "yes" therefore reads as false.
bool ReadBoolParam(const TParamLines& lines, const std::string& name, bool defaultValue, int direction);

// All settings, in the order "Host", "Port", "Passive", "UserName",
// "Password", "ReadTimeout", "Proxy.Host", "Proxy.Port", "Proxy.UserName",
// "Proxy.Password", "Proxy.Type", "DropOffDir".
TFtpSettings ReadFtpSettings(const TParamLines& lines, int direction);

// Where the control connection goes and how it logs in.
struct TFtpLogin {
    std::string Host;  // the server, or the FTP proxy for the proxy login schemes
    int32_t Port = 21;
    std::string User;
    std::string Password;
    std::string HttpProxy;  // "http://host[:port]" for the HTTP proxy, else empty
    std::string HttpProxyUser;
    std::string HttpProxyPassword;
};

// The login for the settings' proxy scheme (a scheme without "Proxy.Host"
// connects directly). Throws "FTP proxy type <n> is not supported" for the
// schemes 2, 3, 5 and unknown numbers.
TFtpLogin ResolveFtpLogin(const TFtpSettings& settings);

}  // namespace mirro::transfer
