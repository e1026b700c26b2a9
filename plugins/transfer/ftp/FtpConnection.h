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
//
// "ftp.ReadTimeout" bounds every wait of an operation for the server and
// every transfer that moves no byte for that long (TFtpStallWatch), never
// the length of a transfer that moves. The bytes of an upload count as moved
// once the server's side took them from the local send queue, so that the
// final reply is waited for only once the server has the whole file.
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugins/transfer/TransferPlugin.h"
#include "plugins/transfer/ftp/FtpSettings.h"
#include "plugins/transfer/ftp/FtpStallWatch.h"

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
    // connection. A failed upload removes its temporary file where the
    // server lets it (logging in again when the failure ended the
    // connection). Temporary names never match a package listing. The first
    // upload of a link's packages of one status on this connection first
    // removes the temporary files that uploads of them left behind
    // (StalePartPattern): only one run serves a link's side at a time.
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
    struct TMultiDeleter {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };
    struct TSlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    using TSlist = std::unique_ptr<curl_slist, TSlistDeleter>;

    // Resets the handle for one operation on FileName in the directory (the
    // directory itself for an empty name).
    void Prepare(const std::string& fileName);
    // STOR of the whole stream as StoredName, then the given commands;
    // FileName is the package's file in the texts of a stall.
    CURLcode Store(const std::string& storedName, const std::string& fileName, TransferStream& stream, int64_t size,
                   const std::vector<std::string>& postCommands);
    // Runs the prepared operation; throws its error text on failure.
    void Perform();
    // Runs it and answers the result without throwing; the operation holds
    // the easy handle in the multi handle meanwhile.
    CURLcode TryPerform();
    // Text of a failed operation.
    std::string FailureText(CURLcode code) const;
    // Code of the operation's last reply, 0 when there was none.
    int LastReplyCode() const;
    // The directory only, with the raw commands run after changing into it.
    CURLcode RunCommands(const std::vector<std::string>& commands);
    // Removes the temporary files of earlier uploads of FileName's link and
    // status, once per connection; failures are left alone.
    void RemoveStaleParts(const std::string& fileName);
    // At the end of an upload's data: waits until the server's side took the
    // bytes of the local send queue; throws the stall text when they stop
    // moving for ftp.ReadTimeout.
    void AwaitUploadDrained();
    std::string Url(const std::string& fileName) const;
    void SetCommands(CURLoption option, const std::vector<std::string>& commands);

    static int DebugCallback(CURL* curl, curl_infotype type, char* data, size_t size, void* self);
    static int ProgressCallback(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                                curl_off_t uploaded);
    static int SocketCallback(void* self, curl_socket_t socket, curlsocktype purpose);
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* self);
    static size_t WriteStreamCallback(char* data, size_t size, size_t count, void* self);
    static size_t WriteTextCallback(char* data, size_t size, size_t count, void* self);

    TCurlGlobal Global;
    std::unique_ptr<CURL, TCurlDeleter> Curl;
    // Drives each operation (and keeps the open connection between them).
    std::unique_ptr<CURLM, TMultiDeleter> Multi;
    TFtpSettings Settings;
    TFtpLogin Login;
    TSlist Commands;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    // The last complete reply of the running operation.
    std::string LastReply;
    std::string PartialReplyLine;
    // The client's error text was written before a reply came that let the
    // operation go on: it is no text of the operation's failure.
    bool ErrorTextStale = false;
    // ftp.ReadTimeout of the running operation, and the text of its stall
    // when it ended the operation.
    TFtpStallWatch Watch;
    std::string StallFailure;
    // The file the running operation transfers, and the socket libcurl
    // opened last in it (the data connection while data moves).
    std::string TransferFile;
    curl_socket_t LastSocket = CURL_SOCKET_BAD;
    // The caller's stream during an upload or download, and what is left.
    TransferStream* Stream = nullptr;
    int64_t Remaining = 0;
    // The listing as it arrives.
    std::string Text;
    // The server refused to rename an uploaded file: store under the final name.
    bool RenameRefused = false;
    // StalePartPattern of the links whose left-behind temporary files this
    // connection removed.
    std::set<std::string> CleanedLinks;
    // A failure inside a callback, raised after the operation.
    bool CallbackFailed = false;
    std::string CallbackFailure;
};

}  // namespace mirro::transfer
