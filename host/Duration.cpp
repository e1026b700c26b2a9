#include "host/Duration.h"

#include <climits>

namespace mirro {

namespace {

// The digits directly before position end as a number; 0 when there are none
// or they do not fit an int.
int64_t DigitsBefore(const std::string& text, size_t end) {
    size_t begin = end;
    while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
    int64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) return 0;
    }
    return value;
}

}  // namespace

TDateTime ParseDuration(const std::string& text) {
    static constexpr struct {
        char letter;
        double days;
    } kUnits[] = {{'d', 1.0}, {'h', 1.0 / 24}, {'m', 1.0 / 1440}, {'s', 1.0 / 86400}};
    const std::string t = text + "s";
    TDateTime result = 0;
    for (const auto& unit : kUnits) {
        size_t at = t.find(unit.letter);
        if (at != std::string::npos) result += static_cast<double>(DigitsBefore(t, at)) * unit.days;
    }
    return result;
}

}  // namespace mirro
