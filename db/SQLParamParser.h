#pragma once
// Named parameters in SQL texts. A marker ":NAME" (letters, digits, "_", "$";
// compared in upper case) or ':"Quoted Name"' (kept as written) is replaced
// by "?"; string literals, quoted identifiers and comments ("--" to the line
// end, "/* */") are copied unchanged, as is a colon that no name follows.
// A plain "?" stays a marker without a name. The markers are listed in text
// order, so a name used twice appears twice.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace mirro {

struct TSQLParamMarker {
    std::string name;  // "" for a "?" marker
    bool quoted = false;
};

struct TParsedSQL {
    std::string text;  // the SQL with every marker written as "?"
    std::vector<TSQLParamMarker> markers;
};

TParsedSQL ParseSQLParams(const std::string& sql);

// The SQL with its markers (named or "?") written as replacement(n) gives
// for the n-th marker in text order (from 0); everything else unchanged.
std::string ReplaceSQLParams(const std::string& sql, const std::function<std::string(size_t)>& replacement);

}  // namespace mirro
