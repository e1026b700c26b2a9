#pragma once
// TFileLogger2: a file logger that also echoes each written text on the
// console (Echo: standard output unless /SILENT, and the /O: file) when
// EchoToConsole is set. A text that already ends its line (lfAutoCR) is echoed
// as it is, any other text with a line end added. The echo happens inside
// TLogger::Log, with the logger's own lock and its shared lock held, and takes
// ConsoleLock after them.
#include "engine/logging/FileLogger.h"

namespace mirro {

class TFileLogger2 : public TFileLogger {
public:
    bool EchoToConsole = false;

protected:
    void WriteString(const std::string& text) override;
};

}  // namespace mirro
