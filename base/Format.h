#pragma once
// mirro::Format: type-checked formatting with fmt syntax ("{}", "{:08X}",
// "{:.2f}"). The pattern must be a compile-time constant, so a text from
// outside (a message, a value, a file line) can never act as a pattern: pass
// it as an argument, Format("{}", text). Printf-style message patterns are
// written in fmt syntax ("%d" -> "{}", "%.8x" -> "{:08x}",
// "%s" -> "{}").
//
// fmt's number output does not depend on the process locale ("." separator,
// no grouping) as long as the "L" specifier is not used; do not use it.
#include <string>
#include <utility>

#include <fmt/format.h>

namespace mirro {

template <typename... Args>
std::string Format(fmt::format_string<Args...> pattern, Args&&... args) {
    return fmt::format(pattern, std::forward<Args>(args)...);
}

}  // namespace mirro
