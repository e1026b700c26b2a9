#pragma once
// TIBDataSet2: the data set that targets and synchronization use for table
// rows. It builds its field definitions from the result columns alone (no
// system-table queries while opening):
//   CHAR/VARCHAR string (size = length; CHAR fixed); FLOAT/DOUBLE float;
//   SMALLINT smallint, scaled: BCD (size -scale, precision 4);
//   INTEGER integer, scale -1..-4: BCD (precision 9), smaller: float;
//   BIGINT largeint, scale -1..-4: BCD (precision 18), smaller: float;
//   TIMESTAMP datetime, TIME time, DATE date; BLOB subtype 1 memo, other
//   blobs blob (size 8); BOOLEAN boolean; arrays, other types and DB key
//   columns get no field. Required = NOT NULL.
// The field type is only a label: values of scaled columns stay exact
// (integer and scale) in the record, also in a float field.
// SetFieldValue assigns a value; an empty, non-null text stays an empty text
// in a string field instead of turning into NULL.
#include "base/Variant.h"
#include "db/IBDataSet.h"

namespace mirro {

class TIBDataSet2 : public TIBDataSet {
public:
    using TIBDataSet::TIBDataSet;

    void SetFieldValue(TField& field, const TVariant& value);
    TIBSQL& SelectStatement() { return QSelect(); }

protected:
    void InternalInitFieldDefs() override;
};

}  // namespace mirro
