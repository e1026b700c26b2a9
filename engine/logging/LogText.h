#pragma once
// Small text and stream helpers of the logging unit: hexadecimal text, the
// stamp that starts a log line, and reading and writing stream text.
#include <string>
#include <string_view>

#include "base/DateTime.h"
#include "base/Streams.h"

namespace mirro {

// Every byte as two upper-case hexadecimal digits ("AB" -> "4142").
std::string StrToHex(std::string_view text);
// The inverse: each pair of characters is one byte; a last single character is
// read alone. A pair that is not hexadecimal raises EConvertError.
std::string HexToStr(std::string_view text);
// ASCII letters upper-cased one by one.
std::string UpCaseStr(std::string_view text);

// The locale's short date pattern (from LC_TIME of the environment, read once,
// without changing the process locale), in FormatDateTime syntax with literal
// separators; "yyyy-mm-dd" when the locale's pattern cannot be expressed.
const std::string& LocaleShortDatePattern();
// The date-time in the locale's short date pattern followed by " hh:nn:ss.zzz".
std::string LogStampText(TDateTime value);

// The bytes from the stream's position to its end ("" at or past the end).
std::string ReadStreamRest(TStream& stream);
// Exactly count bytes; fewer available raises EStreamError "Stream read error".
std::string ReadStreamText(TStream& stream, size_t count);
// Writes the bytes of text (nothing for an empty text); a short write raises
// EStreamError "Stream write error".
void WriteStreamText(std::string_view text, TStream& stream);

}  // namespace mirro
