/*
 * Replaces variable references in a text through a caller's lookup function, and finds the
 * program's own directory.
 */
#include "engine/VariableText.h"

#include <unistd.h>

#include <climits>

#include "base/Format.h"
#include "engine/MirrovanError.h"

namespace mirro {

std::string ExpandVariableReferences(std::string_view text, const TVariableLookup& lookup,
                                     std::string_view secretPlace) {
    std::string rest(text);
    std::string result;
    int count = 0;
    while (!rest.empty()) {
        size_t p = rest.find("$(");
        // At the limit the rest is treated as if it held no reference, so the loop copies it and
        // ends.
        if (p == std::string::npos || count >= kMaxVariableReplacements) p = rest.size();
        result.append(rest, 0, p);
        // erase stops at the end of the string, so p + 2 may lie beyond it.
        rest.erase(0, p + 2);
        if (rest.empty()) break;
        size_t q = rest.find(')');
        if (q == std::string::npos) {
            if (!secretPlace.empty())
                RaiseMirrovanError(Format("Error parsing {}: \"$(\" without \")\"", secretPlace), 1);
            RaiseMirrovanError(Format("Error parsing string \"{}\" near \"{}\"", text, rest), 1);
        }
        std::string name = rest.substr(0, q);
        // The value goes in front of the unread text: if X stands for "$(Y)", then "$(X)b" leaves
        // "$(Y)b" to scan.
        rest = lookup(name) + rest.substr(q + 1);
        ++count;
    }
    return result;
}

std::string ProgramDirectory() {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the path is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace mirro
