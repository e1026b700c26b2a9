#pragma once
// TValueList: a string list of "KEY=value" entries used as a cache.
// In a sorted list every key is stored in upper case and found by bisection
// over the key order (so "X_1" and "X_10" are told apart); in an unsorted list
// keys are found by the list's name search (without regard to case).
#include <string>
#include <string_view>

#include "base/StringList.h"

namespace mirro {

class TValueList : public TStringList {
public:
    // Index of the key's entry, -1 when there is none.
    int IndexOfKey(std::string_view key) const;
    // Sorted: replaces the key's entry by KEY=value (also for an empty value).
    // Unsorted: the list's set-by-name (an empty value removes the entry).
    void PutValue(std::string_view key, std::string_view value);
    // The text after the first "=" of the key's entry; "" when there is none.
    std::string GetValue(std::string_view key) const;
};

}  // namespace mirro
