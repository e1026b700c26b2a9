/*
 * Turns the parameter text into FTP settings, and those into the address and credentials of the
 * control connection. ReadFtpSettings fills the struct, with numbers and flags going through the
 * strict ParseDecimal; ResolveFtpLogin then works on that struct alone. A bad number falls back
 * quietly, while an unsupported proxy type with a proxy host throws.
 */
#include "plugins/transfer/ftp/FtpSettings.h"

#include <charconv>

#include "plugins/transfer/core/TransferError.h"

namespace mirro::transfer {

namespace {

constexpr const char* Prefix = "ftp.";

// Takes the whole text or nothing: blanks, trailing characters as in "12x" and values beyond 32
// bits fail, and value then keeps what it held.
bool ParseDecimal(const std::string& text, int32_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars accepts a minus but no plus, so the plus is skipped here; without the check
    // below, "+-5" would read as -5.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return false;
    }
    if (first == last) return false;
    int32_t parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed, 10);
    if (error != std::errc() || end != last) return false;
    value = parsed;
    return true;
}

}  // namespace

int32_t ReadIntParam(const TParamLines& lines, const std::string& name, int32_t defaultValue, int direction) {
    const std::string text = ReadParam(lines, Prefix, name, std::to_string(defaultValue), direction);
    int32_t value = defaultValue;
    return ParseDecimal(text, value) ? value : defaultValue;
}

bool ReadBoolParam(const TParamLines& lines, const std::string& name, bool defaultValue, int direction) {
    const std::string text = ReadParam(lines, Prefix, name, defaultValue ? "1" : "0", direction);
    int32_t value = 0;
    // A bad text gives false even where defaultValue is true; a negative number such as -1 gives
    // true.
    return ParseDecimal(text, value) && value != 0;
}

TFtpSettings ReadFtpSettings(const TParamLines& lines, int direction) {
    // The member initialisers of TFtpSettings serve as the defaults of the reads below.
    TFtpSettings s;
    s.Host = ReadParam(lines, Prefix, "Host", s.Host, direction);
    s.Port = ReadIntParam(lines, "Port", s.Port, direction);
    s.Passive = ReadBoolParam(lines, "Passive", s.Passive, direction);
    s.UserName = ReadParam(lines, Prefix, "UserName", s.UserName, direction);
    s.Password = ReadParam(lines, Prefix, "Password", s.Password, direction);
    s.ReadTimeout = ReadIntParam(lines, "ReadTimeout", s.ReadTimeout, direction);
    s.ProxyHost = ReadParam(lines, Prefix, "Proxy.Host", s.ProxyHost, direction);
    s.ProxyPort = ReadIntParam(lines, "Proxy.Port", s.ProxyPort, direction);
    s.ProxyUserName = ReadParam(lines, Prefix, "Proxy.UserName", s.ProxyUserName, direction);
    s.ProxyPassword = ReadParam(lines, Prefix, "Proxy.Password", s.ProxyPassword, direction);
    s.ProxyType = ReadIntParam(lines, "Proxy.Type", s.ProxyType, direction);
    s.DropOffDir = ReadParam(lines, Prefix, "DropOffDir", s.DropOffDir, direction);
    return s;
}

TFtpLogin ResolveFtpLogin(const TFtpSettings& s) {
    TFtpLogin login;
    login.Host = s.Host;
    login.Port = s.Port;
    login.User = s.UserName;
    login.Password = s.Password;
    // An empty ProxyHost wins over the type, so even an unsupported type connects directly then.
    if (s.ProxyType == FtpProxyNone || s.ProxyHost.empty()) return login;

    const int32_t proxyPort = s.ProxyPort != 0 ? s.ProxyPort : 21;
    switch (s.ProxyType) {
        case FtpProxyUserSite:
            login.Host = s.ProxyHost;
            login.Port = proxyPort;
            login.User = s.UserName + "@" + s.Host;
            // The connection goes to the proxy's port, so the server's own port has to travel in
            // the user name: user joe, host h and port 2121 give "joe@h:2121".
            if (s.Port != 21) login.User += ":" + std::to_string(s.Port);
            return login;
        case FtpProxyUserPass:
            login.Host = s.ProxyHost;
            login.Port = proxyPort;
            login.User = s.UserName + "@" + s.ProxyUserName + "@" + s.Host;
            if (s.Port != 21) login.User += ":" + std::to_string(s.Port);
            login.Password = s.Password + "@" + s.ProxyPassword;
            return login;
        case FtpProxyHttpProxyWithFtp:
            // Host, port and user stay those of the server here, and a ProxyPort of 0 adds no port
            // instead of the 21 used above.
            login.HttpProxy = "http://" + s.ProxyHost;
            if (s.ProxyPort != 0) login.HttpProxy += ":" + std::to_string(s.ProxyPort);
            login.HttpProxyUser = s.ProxyUserName;
            login.HttpProxyPassword = s.ProxyPassword;
            return login;
        default:
            RaiseTransferError("FTP proxy type " + std::to_string(s.ProxyType) + " is not supported");
    }
}

}  // namespace mirro::transfer
