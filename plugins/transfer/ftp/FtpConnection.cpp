#include "plugins/transfer/ftp/FtpConnection.h"

#include <algorithm>
#include <cctype>

#include "plugins/transfer/core/PackageFiles.h"
#include "plugins/transfer/core/StreamIo.h"
#include "plugins/transfer/core/TransferCore.h"
#include "plugins/transfer/core/TransferError.h"

namespace mirro::transfer {

namespace {

struct TUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct TCurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// URL path of the drop-off directory, ending in "/": "/" for the login
// directory, "/dir/" relative to it, "//abs/dir/" for an absolute one
// (libcurl changes into everything between the first and the last "/").
std::string DirectoryPath(const std::string& dropOffDir) {
    std::string dir = dropOffDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) return "/";
    if (dir == "/") return "//";
    return "/" + dir + "/";
}

void CheckUrl(CURLUcode code, const std::string& what) {
    if (code != CURLUE_OK) RaiseTransferError(std::string(curl_url_strerror(code)) + " (" + what + ")");
}

bool IsReplyLine(const std::string& line) {
    if (line.size() < 3) return false;
    for (int i = 0; i < 3; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
    }
    return line.size() == 3 || line[3] == ' ';
}

}  // namespace

TCurlGlobal::TCurlGlobal() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        RaiseTransferError("The FTP client cannot be initialised");
    }
}

TCurlGlobal::~TCurlGlobal() { curl_global_cleanup(); }

TFtpConnection::TFtpConnection(const TFtpSettings& settings, const TFtpLogin& login)
    : Curl(curl_easy_init()), Settings(settings), Login(login) {
    if (!Curl) RaiseTransferError("The FTP client cannot be initialised");
}

TFtpConnection::~TFtpConnection() = default;

std::string TFtpConnection::Url(const std::string& fileName) const {
    std::unique_ptr<CURLU, TUrlDeleter> url(curl_url());
    if (!url) RaiseTransferError("Out of memory");
    std::string host = Login.Host;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    CheckUrl(curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0), "FTP");
    CheckUrl(curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0), "FTP host \"" + Login.Host + "\"");
    const std::string port = std::to_string(Login.Port);
    CheckUrl(curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0), "FTP port " + port);
    const std::string path = DirectoryPath(Settings.DropOffDir) + fileName;
    CheckUrl(curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), CURLU_URLENCODE | CURLU_PATH_AS_IS),
             "FTP directory \"" + Settings.DropOffDir + "\"");
    char* text = nullptr;
    CheckUrl(curl_url_get(url.get(), CURLUPART_URL, &text, 0), "FTP");
    std::unique_ptr<char, TCurlStringDeleter> owned(text);
    return std::string(text);
}

void TFtpConnection::SetCommands(CURLoption option, const std::vector<std::string>& commands) {
    TSlist list;
    for (const std::string& command : commands) {
        curl_slist* grown = curl_slist_append(list.get(), command.c_str());
        if (grown == nullptr) RaiseTransferError("Out of memory");
        list.release();
        list.reset(grown);
    }
    Commands = std::move(list);
    curl_easy_setopt(Curl.get(), option, Commands.get());
}

void TFtpConnection::Prepare(const std::string& fileName) {
    CURL* c = Curl.get();
    curl_easy_reset(c);  // keeps the open connection
    Commands.reset();
    ErrorBuffer[0] = '\0';
    LastReply.clear();
    PartialReplyLine.clear();
    Stream = nullptr;
    Remaining = 0;
    Text.clear();
    CallbackFailed = false;
    CallbackFailure.clear();

    const std::string url = Url(fileName);
    if (curl_easy_setopt(c, CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp") != CURLE_OK) {
        RaiseTransferError("The FTP client does not accept " + url);
    }
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, ErrorBuffer);
    // Replies are watched for error texts only; nothing is written anywhere.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &TFtpConnection::DebugCallback);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
    if (!Login.User.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, Login.User.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, Login.Password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    // Active mode: the server connects back to the address of our control connection.
    curl_easy_setopt(c, CURLOPT_FTPPORT, Settings.Passive ? nullptr : "-");
    // Proxies come from the parameters only, never from the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, Login.HttpProxy.c_str());
    if (!Login.HttpProxy.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!Login.HttpProxyUser.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, Login.HttpProxyUser.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, Login.HttpProxyPassword.c_str());
        }
    }
    if (Settings.ReadTimeout > 0) {
        const long seconds = (static_cast<long>(Settings.ReadTimeout) + 999) / 1000;
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
    }
}

CURLcode TFtpConnection::TryPerform() {
    const CURLcode code = curl_easy_perform(Curl.get());
    Stream = nullptr;
    return code;
}

void TFtpConnection::Perform() {
    const CURLcode code = TryPerform();
    if (CallbackFailed) RaiseTransferError(CallbackFailure);
    if (code != CURLE_OK) RaiseTransferError(FailureText(code));
}

int TFtpConnection::LastReplyCode() const { return IsReplyLine(LastReply) ? std::stoi(LastReply.substr(0, 3)) : 0; }

std::string TFtpConnection::FailureText(CURLcode code) const {
    if (LastReplyCode() >= 400) return LastReply;  // the server refused
    if (ErrorBuffer[0] != '\0') return ErrorBuffer;
    return curl_easy_strerror(code);
}

CURLcode TFtpConnection::RunCommands(const std::vector<std::string>& commands) {
    Prepare(std::string());
    curl_easy_setopt(Curl.get(), CURLOPT_NOBODY, 1L);
    SetCommands(CURLOPT_POSTQUOTE, commands);
    return TryPerform();
}

bool TFtpConnection::ConnectionAlive() {
    curl_socket_t socket = CURL_SOCKET_BAD;
    return curl_easy_getinfo(Curl.get(), CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD;
}

void TFtpConnection::Connect() {
    const CURLcode code = RunCommands({"NOOP"});
    if (code != CURLE_OK) RaiseTransferError(FailureText(code));
}

CURLcode TFtpConnection::Store(const std::string& fileName, TransferStream& stream, int64_t size,
                               const std::vector<std::string>& postCommands) {
    RewindStream(stream);
    Prepare(fileName);
    CURL* c = Curl.get();
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &TFtpConnection::ReadCallback);
    curl_easy_setopt(c, CURLOPT_READDATA, this);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    if (!postCommands.empty()) SetCommands(CURLOPT_POSTQUOTE, postCommands);
    Stream = &stream;
    Remaining = size;
    return TryPerform();
}

void TFtpConnection::Upload(const std::string& fileName, TransferStream& stream) {
    const int64_t size = RewindStream(stream);
    if (RenameRefused) {
        // This account may not rename: the package is stored under its name.
        const CURLcode code = Store(fileName, stream, size, {});
        if (code == CURLE_OK && !CallbackFailed) return;
        RaiseTransferError(CallbackFailed ? CallbackFailure : FailureText(code));
    }
    const std::string temporary = TemporaryFileName(fileName);
    CURLcode code = Store(temporary, stream, size, {"RNFR " + temporary, "RNTO " + fileName});
    if (code == CURLE_OK && !CallbackFailed) return;

    std::string failure = CallbackFailed ? CallbackFailure : FailureText(code);
    if (!CallbackFailed && code == CURLE_QUOTE_ERROR) {
        // The upload is complete; the server would not rename it onto an
        // existing package. Remove that one first.
        code = RunCommands({"*DELE " + fileName, "RNFR " + temporary, "RNTO " + fileName});
        if (code == CURLE_OK) return;
        failure = FailureText(code);
        if (code == CURLE_QUOTE_ERROR && LastReplyCode() >= 500) {
            // Renaming is refused altogether (an account without the right to
            // rename): store the package under its name, and drop the
            // temporary copy, which no listing takes for a package.
            RenameRefused = true;
            code = Store(fileName, stream, size, {});
            const bool stored = code == CURLE_OK && !CallbackFailed;
            if (!stored) failure = CallbackFailed ? CallbackFailure : FailureText(code);
            if (stored || CallbackFailed || ConnectionAlive()) RunCommands({"*DELE " + temporary});
            if (stored) return;
            RaiseTransferError(failure);
        }
    }
    // Remove the partial upload, logging in again when the failure ended the
    // connection; not after a network failure (the server may be gone).
    if (CallbackFailed || code == CURLE_QUOTE_ERROR || ConnectionAlive()) {
        RunCommands({"*DELE " + temporary});
    }
    RaiseTransferError(failure);
}

std::vector<std::string> TFtpConnection::ListNames() {
    Prepare(std::string());
    CURL* c = Curl.get();
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TFtpConnection::WriteTextCallback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    const CURLcode code = TryPerform();
    if (CallbackFailed) RaiseTransferError(CallbackFailure);
    if (code == CURLE_FTP_COULDNT_RETR_FILE && LastReplyCode() == 550) return {};  // no such files
    if (code != CURLE_OK) RaiseTransferError(FailureText(code));

    std::vector<std::string> names;
    size_t start = 0;
    while (start < Text.size()) {
        size_t end = Text.find('\n', start);
        if (end == std::string::npos) end = Text.size();
        std::string line = Text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) names.push_back(std::move(line));
        start = end + 1;
    }
    return names;
}

void TFtpConnection::Download(const std::string& fileName, TransferStream& stream) {
    Prepare(fileName);
    CURL* c = Curl.get();
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TFtpConnection::WriteStreamCallback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    Stream = &stream;
    Perform();
}

void TFtpConnection::Delete(const std::string& fileName) {
    const CURLcode code = RunCommands({"DELE " + fileName});
    if (code != CURLE_OK) RaiseTransferError(FailureText(code));
}

int TFtpConnection::DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    TFtpConnection& self = *static_cast<TFtpConnection*>(user);
    try {
        // Only the server's replies are looked at; the commands we send (with
        // PASS) are not kept anywhere.
        if (type == CURLINFO_HEADER_IN) {
            self.PartialReplyLine.append(data, size);
            size_t newline;
            while ((newline = self.PartialReplyLine.find('\n')) != std::string::npos) {
                std::string line = self.PartialReplyLine.substr(0, newline);
                self.PartialReplyLine.erase(0, newline + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (IsReplyLine(line)) self.LastReply = std::move(line);
            }
        }
    } catch (...) {
        // Only the error text would suffer.
    }
    return 0;
}

size_t TFtpConnection::ReadCallback(char* buffer, size_t size, size_t count, void* user) {
    TFtpConnection& self = *static_cast<TFtpConnection*>(user);
    try {
        const size_t want = static_cast<size_t>(std::min<int64_t>(self.Remaining, static_cast<int64_t>(size * count)));
        if (want == 0) return 0;
        const size_t got = ReadStream(*self.Stream, buffer, want);
        if (got == 0) RaiseTransferError("Stream read error");
        self.Remaining -= static_cast<int64_t>(got);
        return got;
    } catch (...) {
        self.CallbackFailed = true;
        self.CallbackFailure = CurrentExceptionText();
        return CURL_READFUNC_ABORT;
    }
}

size_t TFtpConnection::WriteStreamCallback(char* data, size_t size, size_t count, void* user) {
    TFtpConnection& self = *static_cast<TFtpConnection*>(user);
    try {
        WriteStream(*self.Stream, data, size * count);
        return size * count;
    } catch (...) {
        self.CallbackFailed = true;
        self.CallbackFailure = CurrentExceptionText();
        return 0;
    }
}

size_t TFtpConnection::WriteTextCallback(char* data, size_t size, size_t count, void* user) {
    TFtpConnection& self = *static_cast<TFtpConnection*>(user);
    try {
        self.Text.append(data, size * count);
        return size * count;
    } catch (...) {
        self.CallbackFailed = true;
        self.CallbackFailure = CurrentExceptionText();
        return 0;
    }
}

}  // namespace mirro::transfer
