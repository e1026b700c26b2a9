#pragma once
// TStreamLogger: formats log lines onto a stream that a subclass opens, owns
// and closes (Stream; null while closed).
//
// LogFlags (default {lfInsertName, lfInsertChannel, lfDivideNames,
// lfDivideChannels, lfHexadecimal} = bits 47) and MaxLineLength (default 80,
// 0 = no wrapping) shape the output of FormatLog:
//   - a new output line starts when the log name changes (lfDivideNames), the
//     channel changes (lfDivideChannels), or OnDivideStream asks for it
//     (lfDivideStream); line breaks are CR LF;
//   - at a line start: lfStamp writes LogStampText(now) + ")"; lfInsertName
//     writes the name + "-" (and with lfInsertChannel the channel); the
//     channel text is two upper-case hex digits + ")" and a blank unless
//     lfHexadecimal;
//   - lfHexadecimal writes each byte as two hex digits and a blank;
//   - a line is broken once it reaches MaxLineLength columns (line breaks do
//     not count); lfAutoCR ends every call with CR LF.
// Column, LastChannel and LastLogName carry over from call to call. A line
// that was filled exactly by the end of a call is broken before the next
// call's output, so two calls never share a full line.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "base/Streams.h"
#include "engine/logging/Logger.h"

namespace mirro {

enum TLogFormatFlag : uint8_t {
    lfInsertName,
    lfInsertChannel,
    lfDivideNames,
    lfDivideChannels,
    lfDivideStream,
    lfHexadecimal,
    lfStamp,
    lfAutoCR
};

// A set of TLogFormatFlag; bit n stands for the flag of value n.
class TLogFormatFlags {
public:
    constexpr TLogFormatFlags() = default;
    constexpr TLogFormatFlags(std::initializer_list<TLogFormatFlag> flags) {
        for (TLogFormatFlag f : flags) bits_ = static_cast<uint8_t>(bits_ | (1u << f));
    }
    static constexpr TLogFormatFlags FromBits(uint8_t bits) {
        TLogFormatFlags s;
        s.bits_ = bits;
        return s;
    }
    constexpr uint8_t Bits() const { return bits_; }
    constexpr bool Has(TLogFormatFlag f) const { return (bits_ & (1u << f)) != 0; }
    void Include(TLogFormatFlag f) { bits_ = static_cast<uint8_t>(bits_ | (1u << f)); }
    void Exclude(TLogFormatFlag f) { bits_ = static_cast<uint8_t>(bits_ & ~(1u << f)); }
    friend constexpr bool operator==(TLogFormatFlags, TLogFormatFlags) = default;

private:
    uint8_t bits_ = 0;
};

class TStreamLogger;

// i is the 0-based index of the next character of text; the handler may change
// both and answers through divide whether a new line starts here.
using TOnDivideStream = std::function<void(TStreamLogger& sender, const std::string& logName, uint8_t channel,
                                           std::string& text, size_t& i, bool& divide)>;

class TStreamLogger : public TLogger {
public:
    TLogFormatFlags LogFlags = TLogFormatFlags::FromBits(47);
    int MaxLineLength = 80;
    TOnDivideStream OnDivideStream;

    int Column() const { return column_; }
    uint8_t LastChannel() const { return lastChannel_; }
    const std::string& LastLogName() const { return lastLogName_; }

protected:
    TStreamLogger() = default;

    void DoOpen() override;  // positions Stream at its end
    void WriteString(const std::string& text) override;
    std::string FormatLog(const std::string& logName, uint8_t channel, const std::string& text) override;
    virtual bool DoDivideStream(const std::string& logName, uint8_t channel, size_t& i, std::string& text);

    std::unique_ptr<TStream> Stream;

private:
    int column_ = 0;
    uint8_t lastChannel_ = 0;
    std::string lastLogName_;
    bool breakOwed_ = false;  // the previous call filled its last line exactly
};

}  // namespace mirro
