/*
 * Turns comma-separated id text into integers and back; an empty list is read from an empty text
 * but written as "*".
 */
#include "host/IdList.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/IniFile.h"
#include "engine/MirrovanError.h"

namespace mirro {

std::vector<int> ParseIdList(const std::string& text) {
    std::vector<int> ids;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(',', pos);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(pos, end - pos);
        // Stepping past the comma ends "1,2," after 2, while "1,,2" still yields an empty piece
        // and raises.
        pos = end + 1;
        int id = 0;
        size_t last = piece.find_last_not_of(" \t");
        if (last == std::string::npos || !TryParseIniInteger(piece.substr(0, last + 1), id))
            throw EMirrovanError(fmt::format("'{}' is not a valid integer value", piece), 1);
        ids.push_back(id);
    }
    return ids;
}

std::string IdListToText(const std::vector<int>& ids) {
    if (ids.empty()) return "*";
    return fmt::format("{}", fmt::join(ids, ","));
}

}  // namespace mirro
