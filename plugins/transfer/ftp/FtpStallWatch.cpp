/*
 * Keeps the time of the last progress together with what is awaited, and derives both the stall
 * test and its text from them. Start resets everything for an operation, the event methods move
 * the state on, and Stalled and StallText only read it. The class has no timer, so a stall shows
 * only when the caller asks.
 */
#include "plugins/transfer/ftp/FtpStallWatch.h"

#include <cctype>

namespace mirro::transfer {

namespace {

// The command line as a text: without its line break, and without the
// argument of the commands that carry a secret.
std::string CommandText(const std::string& line) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    const size_t blank = text.find(' ');
    std::string word = text.substr(0, blank);
    // Upper case is for the comparison only, so "pass x" is cut to "PASS" while other commands
    // keep their spelling.
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (word == "PASS" || word == "ACCT") return word;
    return text;
}

}  // namespace

void TFtpStallWatch::Start(const std::string& server, TClock::time_point now) {
    last_ = now;
    awaited_ = TAwaited::Server;
    subject_ = server;
    transferCommand_.clear();
    lastCommand_.clear();
    uploaded_ = downloaded_ = 0;
}

void TFtpStallWatch::CommandSent(const std::string& line, TClock::time_point now) {
    last_ = now;
    awaited_ = TAwaited::Reply;
    lastCommand_ = CommandText(line);
    subject_ = lastCommand_;
}

// The awaited command stays the same, so after a preliminary reply to STOR a stall still names
// STOR until bytes move.
void TFtpStallWatch::ReplyReceived(TClock::time_point now) { last_ = now; }

void TFtpStallWatch::Bytes(int64_t uploaded, int64_t downloaded, const std::string& file, TClock::time_point now) {
    // Unchanged counts must not renew the wait, or repeated calls with the same numbers would hide
    // a stall.
    if (uploaded == uploaded_ && downloaded == downloaded_) return;
    const bool upload = uploaded != uploaded_;
    uploaded_ = uploaded;
    downloaded_ = downloaded;
    last_ = now;
    // Taken only when a transfer begins, so that UploadComplete can name the command whose data
    // moved.
    if (awaited_ != TAwaited::Upload && awaited_ != TAwaited::Download) transferCommand_ = lastCommand_;
    awaited_ = upload ? TAwaited::Upload : TAwaited::Download;
    subject_ = file;
}

void TFtpStallWatch::Drained(TClock::time_point now) { last_ = now; }

void TFtpStallWatch::UploadComplete(TClock::time_point now) {
    last_ = now;
    awaited_ = TAwaited::Reply;
    // An empty file moves no byte and leaves transferCommand_ empty, so the last command stands
    // in.
    subject_ = transferCommand_.empty() ? lastCommand_ : transferCommand_;
}

bool TFtpStallWatch::Stalled(TClock::time_point now) const {
    // The limit itself counts as stalled: with 2000 ms, 1999 is still waiting and 2000 is not.
    return timeoutMs_ > 0 && now - last_ >= std::chrono::milliseconds(timeoutMs_);
}

std::string TFtpStallWatch::StallText() const {
    const std::string limit = "ftp.ReadTimeout (" + std::to_string(timeoutMs_) + " ms)";
    switch (awaited_) {
        case TAwaited::Server:
            return "No answer from the FTP server " + subject_ + " within " + limit;
        case TAwaited::Reply:
            return "No reply to \"" + subject_ + "\" from the FTP server within " + limit;
        case TAwaited::Upload:
            return "The upload of \"" + subject_ + "\" moved no byte for " + limit;
        case TAwaited::Download:
            return "The download of \"" + subject_ + "\" moved no byte for " + limit;
    }
    return std::string();
}

}  // namespace mirro::transfer
