#pragma once
// FieldToSQLLiteral: a data-set field's current value as an SQL literal, for
// logged synchronization statements and sync scripts.
//   null                   NULL
//   blob or memo           NULL /*<text, EscapeCommentText>*/
//   float                  '<number with "." as decimal separator>' (scaled
//                          NUMERIC/DECIMAL values exactly, doubles in their
//                          shortest round-trip form)
//   date / time / datetime 'yyyy-mm-dd' / 'hh-nn-ss.zzz' / 'yyyy-mm-dd hh-nn-ss.zzz'
//   anything else          '<the field's text>'
// Single quotes inside are doubled.
#include <string>

namespace mirro {

class TField;

std::string FieldToSQLLiteral(const TField& field);

}  // namespace mirro
