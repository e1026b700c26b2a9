#pragma once
// String helpers with the semantics of the classic runtime. Strings are bytes;
// case operations and comparisons "without regard to case" fold ASCII letters
// only. Number conversions never depend on the process locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace mirro {

std::string IntToStr(int64_t value);
// Upper-case hexadecimal, zero-padded to at least `digits` digits; a negative
// value is written as its 64-bit two's complement ("FFFFFFFFFFFFFFFF").
std::string IntToHex(int64_t value, int digits);

// Decimal integer text, optional sign, blanks (chars <= ' ') around it ignored;
// "$1F", "0x1F" are hexadecimal. Out of range or not a number raises
// EConvertError("'abc' is not a valid integer value").
int32_t StrToInt(const std::string& text);
int64_t StrToInt64(const std::string& text);
int32_t StrToIntDef(const std::string& text, int32_t def);
int64_t StrToInt64Def(const std::string& text, int64_t def);
bool TryStrToInt(const std::string& text, int32_t& value);
bool TryStrToInt64(const std::string& text, int64_t& value);

// Strip characters <= ' ' (spaces and control characters).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string UpperCase(std::string_view s);  // ASCII only
std::string LowerCase(std::string_view s);  // ASCII only
char UpCase(char c);

// Comparison without regard to ASCII case: <0, 0, >0 (bytes compare unsigned).
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Byte comparison: <0, 0, >0.
int CompareStr(std::string_view a, std::string_view b);

// Replaces every occurrence of `from` (no-op when `from` is empty).
std::string StringReplace(std::string_view s, std::string_view from, std::string_view to, bool ignoreCase = false);

// 'it''s' for it's: wraps in `quote` and doubles every `quote` inside.
std::string QuotedStr(std::string_view s, char quote = '\'');

// Argument order as in the classic runtime: the part first, then the text.
bool StartsText(std::string_view subText, std::string_view text);  // ignoring case
bool EndsText(std::string_view subText, std::string_view text);    // ignoring case
bool StartsStr(std::string_view subText, std::string_view text);
bool EndsStr(std::string_view subText, std::string_view text);
bool ContainsText(std::string_view text, std::string_view subText);  // ignoring case

}  // namespace mirro
