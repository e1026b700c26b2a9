#pragma once
// The parameter text of TransferOpen: lines Name=Value; lookup by name with
// the plug-in's prefix and the per-direction override (Name + ".0" / ".1").
#include <string>
#include <string_view>
#include <vector>

namespace mirro::transfer {

using TParamLines = std::vector<std::string>;

// Splits Text into lines at CR, LF or CR LF. NULL gives no lines.
TParamLines SplitParamLines(const char* text);

// Value of the first line whose part before its first "=" equals Key without
// regard to (ASCII) case: everything after that "=", untrimmed. A line
// without "=" matches no key; no match gives an empty value.
std::string ParamValue(const TParamLines& lines, std::string_view key);

// Prefix + Name, overridden by a non-empty Prefix + Name + "." + Direction when
// Direction is 0 or more; an empty result gives Default.
std::string ReadParam(const TParamLines& lines, std::string_view prefix, std::string_view name,
                      const std::string& defaultValue, int direction);

}  // namespace mirro::transfer
