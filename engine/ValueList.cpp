/*
 * Looks up and replaces the entries of a key and value list, with upper-case keys when the list is
 * sorted.
 */
#include "engine/ValueList.h"

#include "base/StrUtils.h"

namespace mirro {

int TValueList::IndexOfKey(std::string_view key) const {
    if (Sorted()) return IndexOfName(UpperCase(key));
    return IndexOfName(key);
}

void TValueList::PutValue(std::string_view key, std::string_view value) {
    if (!Sorted()) {
        SetValue(key, value);
        return;
    }
    std::string upper = UpperCase(key);
    int i = IndexOfName(upper);
    // The old entry goes first, so the key does not end up twice.
    if (i >= 0) Delete(i);
    std::string line = upper;
    line += NameValueSeparator();
    line += value;
    Add(std::move(line));
}

std::string TValueList::GetValue(std::string_view key) const {
    int i = IndexOfKey(key);
    if (i < 0) return {};
    const std::string& line = (*this)[i];
    size_t eq = line.find(NameValueSeparator());
    // Cuts at the first separator, so with "=" the line "A=b=c" gives "b=c".
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

}  // namespace mirro
