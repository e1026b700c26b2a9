/*
 * Decides whether a source value and a target column hold the same value, in the terms of the
 * column's type. LogValueEquals settles nulls first, then switches on the column type and converts
 * both sides the same way before comparing. Exact numeric types go through NumbersEqual, which
 * compares canonical decimal texts and falls back to doubles only when one side has no such text.
 */
#include "engine/targets/LogValueEquals.h"

#include <cctype>
#include <optional>
#include <string>

#include "base/DateTime.h"
#include "base/Exception.h"
#include "db/IBField.h"

namespace mirro {

namespace {

std::string TrimTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The canonical text of an exact decimal ("-12.3", "0", "1200"): no leading
// zeros, no trailing zeros of the fraction, no sign for zero. Nothing when
// the text is no plain decimal number (exponents, letters).
std::optional<std::string> CanonicalDecimal(const std::string& text) {
    // The blanks around the number are cut by moving both ends inwards, so a blank inside it still
    // fails in the loop below.
    size_t at = 0, end = text.size();
    while (at < end && text[at] == ' ') ++at;
    while (end > at && text[end - 1] == ' ') --end;
    bool negative = false;
    if (at < end && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    std::string whole, fraction;
    bool point = false;
    // A second point reaches the last branch and makes the whole text no number, as any letter
    // does.
    for (; at < end; ++at) {
        const char c = text[at];
        if (c == '.' && !point) {
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            (point ? fraction : whole) += c;
        } else {
            return std::nullopt;
        }
    }
    // Rejects "", "-" and "."; ".5" passes and gets the whole part "0" below.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    // For "-012.3400" the whole part "012" becomes "12" and the fraction "3400" becomes "34",
    // giving "-12.34".
    const size_t firstDigit = whole.find_first_not_of('0');
    whole = firstDigit == std::string::npos ? std::string("0") : whole.substr(firstDigit);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string canonical;
    // "-0.00" has the whole part "0" and an empty fraction by now, so it yields "0" and equals a
    // plain zero.
    if (negative && (whole != "0" || !fraction.empty())) canonical.push_back('-');
    canonical.append(whole);
    if (!fraction.empty()) {
        canonical.push_back('.');
        canonical.append(fraction);
    }
    return canonical;
}

// The text of an exact value; a double through its shortest round-trip text.
std::string NumberText(const TVariant& value) {
    // Truth values become digits so that a true value can equal 1 in a numeric column.
    if (value.Kind() == TVarKind::Bool) return value.AsBool() ? "1" : "0";
    return value.AsString();
}

bool NumbersEqual(const TVariant& value, const TField& target) {
    const std::optional<std::string> source = CanonicalDecimal(NumberText(value));
    const std::optional<std::string> stored = CanonicalDecimal(NumberText(target.AsVariant()));
    // Comparing texts keeps digits that a double would lose: 9007199254740993 and 9007199254740992
    // differ here but are the same double.
    if (source && stored) return *source == *stored;
    // Reached when a side is written with an exponent, such as "1e3", or is no number; AsDouble
    // then decides or raises.
    return value.AsDouble() == target.AsFloat();
}

bool SameDay(const TDayTicks& a, const TDayTicks& b) { return a.days == b.days; }

}  // namespace

bool LogValueEquals(const TVariant& value, const TField& target) {
    if (value.IsNull() || target.IsNull()) return value.IsNull() && target.IsNull();
    try {
        switch (target.DataType()) {
            case TFieldType::String:
                if (!target.IsFixedChar()) return value.AsString() == target.AsString();
                return TrimTrailingBlanks(value.AsString()) == TrimTrailingBlanks(target.AsString());
            case TFieldType::Smallint:
            case TFieldType::Integer:
            case TFieldType::Largeint:
            case TFieldType::BCD:
                return NumbersEqual(value, target);
            case TFieldType::Float:
                return value.AsDouble() == target.AsFloat();
            case TFieldType::Date:
                // The time part of both sides is dropped, so a source value of 13:45 on the same
                // day still equals the date.
                return SameDay(DateTimeToDayTicks(value.AsDateTime()), DateTimeToDayTicks(target.AsDateTime()));
            case TFieldType::Time:
                return DateTimeToDayTicks(value.AsDateTime()).ticks == DateTimeToDayTicks(target.AsDateTime()).ticks;
            case TFieldType::DateTime: {
                const TDayTicks a = DateTimeToDayTicks(value.AsDateTime());
                const TDayTicks b = DateTimeToDayTicks(target.AsDateTime());
                return a.days == b.days && a.ticks == b.ticks;
            }
            case TFieldType::Boolean:
                return value.AsBool() == target.AsBoolean();
            default:
                return value.AsString() == target.AsString();
        }
    } catch (const EConvertError&) {
        // Only a failed conversion counts as a difference; other exceptions pass to the caller.
        return false;
    }
}

}  // namespace mirro
