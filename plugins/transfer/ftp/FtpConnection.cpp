#include "plugins/transfer/ftp/FtpConnection.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include <linux/sockios.h>

#include "plugins/transfer/core/PackageFiles.h"
#include "plugins/transfer/core/StreamIo.h"
#include "plugins/transfer/core/TransferCore.h"
#include "plugins/transfer/core/TransferError.h"

namespace mirro::transfer {

namespace {

// Longest wait of the client between two looks at an operation.
constexpr int kPollMs = 50;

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
    : Curl(curl_easy_init()), Multi(curl_multi_init()), Settings(settings), Login(login), Watch(settings.ReadTimeout) {
    if (!Curl || !Multi) RaiseTransferError("The FTP client cannot be initialised");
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
    ErrorTextStale = false;
    Stream = nullptr;
    Remaining = 0;
    Text.clear();
    CallbackFailed = false;
    CallbackFailure.clear();
    StallFailure.clear();
    TransferFile = fileName;
    LastSocket = CURL_SOCKET_BAD;
    Watch.Start(Login.Host + ":" + std::to_string(Login.Port), TFtpStallWatch::TClock::now());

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
    // libcurl's own reply timer runs from a command to its reply, through
    // the whole transfer a STOR or RETR starts: the watch bounds the waits
    // instead, and moving data is no wait.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(INT_MAX / 1000));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TFtpConnection::ProgressCallback);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &TFtpConnection::SocketCallback);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, this);
    // Active mode: the server's connection back is waited for by the watch;
    // libcurl's own limit only backs it up.
    if (Settings.ReadTimeout > 0)
        curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(Settings.ReadTimeout) + 2000L);
}

CURLcode TFtpConnection::TryPerform() {
    CURL* easy = Curl.get();
    CURLM* multi = Multi.get();
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) RaiseTransferError("The FTP client cannot start an operation");
    CURLcode code = CURLE_OK;
    for (bool done = false; !done;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                code = message->data.result;
                done = true;
            }
        }
        // libcurl leaves steps that wait for none of its sockets (the data
        // connection after a passive-mode reply) to the next call: a short
        // poll keeps them from waiting for its one-second timer.
        if (!done) curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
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
    if (!StallFailure.empty()) return StallFailure;
    if (LastReplyCode() >= 400) return LastReply;  // the server refused
    if (ErrorBuffer[0] != '\0' && !ErrorTextStale) return ErrorBuffer;
    return curl_easy_strerror(code);
}

CURLcode TFtpConnection::RunCommands(const std::vector<std::string>& commands) {
    Prepare(std::string());
    curl_easy_setopt(Curl.get(), CURLOPT_NOBODY, 1L);
    SetCommands(CURLOPT_POSTQUOTE, commands);
    return TryPerform();
}

void TFtpConnection::RemoveStaleParts(const std::string& fileName) {
    const std::string pattern = StalePartPattern(fileName);
    if (pattern.empty() || !CleanedLinks.insert(pattern).second) return;
    try {
        std::vector<std::string> commands;
        for (const std::string& name : ListNames())
            if (MatchesPattern(pattern, name)) commands.push_back("*DELE " + name);
        if (!commands.empty()) RunCommands(commands);
    } catch (const ETransferError&) {
        // The upload itself tells whether the server is there.
    }
}

void TFtpConnection::AwaitUploadDrained() {
    int left = 0;
    if (LastSocket == CURL_SOCKET_BAD || ioctl(LastSocket, SIOCOUTQ, &left) != 0) return;
    while (left > 0) {
        // A send queue has no event for "empty": it is looked at again.
        poll(nullptr, 0, 20);
        int now = 0;
        if (ioctl(LastSocket, SIOCOUTQ, &now) != 0) return;
        const TFtpStallWatch::TClock::time_point at = TFtpStallWatch::TClock::now();
        if (now < left) Watch.Drained(at);
        if (now > 0 && Watch.Stalled(at)) RaiseTransferError(Watch.StallText());
        left = now;
    }
}

void TFtpConnection::Connect() {
    const CURLcode code = RunCommands({"NOOP"});
    if (code != CURLE_OK) RaiseTransferError(FailureText(code));
}

CURLcode TFtpConnection::Store(const std::string& storedName, const std::string& fileName, TransferStream& stream,
                               int64_t size, const std::vector<std::string>& postCommands) {
    RewindStream(stream);
    Prepare(storedName);
    TransferFile = fileName;
    CURL* c = Curl.get();
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &TFtpConnection::ReadCallback);
    curl_easy_setopt(c, CURLOPT_READDATA, this);
    // No size is given: libcurl asks the read callback until it answers the
    // end, which waits for the bytes to leave the send queue first.
    if (!postCommands.empty()) SetCommands(CURLOPT_POSTQUOTE, postCommands);
    Stream = &stream;
    Remaining = size;
    return TryPerform();
}

void TFtpConnection::Upload(const std::string& fileName, TransferStream& stream) {
    const int64_t size = RewindStream(stream);
    RemoveStaleParts(fileName);
    if (RenameRefused) {
        // This account may not rename: the package is stored under its name.
        const CURLcode code = Store(fileName, fileName, stream, size, {});
        if (code == CURLE_OK && !CallbackFailed) return;
        RaiseTransferError(CallbackFailed ? CallbackFailure : FailureText(code));
    }
    const std::string temporary = TemporaryFileName(fileName);
    CURLcode code = Store(temporary, fileName, stream, size, {"RNFR " + temporary, "RNTO " + fileName});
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
            code = Store(fileName, fileName, stream, size, {});
            const bool stored = code == CURLE_OK && !CallbackFailed;
            if (!stored) failure = CallbackFailed ? CallbackFailure : FailureText(code);
            RunCommands({"*DELE " + temporary});
            if (stored) return;
            RaiseTransferError(failure);
        }
    }
    // Remove the partial upload, logging in again when the failure ended the
    // connection; a server that is gone keeps it until the next connection.
    RunCommands({"*DELE " + temporary});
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
                self.Watch.ReplyReceived(TFtpStallWatch::TClock::now());
                if (self.ErrorBuffer[0] != '\0') self.ErrorTextStale = true;
                if (IsReplyLine(line)) self.LastReply = std::move(line);
            }
        } else if (type == CURLINFO_HEADER_OUT) {
            // The watch keeps a command's text without a secret argument.
            self.Watch.CommandSent(std::string(data, size), TFtpStallWatch::TClock::now());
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
        if (want == 0) {
            self.AwaitUploadDrained();
            self.Watch.UploadComplete(TFtpStallWatch::TClock::now());
            return 0;
        }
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

int TFtpConnection::ProgressCallback(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    TFtpConnection& self = *static_cast<TFtpConnection*>(user);
    const TFtpStallWatch::TClock::time_point now = TFtpStallWatch::TClock::now();
    self.Watch.Bytes(uploaded, downloaded, self.TransferFile, now);
    if (!self.Watch.Stalled(now)) return 0;
    try {
        self.StallFailure = self.Watch.StallText();
    } catch (...) {
        self.StallFailure = "ftp.ReadTimeout";
    }
    return 1;  // ends the operation
}

int TFtpConnection::SocketCallback(void* user, curl_socket_t socket, curlsocktype) {
    static_cast<TFtpConnection*>(user)->LastSocket = socket;
    return CURL_SOCKOPT_OK;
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
