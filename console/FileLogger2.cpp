#include "console/FileLogger2.h"

#include "console/ConsoleOutput.h"

namespace mirro {

void TFileLogger2::WriteString(const std::string& text) {
    if (EchoToConsole) {
        if (LogFlags.Has(lfAutoCR)) Echo(text);
        else EchoLine(text);
    }
    TFileLogger::WriteString(text);
}

}  // namespace mirro
