#pragma once
// Expansion of variable references "$(" name ")" in configuration texts.
//
// ExpandVariableReferences scans the text left to right; each reference is
// replaced by lookup(name) and the replacement is scanned again, so references
// inside values expand too. After 51 replacements the rest of the text is
// copied unchanged (a variable that refers to itself stops there instead of
// looping). A "$(" at the very end of the text is dropped; a name that no
// source knows expands to whatever lookup answers for it (the engine's lookup
// answers "").
//
// A "$(" without a following ")" raises EMirrovanError code 1:
//   - secretPlace empty:  Error parsing string "<text>" near "<rest after $(>"
//   - secretPlace given:  Error parsing <secretPlace>: "$(" without ")"
//     for texts that may hold a password (connection passwords, transfer
//     parameters): the message names the place and never the text.
#include <functional>
#include <string>
#include <string_view>

namespace mirro {

using TVariableLookup = std::function<std::string(const std::string& name)>;

// The number of replacements after which expansion stops.
inline constexpr int kMaxVariableReplacements = 51;

std::string ExpandVariableReferences(std::string_view text, const TVariableLookup& lookup,
                                     std::string_view secretPlace = {});

// The directory of the running program's file, ending in "/" ("" when it
// cannot be found).
std::string ProgramDirectory();

}  // namespace mirro
