#pragma once
// Free text helpers of the engine: list types and their conversions, SQL
// condition and literal texts, comment escaping, script stamps and the
// reading of date-time key texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"

namespace mirro {

using TStringOpenArray = std::vector<std::string>;
using TIntegerOpenArray = std::vector<int32_t>;

// Cuts text at each separator: "" -> {}, "a,,b" -> {a,"",b}, "a," -> {a}.
TStringOpenArray SplitStr(std::string_view text, char separator);
// Joins items; the separator goes before an item only when the result so far
// is not empty (leading empty items vanish): {"",a,"",b} -> "a,,b".
std::string JoinStr(const TStringOpenArray& items, std::string_view separator);
// Joins every item, empty ones included: {"",a,"",b} -> ",a,,b" (key texts).
std::string JoinAll(const TStringOpenArray& items, std::string_view separator);
TStringOpenArray IntArrayToStrArray(const TIntegerOpenArray& ids);
// Raises EConvertError for a text that is not an integer.
TIntegerOpenArray StrArrayToIntArray(const TStringOpenArray& texts);

// No ids: ""; one: Field=id; more: Field IN (a,b,...); a non-empty result is
// wrapped as prefix + condition + suffix.
std::string IdListCondition(const TIntegerOpenArray& ids, std::string_view fieldName, std::string_view prefix = "",
                            std::string_view suffix = "");
inline std::string IfThenStr(bool condition, const std::string& a, const std::string& b = std::string()) {
    return condition ? a : b;
}

// "#" + n (sequence-number comments of SQL scripts).
std::string HashNumberText(int64_t n);
// "@" + "yyyymmdd hhnnss" (stamp comments of SQL scripts).
std::string ScriptStampText(TDateTime value);

// Doubles every single quote.
std::string EscapeSQLQuotes(std::string_view text);
// A text as an SQL string literal that survives a script line by line: an
// ordinary text is "'" + text with single quotes doubled + "'". A text with a
// byte below 32 (line breaks, tabs, NUL, other control bytes) or with "*/" is
// written as pieces joined by " || ": the runs of other characters as quoted
// literals, each run of control bytes as _NONE x'<upper-case hex>' (charset
// NONE takes on the other pieces' and the column's character set), and "*/"
// cut between its two characters ('a*' || '/b'). The result then holds no
// byte below 32 and no "*/", so a reader that ends quotes at line breaks or
// comments at "*/" cannot be cut short by the value; Firebird (and isql)
// read it back as the same bytes. An empty text gives ''.
std::string SQLStringLiteral(std::string_view text);
// For text inside an SQL comment: each character below 32, each backslash and
// each "*" that a "/" follows becomes a backslash and two upper-case hex digits.
std::string EscapeCommentText(std::string_view text);
// 0 -> "NULL"; any other value "'dd.mm.yyyy hh:nn:ss'".
std::string DateTimeToSQL(TDateTime value);

// Reads a key value written as text back into a date-time. Date forms:
// yyyy-mm-dd, dd.mm.yyyy, mm/dd/yyyy, dd-MON-yyyy (separators , - . / :).
// A following time "hh:nn[:ss[.ffff]]" is added, fractions of a second kept to
// 1/10000 s. A text that starts with a time gives the time alone; unreadable
// parts count as 0; never raises.
TDateTime KeyTextToDateTime(std::string_view text);

}  // namespace mirro
