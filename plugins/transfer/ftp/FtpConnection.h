#pragma once
// One FTP control connection (libcurl) in a remote drop-off directory: login
// and directory check, upload under a temporary name with rename, name
// listing, download and delete. Every failure throws ETransferError with the
// server's reply when the server refused (e.g. "550 No such file or
// directory."), otherwise the client's text. Passwords never appear in a
// text and nothing is logged.
//
// libcurl reuses the connection for every operation and changes into the
// directory once; should the server have dropped the connection meanwhile,
// the next operation connects and logs in again.
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/transfer/TransferPlugin.h"
#include "plugins/transfer/ftp/FtpSettings.h"

namespace mirro::transfer {

// Holds libcurl's global initialisation while a connection exists
// (reference-counted by libcurl, thread-safe in the versions we build with).
class TCurlGlobal {
public:
    TCurlGlobal();
    ~TCurlGlobal();
    TCurlGlobal(const TCurlGlobal&) = delete;
    TCurlGlobal& operator=(const TCurlGlobal&) = delete;
};

class TFtpConnection {
public:
    TFtpConnection(const TFtpSettings& settings, const TFtpLogin& login);
    ~TFtpConnection();
    TFtpConnection(const TFtpConnection&) = delete;
    TFtpConnection& operator=(const TFtpConnection&) = delete;

    // Connects, logs in, changes into the drop-off directory and sends NOOP.
    void Connect();
    // Stores the stream's whole content as FileName: STOR under a temporary
    // name, then RNFR/RNTO (where the server refuses to rename onto an
    // existing file: DELE it first). Where the server refuses the rename
    // itself (an account without the right to rename), the content is stored
    // under FileName directly, and so are the later uploads of this
    // connection. A failed upload removes its temporary file unless the
    // network failed. Temporary names never match a package listing.
    void Upload(const std::string& fileName, TransferStream& stream);
    // NLST of the directory, one name an item in the server's order; a 550
    // reply gives no names.
    std::vector<std::string> ListNames();
    // RETR FileName into the stream at its current position.
    void Download(const std::string& fileName, TransferStream& stream);
    // DELE FileName.
    void Delete(const std::string& fileName);

private:
    struct TCurlDeleter {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    struct TSlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    using TSlist = std::unique_ptr<curl_slist, TSlistDeleter>;

    // Resets the handle for one operation on FileName in the directory (the
    // directory itself for an empty name).
    void Prepare(const std::string& fileName);
    // STOR of the whole stream as FileName, then the given commands.
    CURLcode Store(const std::string& fileName, TransferStream& stream, int64_t size,
                   const std::vector<std::string>& postCommands);
    // Runs the prepared operation; throws its error text on failure.
    void Perform();
    // Runs it and answers the result without throwing.
    CURLcode TryPerform();
    // Text of a failed operation.
    std::string FailureText(CURLcode code) const;
    // Code of the operation's last reply, 0 when there was none.
    int LastReplyCode() const;
    // The directory only, with the raw commands run after changing into it.
    CURLcode RunCommands(const std::vector<std::string>& commands);
    // True while the control connection of the last operation is still open.
    bool ConnectionAlive();
    std::string Url(const std::string& fileName) const;
    void SetCommands(CURLoption option, const std::vector<std::string>& commands);

    static int DebugCallback(CURL* curl, curl_infotype type, char* data, size_t size, void* self);
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* self);
    static size_t WriteStreamCallback(char* data, size_t size, size_t count, void* self);
    static size_t WriteTextCallback(char* data, size_t size, size_t count, void* self);

    TCurlGlobal Global;
    std::unique_ptr<CURL, TCurlDeleter> Curl;
    TFtpSettings Settings;
    TFtpLogin Login;
    TSlist Commands;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    // The last complete reply of the running operation.
    std::string LastReply;
    std::string PartialReplyLine;
    // The caller's stream during an upload or download, and what is left.
    TransferStream* Stream = nullptr;
    int64_t Remaining = 0;
    // The listing as it arrives.
    std::string Text;
    // The server refused to rename an uploaded file: store under the final name.
    bool RenameRefused = false;
    // A failure inside a callback, raised after the operation.
    bool CallbackFailed = false;
    std::string CallbackFailure;
};

}  // namespace mirro::transfer
