#pragma once
// Parameter and field routines that the targets and the package apply use to
// move key texts and logged values into statements, procedures and data sets.
// Names are matched exactly as written.
#include <cstdint>
#include <string>

namespace mirro {

class TIBSQL;
class TIBStoredProc;
class TIBDataSet;
class TField;
class TReplLogField;

// Every parameter of that name: NULL for an empty text; KeyTextToDateTime of
// the text for a timestamp, time or date parameter; else the text.
void SetSQLParamText(TIBSQL& statement, const std::string& name, const std::string& text);
// Every parameter of that name compared as a quoted key literal would be:
// KeyTextToDateTime of a non-empty text for a timestamp, time or date
// parameter, else the text (an empty text stays an empty text).
void SetSQLParamKeyText(TIBSQL& statement, const std::string& name, const std::string& text);
// Every procedure input of that name: KeyTextToDateTime of the text for a
// date, time or timestamp parameter, else the text (an empty text stays an
// empty text).
void SetProcParamText(TIBStoredProc& proc, const std::string& name, const std::string& text);
// The parameter of that name: the field's text when the field is not null and
// the parameter or the field is a blob or memo (its bytes with their
// character set when it has them, TReplLogField::GetTextBytes); otherwise the
// field's variant value (null stays null).
void SetSQLParamFromField(const TReplLogField& field, TIBSQL& statement, const std::string& name);
// The data-set field of that name: NULL for an empty text, KeyTextToDateTime
// of the text for a date, time or date-time field, else the text.
void SetFieldText(TIBDataSet& dataSet, const std::string& name, const std::string& text);
// Both null, or neither null and their texts equal.
bool LogFieldEquals(const TReplLogField& field, const TField& targetField);

// The field type code (ReplLogField.h) of a data-set field's type.
uint8_t DataSetFieldCode(const TField& field);

}  // namespace mirro
