/*
 * Converts key texts and logged values to the type of the parameter or field that receives them.
 * Each setter looks its destination up by name, then picks a date, text or null form from the
 * destination's own type. The text setters differ mainly in what an empty text becomes, so they
 * are not interchangeable.
 */
#include "engine/records/ReplParams.h"

#include <ibase.h>

#include "db/IBDataSet.h"
#include "db/IBField.h"
#include "db/IBSQL.h"
#include "db/IBStoredProc.h"
#include "engine/EngineText.h"
#include "engine/records/ReplLogField.h"

namespace mirro {

namespace {

// The comparison is exact. Firebird marks a nullable column in the lowest bit of the raw type
// code, so SQLType() has to give the code without that bit.
bool IsDateParam(const TIBXSQLVAR& param) {
    const int type = param.SQLType();
    return type == SQL_TIMESTAMP || type == SQL_TYPE_TIME || type == SQL_TYPE_DATE;
}

bool IsDateField(const TField& field) {
    const TFieldType type = field.DataType();
    return type == TFieldType::Date || type == TFieldType::Time || type == TFieldType::DateTime;
}

}  // namespace

void SetSQLParamText(TIBSQL& statement, const std::string& name, const std::string& text) {
    TIBXSQLVAR& param = statement.ParamByName(name);
    // Testing for empty first keeps an empty text away from the date conversion.
    if (text.empty())
        param.SetNull();
    else if (IsDateParam(param))
        param.SetAsDateTime(KeyTextToDateTime(text));
    else
        param.SetAsString(text);
}

// An empty text is not turned into NULL here, because in SQL an equality with NULL is never true
// and the condition would match no row.
void SetSQLParamKeyText(TIBSQL& statement, const std::string& name, const std::string& text) {
    TIBXSQLVAR& param = statement.ParamByName(name);
    if (!text.empty() && IsDateParam(param))
        param.SetAsDateTime(KeyTextToDateTime(text));
    else
        param.SetAsString(text);
}

void SetProcParamText(TIBStoredProc& proc, const std::string& name, const std::string& text) {
    TIBXSQLVAR& param = proc.ParamByName(name);
    if (IsDateParam(param))
        param.SetAsDateTime(KeyTextToDateTime(text));
    else
        param.SetAsString(text);
}

void SetSQLParamFromField(const TReplLogField& field, TIBSQL& statement, const std::string& name) {
    TIBXSQLVAR& param = statement.ParamByName(name);
    // Null is tested first, so a null blob also goes through the variant and GetTextBytes is asked
    // only about real values.
    if (field.GetIsNull() || !(param.IsBlob() || field.IsBlob())) {
        param.SetAsVariant(field.GetAsVariant());
        return;
    }
    std::string bytes;
    int charset = 0;
    // When this answers false, bytes and charset are left unused and the field's ordinary text is
    // sent.
    if (field.GetTextBytes(bytes, charset))
        param.SetAsTextOf(bytes, charset);
    else
        param.SetAsString(field.GetAsString());
}

void SetFieldText(TIBDataSet& dataSet, const std::string& name, const std::string& text) {
    TField& field = dataSet.FieldByName(name);
    if (text.empty())
        field.Clear();
    else if (IsDateField(field))
        field.SetAsDateTime(KeyTextToDateTime(text));
    else
        field.SetAsString(text);
}

bool LogFieldEquals(const TReplLogField& field, const TField& targetField) {
    const bool null1 = field.GetIsNull();
    const bool null2 = targetField.IsNull();
    // Null against an empty text is a difference; only null against null is equal.
    if (null1 || null2) return null1 && null2;
    // Values are compared as text, so "1.0" and "1.00" would count as different.
    return field.GetAsString() == targetField.AsString();
}

// Blob and memo keep separate codes, 15 and 16, and a type not listed gives 0. The numbers must
// stay in step with the codes in ReplLogField.h.
uint8_t DataSetFieldCode(const TField& field) {
    switch (field.DataType()) {
        case TFieldType::String:
            return 1;
        case TFieldType::Smallint:
            return 2;
        case TFieldType::Integer:
            return 3;
        case TFieldType::Float:
            return 6;
        case TFieldType::BCD:
            return 8;
        case TFieldType::Date:
            return 9;
        case TFieldType::Time:
            return 10;
        case TFieldType::DateTime:
            return 11;
        case TFieldType::Blob:
            return 15;
        case TFieldType::Memo:
            return 16;
        case TFieldType::Largeint:
            return 25;
        default:
            return 0;
    }
}

}  // namespace mirro
