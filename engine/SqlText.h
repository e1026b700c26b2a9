#pragma once
// Texts of the SQL helpers: statement texts and parameter values as they go
// into the error log, and the value of a result column.
#include <string>
#include <string_view>

#include "base/Variant.h"
#include "db/IBStoredProc.h"

namespace mirro {

class TIBXSQLVAR;

// Direction letter of a stored-procedure parameter: undefined "U", input "I",
// output "O", input-output "I/O", result "R".
const char* ParamDirectionLetter(TParamType type);

// Text without trailing CR and LF characters.
std::string TrimLineEnds(std::string_view text);
// Each character below 32 becomes "\x" and two upper-case hex digits; a single
// quote and a backslash get a backslash in front.
std::string EscapeLogValue(std::string_view text);
// One item of a parameter log line: "NAME"=NULL or "NAME"='escaped value'
// (with a direction letter: "NAME":I=...).
std::string LogParamItem(const std::string& name, const TVariant& value, std::string_view direction = {});
// A blob column (any subtype) as its text; any other column as its value.
TVariant SQLVarToVariant(const TIBXSQLVAR& column);

}  // namespace mirro
