#pragma once
// Writing names for the SQL dialect of a database.
//
// QuoteName: the identifier as it goes into a statement.
//   Dialect 1 has no quoted identifiers: the name is trimmed and upper-cased
//   and must then be a plain identifier (an ASCII letter followed by letters,
//   digits, "_" and "$"); any other name raises EMirrovanError code 1, so that
//   no name can change what a statement does.
//   Other dialects: trailing blanks removed, inner double quotes doubled, the
//   whole between double quotes (the case is kept).
// NormalizeName: the name as the system tables store it, for comparing with
//   their name columns (which the caller writes as an escaped SQL literal).
//   Dialect 1: trimmed and upper-cased; other dialects: trailing blanks removed.
// Both fold ASCII letters only.
#include <cstdint>
#include <string>
#include <string_view>

namespace mirro {

std::string QuoteName(int dialect, std::string_view name);
std::string NormalizeName(int dialect, std::string_view name);
// A plain identifier: an ASCII letter followed by letters, digits, "_" and "$".
bool IsPlainIdentifier(std::string_view name);

// Longest identifier the server accepts, in bytes (UTF-8).
inline constexpr std::size_t kMaxIdentifierBytes = 31;

// The leading characters of a UTF-8 text: at most maxChars whole characters
// and at most maxBytes bytes; a byte that starts no valid sequence counts as
// one character.
std::string_view LeadingCharacters(std::string_view text, std::size_t maxChars, std::size_t maxBytes);

// Name of a per-relation trigger: "TG_" + the first character of action
// ("INSERT", "UPDATE", "DELETE") + "_" + objPrefix + the first 10 characters of
// the relation name + "_" schema "_" group "_" relation id. The relation part
// is cut at whole characters, and shorter still when the name would exceed
// kMaxIdentifierBytes; the ids always stay whole, so relations that differ in
// schema, group or relation id get different names.
std::string TriggerNameText(int32_t schemaId, int32_t groupId, std::string_view objPrefix, std::string_view action,
                            std::string_view relationName, int32_t relationId);

}  // namespace mirro
