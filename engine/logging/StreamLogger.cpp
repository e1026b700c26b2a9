/*
 * Turns the text of a log call into prefixed, wrapped output lines and appends them to a stream.
 * FormatLog builds the whole output in memory, byte by byte, and WriteString then writes it in one
 * piece. The column, the last name and channel and an owed line break stay in the object, so the
 * output for a text also depends on the calls before it.
 */
#include "engine/logging/StreamLogger.h"

#include "base/Format.h"
#include "engine/logging/LogText.h"

namespace mirro {

namespace {
constexpr const char* kCRLF = "\r\n";
}

void TStreamLogger::DoOpen() {
    if (Stream) Stream->Seek(0, TSeekOrigin::End);
}

void TStreamLogger::WriteString(const std::string& text) {
    if (Stream && !text.empty()) Stream->WriteBuffer(text.data(), text.size());
}

bool TStreamLogger::DoDivideStream(const std::string& logName, uint8_t channel, size_t& i, std::string& text) {
    bool divide = false;
    if (OnDivideStream) OnDivideStream(*this, logName, channel, text, i, divide);
    return divide;
}

std::string TStreamLogger::FormatLog(const std::string& logName, uint8_t channel, const std::string& textIn) {
    std::string text = textIn;
    std::string line;
    const TLogFormatFlags flags = LogFlags;
    const bool hex = flags.Has(lfHexadecimal);
    auto append = [&](const std::string& s) {
        line += s;
        column_ += static_cast<int>(s.size());
    };
    auto channelText = [&] { return Format("{:02X})", channel) + (hex ? "" : " "); };

    size_t i = 0;
    while (i < text.size()) {
        // Marks a column 0 reached without a divide: its break is already written, is held in
        // breakOwed_, or is not needed. A divide clears the mark, so one CR LF is written below
        // even when a break was owed as well.
        bool fresh = column_ == 0;
        bool divide = false;
        if (logName != lastLogName_ && flags.Has(lfDivideNames))
            divide = true;
        else if (channel != lastChannel_ && flags.Has(lfDivideChannels))
            divide = true;
        else if (flags.Has(lfDivideStream) && DoDivideStream(logName, channel, i, text))
            divide = true;
        if (divide) {
            column_ = 0;
            fresh = false;
        }
        if (i >= text.size()) break;  // the divide handler may have consumed the rest

        const bool atStart = column_ == 0;
        if (atStart) {
            if (!fresh || breakOwed_) line += kCRLF;
            breakOwed_ = false;
            if (flags.Has(lfStamp)) append(LogStampText(Now()) + ")");
        }
        if ((logName != lastLogName_ || atStart) && flags.Has(lfInsertName)) {
            append(logName + "-");
            if (flags.Has(lfInsertChannel)) append(channelText());
        } else if ((channel != lastChannel_ || atStart) && flags.Has(lfInsertChannel)) {
            append(channelText());
        }
        lastChannel_ = channel;
        lastLogName_ = logName;

        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (hex)
            append(Format("{:02X} ", c));
        else
            append(std::string(1, static_cast<char>(c)));
        ++i;

        // Tested after a whole byte, so a line can pass the limit. With the default flags and the
        // name "ab" the prefix "ab-00)" takes 6 columns and each byte 3: 24 bytes reach 78, the
        // 25th reaches 81 and ends the line.
        if (MaxLineLength != 0 && column_ >= MaxLineLength) {
            if (i < text.size())
                line += kCRLF;
            else
                breakOwed_ = true;
            column_ = 0;
        }
    }
    if (flags.Has(lfAutoCR)) {
        line += kCRLF;
        column_ = 0;
        breakOwed_ = false;
    }
    // Repeated after the loop because an empty text never enters it, yet still counts as the last
    // name and channel.
    lastChannel_ = channel;
    lastLogName_ = logName;
    return line;
}

}  // namespace mirro
