/*
 * Turns a field's current value into SQL literal text by choosing a text form for its type, then
 * quoting it once at the end; null and blob fields leave earlier with an unquoted NULL.
 */
#include "engine/FieldText.h"

#include "base/DateTime.h"
#include "base/NumText.h"
#include "db/IBField.h"
#include "engine/EngineText.h"

namespace mirro {

std::string FieldToSQLLiteral(const TField& field) {
    if (field.IsNull()) return "NULL";
    if (field.IsBlob()) return "NULL /*" + EscapeCommentText(field.AsString()) + "*/";
    std::string text;
    switch (field.DataType()) {
        case TFieldType::Float: {
            TVariant v = field.AsVariant();
            // A Decimal keeps its exact digits as text; going through a double could round them.
            text = v.Kind() == TVarKind::Decimal ? v.AsString() : FloatToStr(v.AsDouble());
            break;
        }
        case TFieldType::Date:
            text = FormatDateTime("yyyy-mm-dd", field.AsDateTime());
            break;
        case TFieldType::Time:
            text = FormatDateTime("hh-nn-ss.zzz", field.AsDateTime());
            break;
        case TFieldType::DateTime:
            text = FormatDateTime("yyyy-mm-dd hh-nn-ss.zzz", field.AsDateTime());
            break;
        default:
            text = field.AsString();
            break;
    }
    return "'" + EscapeSQLQuotes(text) + "'";
}

}  // namespace mirro
