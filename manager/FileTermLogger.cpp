#include "manager/FileTermLogger.h"

#include "base/Exception.h"
#include "manager/Terminal.h"

namespace mirro::man {

void TFileTermLogger::DoOpen() {
    try {
        TFileLogger::DoOpen();
    } catch (const Exception& e) {
        Stream.reset();
        DoException(e, "TFileTermLogger.OpenConn");
    }
}

void TFileTermLogger::WriteString(const std::string& text) {
    if (Terminal != nullptr) {
        if (TermChar || LogFlags.Has(lfAutoCR))
            TTerminal::AddChars(Terminal, text);
        else
            TTerminal::AddLine(Terminal, text);
    }
    // Without an open file (its open failed) the text stays on the view only;
    // the next log call tries the file again.
    if (Stream) TFileLogger::WriteString(text);
}

}  // namespace mirro::man
