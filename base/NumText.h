#pragma once
// Locale-free number text: "." is always the decimal separator, whatever the
// process locale says.
#include <string>

namespace mirro {

// Shortest text that reads back as the same double: "0.1", "-2.5", "100",
// "1E20", "1.5E-7"; "INF", "-INF", "NAN" for the special values.
std::string FloatToStr(double value);

// Reads a decimal number with "." as separator and an optional exponent
// ("1.5", "-.5", "1e-3", "2E+10"); blanks (chars <= ' ') around it are ignored;
// "INF", "-INF" and "NAN" (any case) are accepted. Anything else, a ","
// included, raises EConvertError ("'x' is not a valid floating point value").
double StrToFloat(const std::string& text);
bool TryStrToFloat(const std::string& text, double& value);

}  // namespace mirro
