#pragma once
// TFtpStallWatch: what "ftp.ReadTimeout" bounds in one FTP operation. At any
// moment the operation waits for something: an answer of the server (its
// greeting after the connect), the reply to a command it sent, or the next
// byte of a transfer. A reply line, a command sent and a byte moved are
// progress, and each starts the wait anew; a wait without progress for the
// timeout has stalled, and its text names the timeout and what was waited
// for. A transfer that keeps moving never stalls, however long it takes.
//
// Each call gets the time it happened at (the steady clock of libcurl's
// callbacks).
#include <chrono>
#include <cstdint>
#include <string>

namespace mirro::transfer {

class TFtpStallWatch {
public:
    using TClock = std::chrono::steady_clock;

    // timeoutMs 0 or less: nothing ever stalls.
    explicit TFtpStallWatch(int32_t timeoutMs) : timeoutMs_(timeoutMs) {}

    // A new operation, which first waits for server ("host:port") to answer.
    void Start(const std::string& server, TClock::time_point now);
    // A command line went out (its argument left out for PASS and ACCT): its
    // reply is waited for.
    void CommandSent(const std::string& line, TClock::time_point now);
    // A complete reply line came in.
    void ReplyReceived(TClock::time_point now);
    // The running byte counts of the operation's upload and download: a
    // count that grew is progress, and the next byte of that transfer (of
    // file) is waited for.
    void Bytes(int64_t uploaded, int64_t downloaded, const std::string& file, TClock::time_point now);
    // Bytes of an upload left the local send queue (the server's side took
    // them): progress of that transfer.
    void Drained(TClock::time_point now);
    // The whole upload reached the server: its final reply is waited for.
    void UploadComplete(TClock::time_point now);

    bool Stalled(TClock::time_point now) const;
    // What stalled, for example "No reply to "STOR x" from the FTP server
    // within ftp.ReadTimeout (2000 ms)".
    std::string StallText() const;

private:
    enum class TAwaited { Server, Reply, Upload, Download };

    int32_t timeoutMs_;
    TClock::time_point last_{};
    TAwaited awaited_ = TAwaited::Server;
    std::string subject_;          // the server, the command or the file
    std::string transferCommand_;  // the command whose data moves (its reply ends the transfer)
    std::string lastCommand_;
    int64_t uploaded_ = 0, downloaded_ = 0;
};

}  // namespace mirro::transfer
