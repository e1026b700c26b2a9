#pragma once
// TFileTermLogger: a file logger that also writes every text into a terminal
// view (TTerminal). Texts go to the view as a character stream when TermChar
// is set or the logger's flags hold lfAutoCR, otherwise as whole lines; then
// to the log file as usual.
//
// A log file that cannot be opened does not silence the logger: the error of
// the open goes to the logger's exception handling (DoException, OnException)
// with the text "TFileTermLogger.OpenConn", and the texts still reach the
// view. Terminal is not owned; no view output while it is null.
#include "engine/logging/FileLogger.h"

namespace mirro::man {

class TTerminal;

class TFileTermLogger : public TFileLogger {
public:
    TTerminal* Terminal = nullptr;
    bool TermChar = false;

protected:
    void DoOpen() override;
    void WriteString(const std::string& text) override;
};

}  // namespace mirro::man
