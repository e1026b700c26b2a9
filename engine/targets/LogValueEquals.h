#pragma once
// LogValueEquals: whether a source value (a logged old or new value, or the
// source row's current value) equals the value of a target column, compared
// by the target column's type rather than by texts of different forms:
//   - both null are equal; one null is not;
//   - CHAR columns ignore the trailing blanks of their padding on both sides,
//     VARCHAR texts compare exactly;
//   - integer and NUMERIC/DECIMAL columns compare the exact decimal values
//     ("12.3400" equals 12.34; an integer equals its decimal form);
//   - floating-point columns compare the doubles;
//   - DATE compares the day, TIME the time of day, TIMESTAMP both, to the
//     1/10000 s (a DATE logged as a timestamp at midnight equals the date);
//   - BOOLEAN compares truth values ("TRUE", "true", 1);
//   - blobs and memos compare their bytes.
// A source value that cannot be read as the column's type is not equal.
#include "base/Variant.h"

namespace mirro {

class TField;

bool LogValueEquals(const TVariant& value, const TField& target);

}  // namespace mirro
