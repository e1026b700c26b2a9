// Line formatting and the Log contract of the logger classes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/logging/StreamLogger.h"

using namespace mirro;

namespace {

// A stream logger that keeps what it writes; Opened counts DoOpen calls.
class CaptureLogger : public TStreamLogger {
public:
    // Gathers the output of all calls on this logger, so a test compares the whole byte stream,
    // line ends included.
    std::string Out;
    int Opened = 0;
    // Called from this class because, once a base destructor runs, virtual calls no longer reach
    // the overrides below. A subclass that overrides DoClose needs the same call in its own
    // destructor, as BadOpen does.
    ~CaptureLogger() override { CloseOnDestroy(); }

protected:
    void DoOpen() override { ++Opened; }
    void DoClose() override {}
    void WriteString(const std::string& text) override { Out += text; }
};

// The arguments of one Log call, in the order Log takes them.
struct Call {
    std::string name;
    uint8_t channel;
    std::string text;
};

// One row of the format table: the calls run in order on a single logger, and expected is
// everything they write together. The label is printed when the row fails.
struct FormatCase {
    const char* label;
    TLogFormatFlags flags;
    int maxLine;
    std::vector<Call> calls;
    std::string expected;
};

const TLogFormatFlags kNoFlags{};

// Rows with several calls test what the logger carries from one call to the next: the column, the
// last name and the last channel. In the row with bits 47 (32+8+4+2+1, five flags), the second
// call repeats L and 3 and so continues the line with "43 ", while channel 4 starts a new line
// with a new prefix.
std::vector<FormatCase> FormatCases() {
    const std::string a25 = "abcdefghijklmnopqrstuvwxy";
    return {
        {"empty text with auto CR is a bare line end", {lfAutoCR, lfInsertName}, 0, {{"N", 0, ""}}, "\r\n"},
        {"name division starts a new line even after a finished line",
         {lfInsertName, lfDivideNames, lfAutoCR},
         0,
         {{"A", 0, "x"}, {"B", 0, "y"}},
         "\r\nA-x\r\n\r\nB-y\r\n"},
        {"same name continues without a line end",
         {lfInsertName, lfDivideNames},
         0,
         {{"A", 0, "x"}, {"A", 0, "y"}},
         "\r\nA-xy"},
        {"wrap at 10: 25 characters", kNoFlags, 10, {{"", 0, a25}}, "abcdefghij\r\nklmnopqrst\r\nuvwxy"},
        {"wrap at 10: a line filled exactly is broken before the next call",
         kNoFlags,
         10,
         {{"", 0, a25.substr(0, 20)}, {"", 0, "z"}},
         "abcdefghij\r\nklmnopqrst\r\nz"},
        {"wrap and auto CR at the same place give one line end",
         {lfAutoCR},
         5,
         {{"", 0, "12345"}, {"", 0, "6"}},
         "12345\r\n6\r\n"},
        {"hexadecimal bytes, channel without blank", {lfHexadecimal, lfInsertChannel}, 0, {{"", 3, "AB"}}, "03)41 42 "},
        {"hexadecimal of a high byte", {lfHexadecimal}, 0, {{"", 0, "\xFF\x01"}}, "FF 01 "},
        {"channel text has a blank without hexadecimal; a channel change without division is inline",
         {lfInsertChannel},
         0,
         {{"", 3, "ab"}, {"", 3, "c"}, {"", 5, "d"}},
         "03) abc05) d"},
        {"constructor defaults: name, channel, divisions, hexadecimal",
         TLogFormatFlags::FromBits(47),
         80,
         {{"L", 3, "AB"}, {"L", 3, "C"}, {"L", 4, "D"}},
         "\r\nL-03)41 42 43 \r\nL-04)44 "},
        {"line breaks inside the text are copied and get no name",
         {lfInsertName, lfAutoCR},
         0,
         {{"N", 0, "a\r\nb"}},
         "N-a\r\nb\r\n"},
    };
}

TEST(StreamLoggerFormat, WritesExactBytes) {
    for (const FormatCase& c : FormatCases()) {
        // A fresh logger for each row, so no column, name or channel is left over from the row
        // before.
        CaptureLogger log;
        log.LogFlags = c.flags;
        log.MaxLineLength = c.maxLine;
        // Needed because LogFlags has no auto open here: a closed logger drops the text, as
        // InactiveLoggerWritesNothingAndFiresNothing shows.
        log.Open();
        for (const Call& call : c.calls) log.Log(call.name, call.channel, call.text);
        EXPECT_EQ(log.Out, c.expected) << c.label;
    }
}

TEST(StreamLoggerFormat, ConstructorDefaults) {
    CaptureLogger log;
    EXPECT_EQ(log.LogFlags,
              (TLogFormatFlags{lfInsertName, lfInsertChannel, lfDivideNames, lfDivideChannels, lfHexadecimal}));
    EXPECT_EQ(log.MaxLineLength, 80);
}

// The limit counts the prefix and the three columns of each hexadecimal byte. A 26th byte would
// end at column 83, so the line breaks before it and the remaining five bytes follow a second
// prefix.
TEST(StreamLoggerFormat, DefaultFlagsWrapAtEightyColumns) {
    CaptureLogger log;
    log.Open();
    log.Log("N", 0, std::string(30, 'a'));  // "N-00)" + 30 x "61 " = 95 columns
    std::string first = "\r\nN-00)";
    for (int i = 0; i < 25; ++i) first += "61 ";  // 5 + 75 = 80 columns
    std::string expected = first + "\r\nN-00)";   // a wrapped line starts with the name again
    for (int i = 0; i < 5; ++i) expected += "61 ";
    EXPECT_EQ(log.Out, expected);
    // The 5 columns of the prefix plus 5 x 3 for the bytes; the line end before them does not
    // count.
    EXPECT_EQ(log.Column(), 20);
}

TEST(StreamLoggerFormat, ExactWrapLeavesColumnZero) {
    CaptureLogger log;
    log.LogFlags = kNoFlags;
    log.MaxLineLength = 10;
    log.Open();
    log.Log("", 0, std::string(20, 'x'));
    EXPECT_EQ(log.Out, std::string(10, 'x') + "\r\n" + std::string(10, 'x'));
    // The second line is full, yet no line end has been written for it: the column is already 0
    // while the break itself waits for the next call, as the format case with "z" shows.
    EXPECT_EQ(log.Column(), 0);
}

TEST(StreamLoggerFormat, StampStartsEveryCallAndOnlyOnce) {
    CaptureLogger log;
    log.LogFlags = {lfStamp, lfAutoCR, lfInsertName};
    log.MaxLineLength = 0;
    log.Open();
    // The empty name still gives the "-" before the text, and the line break inside the text gets
    // neither a stamp nor a name.
    log.Log("", 0, "one\r\ntwo");
    log.Log("Srv", 0, "three");
    // A run without blanks, a blank, then the time with three decimals and a closing bracket. Only
    // the shape is checked, since the value changes with every run.
    const std::string stamp = R"([^ \r\n]+ \d\d:\d\d:\d\d\.\d\d\d\))";
    std::regex re("^" + stamp + "-one\\r\\ntwo\\r\\n" + stamp + "Srv-three\\r\\n$");
    EXPECT_TRUE(std::regex_match(log.Out, re)) << log.Out;
}

TEST(StreamLoggerFormat, DivideStreamHandlerStartsLines) {
    CaptureLogger log;
    log.LogFlags = {lfDivideStream, lfInsertName};
    log.MaxLineLength = 0;
    // Both text and i are references, so the handler can move the read position. At i = 2 it finds
    // the marker, sets divide and moves i to 3; the logger then writes the line end and the name
    // and goes on with "cd".
    log.OnDivideStream = [](TStreamLogger&, const std::string&, uint8_t, std::string& text, size_t& i, bool& divide) {
        divide = text[i] == '|';
        if (divide) ++i;  // the handler swallows the marker
    };
    log.Open();
    log.Log("N", 0, "ab|cd");
    EXPECT_EQ(log.Out, "N-ab\r\nN-cd");
}

// ------------------------------------------------------------ Log contract

struct EventTrace {
    std::vector<std::string> events;
    // The handlers hold a pointer to this trace, so the connection must not fire them after the
    // trace is destroyed. It replaces any handlers set before.
    void Attach(TConnection& c) {
        c.BeforeOpen = [this](TConnection&) { events.push_back("BeforeOpen"); };
        c.AfterOpen = [this](TConnection&) { events.push_back("AfterOpen"); };
        c.BeforeClose = [this](TConnection&) { events.push_back("BeforeClose"); };
        c.AfterClose = [this](TConnection&) { events.push_back("AfterClose"); };
    }
};

TEST(LoggerLog, InactiveLoggerWritesNothingAndFiresNothing) {
    CaptureLogger log;
    EventTrace trace;
    trace.Attach(log);
    bool asked = false;
    // Would set asked if the logger consulted the filter; a closed logger without auto open must
    // return before that.
    log.AcceptChannel = [&](TLogger&, const std::string&, uint8_t, bool&) { asked = true; };
    log.Log("N", 0, "text");
    EXPECT_EQ(log.Out, "");
    EXPECT_FALSE(asked);
    EXPECT_TRUE(trace.events.empty());
    // Passes by returning normally: a null logger is a permitted argument.
    TLogger::LogTo(nullptr, "N", 0, "no logger at all");
}

TEST(LoggerLog, RefusedChannelIsNotWrittenAndDoesNotOpen) {
    CaptureLogger log;
    log.SetAutoOpen(true);
    log.LogFlags = {lfAutoCR};
    // The verdict goes back through the accept reference. It is asked for before the opening,
    // which is why Opened is still 0 after the refused call.
    log.AcceptChannel = [](TLogger&, const std::string&, uint8_t channel, bool& accept) { accept = channel != 3; };
    log.Log("", 3, "refused");
    EXPECT_EQ(log.Opened, 0);
    log.Log("", 0, "taken");
    EXPECT_EQ(log.Out, "taken\r\n");
    EXPECT_FALSE(log.Active());
}

TEST(LoggerLog, AutoOpenOpensAndClosesAroundEachCall) {
    CaptureLogger log;
    EventTrace trace;
    trace.Attach(log);
    log.SetAutoOpen(true);
    log.LogFlags = {lfAutoCR};
    log.Log("", 0, "a");
    log.Log("", 0, "b");
    EXPECT_EQ(log.Out, "a\r\nb\r\n");
    EXPECT_EQ(log.Opened, 2);
    const std::vector<std::string> once = {"BeforeOpen", "AfterOpen", "BeforeClose", "AfterClose"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(trace.events, twice);
    EXPECT_FALSE(log.Active());
}

TEST(LoggerLog, AutoOpenChangesOnlyWhileClosed) {
    CaptureLogger log;
    log.Open();
    // Caught by hand instead of with EXPECT_THROW so that the message can be checked too.
    try {
        log.SetAutoOpen(true);
        FAIL() << "no error";
    } catch (const EConnectError& e) {
        EXPECT_STREQ(e.what(), "Connection is active");
    }
    log.Close();
    log.SetAutoOpen(true);
    EXPECT_TRUE(log.AutoOpen());
}

// A logger whose writes fail: the error reaches OnException with the line and
// Log itself never raises.
class FailingLogger : public CaptureLogger {
protected:
    void WriteString(const std::string&) override { throw EStreamError("disk full"); }
};

TEST(LoggerLog, WriteErrorsGoToTheExceptionHandler) {
    FailingLogger log;
    log.LogFlags = {lfAutoCR};
    log.SetAutoOpen(true);
    std::string message, line;
    log.OnException = [&](TLogger&, const std::exception& e, const std::string& original) {
        message = e.what();
        line = original;
    };
    EXPECT_NO_THROW(log.Log("", 0, "lost"));
    EXPECT_EQ(message, "disk full");
    // The handler gets the formatted line, with the line end added by lfAutoCR, not the bare text
    // passed to Log.
    EXPECT_EQ(line, "lost\r\n");
    EXPECT_FALSE(log.Active());  // the state it had before the call
}

TEST(ConnectionState, FailedOpenClosesAndStaysInactive) {
    struct BadOpen : CaptureLogger {
        int closes = 0;
        // Throws before anything is open, yet DoClose is still called once, so a DoClose must cope
        // with an open that did not finish.
        void DoOpen() override { throw EStreamError("cannot open"); }
        void DoClose() override { ++closes; }
        // The base destructor calls CloseOnDestroy again after this one, so it has to bear a
        // second call.
        ~BadOpen() override { CloseOnDestroy(); }
    } c;
    EXPECT_THROW(c.Open(), EStreamError);
    EXPECT_FALSE(c.Active());
    EXPECT_EQ(c.closes, 1);
}

}  // namespace
