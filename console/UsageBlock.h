#pragma once
// A block of a console program's usage text: its lines, each ended by CR LF
// (the console's line end); EchoLine adds the end of the block's last line.
#include <initializer_list>
#include <string>

namespace mirro {

inline std::string UsageBlock(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

}  // namespace mirro
