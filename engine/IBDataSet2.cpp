/*
 * Derives a data set's field definitions from the columns of its prepared select statement and
 * assigns values to fields. Each column is mapped to a type first; columns without a mapping and
 * DB key columns are left out, so field numbers can differ from column numbers and a position list
 * links the two. The select must be prepared before its columns can be read, which is why an
 * unprepared one is sent through Prepare first.
 */
#include "engine/IBDataSet2.h"

#include <ibase.h>

namespace mirro {

namespace {

// Field type, size and precision of a result column; false for a column that
// gets no field.
bool MapColumn(const TIBXSQLVAR& col, TFieldDef& def) {
    const int scale = col.SQLScale();
    switch (col.SQLType()) {
        case SQL_VARYING:
        case SQL_TEXT:
            def.DataType = TFieldType::String;
            def.Size = col.SQLLen();
            def.FixedChar = col.SQLType() == SQL_TEXT;
            return true;
        case SQL_DOUBLE:
        case SQL_FLOAT:
            def.DataType = TFieldType::Float;
            return true;
        case SQL_SHORT:
            if (scale == 0) {
                def.DataType = TFieldType::Smallint;
            } else {
                def.DataType = TFieldType::BCD;
                // The scale counts decimals as a negative number, so a column with scale -2 gets
                // Size 2.
                def.Size = -scale;
                def.Precision = 4;
            }
            return true;
        case SQL_LONG:
        case SQL_INT64:
            if (scale == 0) {
                def.DataType = col.SQLType() == SQL_LONG ? TFieldType::Integer : TFieldType::Largeint;
            } else if (scale >= -4) {
                def.DataType = TFieldType::BCD;
                def.Size = -scale;
                def.Precision = col.SQLType() == SQL_LONG ? 9 : 18;
            } else {
                def.DataType = TFieldType::Float;
            }
            return true;
        case SQL_TIMESTAMP:
            def.DataType = TFieldType::DateTime;
            return true;
        case SQL_TYPE_TIME:
            def.DataType = TFieldType::Time;
            return true;
        case SQL_TYPE_DATE:
            def.DataType = TFieldType::Date;
            return true;
        case SQL_BLOB:
            def.DataType = col.SQLSubtype() == 1 ? TFieldType::Memo : TFieldType::Blob;
            def.Size = 8;
            return true;
        case SQL_BOOLEAN:
            def.DataType = TFieldType::Boolean;
            return true;
        default:
            return false;
    }
}

}  // namespace

void TIBDataSet2::InternalInitFieldDefs() {
    TIBSQL& select = QSelect();
    if (!select.Prepared()) {
        Prepare();  // preparing builds the definitions again
        return;
    }
    std::vector<TFieldDef>& defs = FieldDefList();
    std::vector<int>& positions = MappedFieldPosition();
    defs.clear();
    // The list only grows here, so there is room for a field from each column; entries past the
    // last definition keep their earlier values.
    if (positions.size() < select.FieldCount()) positions.resize(select.FieldCount(), 0);
    for (size_t c = 0; c < select.FieldCount(); ++c) {
        const TIBXSQLVAR& col = select.Fields(c);
        TFieldDef def;
        if (!MapColumn(col, def)) continue;
        if (col.AliasName() == "IBX_INTERNAL_DBKEY" || IsDBKeyColumn(col)) continue;
        def.Name = col.AliasName();
        def.Required = !col.IsNullable();
        def.InternalCalcField = false;
        defs.push_back(def);
        defs.back().FieldNo = static_cast<int>(defs.size());
        // Both numbers count from 1. With columns A, a DB key and B, field B gets FieldNo 2 and
        // positions[1] becomes 3.
        positions[defs.size() - 1] = static_cast<int>(c + 1);
    }
}

void TIBDataSet2::SetFieldValue(TField& field, const TVariant& value) {
    field.SetAsVariant(value);
    // A non-null value that left a string field null was an empty text, so only the null flag is
    // taken back. A null value stays null, and fields without a positive FieldNo are not touched.
    if (field.IsString() && !value.IsNull() && field.IsNull() && field.FieldNo() > 0) field.SetNullFlag(false);
}

}  // namespace mirro
