#pragma once
// FieldToSQLLiteral: a data-set field's current value as an SQL literal, for
// logged synchronization statements and sync scripts.
//   null                   NULL
//   blob or memo           NULL /*<text, EscapeCommentText>*/
//   float                  '<number with "." as decimal separator>' (scaled
//                          NUMERIC/DECIMAL values exactly, doubles in their
//                          shortest round-trip form)
//   date / time / datetime 'yyyy-mm-dd' / 'hh:nn:ss.ffff' / 'yyyy-mm-dd hh:nn:ss.ffff'
//                          (SQLDateText, SQLTimeText, SQLTimestampText)
//   anything else          '<the field's text>'
// Single quotes inside are doubled; a text with line breaks, other control
// bytes or "*/" is written in the pieces of SQLStringLiteral (EngineText.h).
#include <string>

#include "base/DateTime.h"

namespace mirro {

class TField;

std::string FieldToSQLLiteral(const TField& field);

// Date and time texts (without quotes) that Firebird reads back as the same
// DATE, TIME or TIMESTAMP: the time to 1/10000 s, the resolution of its TIME
// and TIMESTAMP ("ffff" are the ten-thousandths).
std::string SQLDateText(TDateTime value);       // yyyy-mm-dd
std::string SQLTimeText(TDateTime value);       // hh:nn:ss.ffff
std::string SQLTimestampText(TDateTime value);  // yyyy-mm-dd hh:nn:ss.ffff

}  // namespace mirro
