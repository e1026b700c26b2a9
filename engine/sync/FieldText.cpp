/*
 * Writes dates, times and field values as text for SQL statements. The SQL...Text functions decode
 * a TDateTime and leave the padding to DatePart and TimePart. FieldToSQLLiteral answers nulls and
 * blobs at once; other types only choose a text, which is quoted in one place at the end.
 */
#include "engine/sync/FieldText.h"

#include "base/Format.h"
#include "base/NumText.h"
#include "db/IBField.h"
#include "engine/EngineText.h"

namespace mirro {

namespace {

std::string DatePart(const TDateParts& d) { return Format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }

// Padding keeps the widths fixed: 9:05:07 with fraction 30 gives 09:05:07.0030, where an unpadded
// .30 would read as 3000 ten-thousandths.
std::string TimePart(const TTimeParts& t) {
    return Format("{:02}:{:02}:{:02}.{:04}", t.hour, t.minute, t.second, t.fraction);
}

}  // namespace

std::string SQLDateText(TDateTime value) { return DatePart(DecodeDate(value)); }

std::string SQLTimeText(TDateTime value) { return TimePart(DecodeTime(value)); }

std::string SQLTimestampText(TDateTime value) {
    TDateParts d;
    TTimeParts t;
    DecodeDateTime(value, d, t);
    return DatePart(d) + " " + TimePart(t);
}

std::string FieldToSQLLiteral(const TField& field) {
    // Tested before the blob case, so a null blob gives a plain NULL without a comment.
    if (field.IsNull()) return "NULL";
    if (field.IsBlob()) return "NULL /*" + EscapeCommentText(field.AsString()) + "*/";
    std::string text;
    switch (field.DataType()) {
        case TFieldType::Float: {
            TVariant v = field.AsVariant();
            text = v.Kind() == TVarKind::Decimal ? v.AsString() : FloatToStr(v.AsDouble());
            break;
        }
        case TFieldType::Date:
            text = SQLDateText(field.AsDateTime());
            break;
        case TFieldType::Time:
            text = SQLTimeText(field.AsDateTime());
            break;
        case TFieldType::DateTime:
            text = SQLTimestampText(field.AsDateTime());
            break;
        default:
            text = field.AsString();
            break;
    }
    return SQLStringLiteral(text);
}

}  // namespace mirro
