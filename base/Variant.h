#pragma once
// TVariant: a dynamically typed value as the database layer and the engine pass
// it around (a column value, a query result, a parameter). Kinds:
//   Null, Bool, Int (64-bit), Double, Decimal (exact integer with a decimal
//   scale, for NUMERIC/DECIMAL), String (bytes, no character set implied),
//   DateTime (TDateTime, with a sub-kind telling date, time or timestamp),
//   Array (a list of variants, as a multi-column query result).
// Conversions between kinds are locale-free ("." is the decimal separator) and
// raise EConvertError when they cannot be made.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/DateTime.h"

namespace mirro {

// value * 10^-scale, scale >= 0. 123.45 is {12345, 2}.
struct TDecimal {
    int64_t value = 0;
    int scale = 0;
    friend bool operator==(const TDecimal&, const TDecimal&) = default;
};
std::string DecimalToString(const TDecimal& d);                // "-0.05", "12", "1.50"
TDecimal StringToDecimal(const std::string& text, int scale);  // rounds half away from zero; EConvertError

enum class TVarKind { Null, Bool, Int, Double, Decimal, String, DateTime, Array };
enum class TDateKind { Date, Time, TimeStamp };

class TVariant {
public:
    TVariant() = default;  // Null
    static TVariant Null() { return {}; }
    static TVariant FromBool(bool v);
    static TVariant FromInt(int64_t v);
    static TVariant FromDouble(double v);
    static TVariant FromDecimal(TDecimal v);
    static TVariant FromString(std::string v);
    static TVariant FromDateTime(TDateTime v, TDateKind kind = TDateKind::TimeStamp);
    static TVariant FromArray(std::vector<TVariant> items);

    TVarKind Kind() const;
    bool IsNull() const { return Kind() == TVarKind::Null; }
    TDateKind DateKind() const { return dateKind_; }

    // Conversions; Null converts to false / 0 / "" / 0.0.
    bool AsBool() const;
    int64_t AsInt64() const;  // Double and Decimal round half away from zero
    double AsDouble() const;
    TDecimal AsDecimal(int scale) const;
    std::string AsString() const;  // Decimal keeps its scale; Double shortest round-trip text; DateTime as
                                   // FormatDateTime "yyyy-mm-dd hh:nn:ss.zzz"-like
    TDateTime AsDateTime() const;

    const std::vector<TVariant>& Items() const;  // Array only; EConvertError otherwise
    size_t Count() const;                        // Array: item count; Null: 0; else 1

    friend bool operator==(const TVariant& a, const TVariant& b);

private:
    struct DateValue {
        TDateTime value = 0;
        friend bool operator==(const DateValue&, const DateValue&) = default;
    };
    std::variant<std::monostate, bool, int64_t, double, TDecimal, std::string, DateValue, std::vector<TVariant>> v_;
    TDateKind dateKind_ = TDateKind::TimeStamp;
};

}  // namespace mirro
