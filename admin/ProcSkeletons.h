#pragma once
// Parameter types of the stored-procedure skeletons that CreateStoredProcedures
// writes for relations with a procedure target.
//
// ProcParamTypeText maps a source column (as RDB$FIELDS describes it: the
// trimmed RDB$TYPES name, byte length, precision, scale, sub type) to the
// type of a procedure parameter:
//   TEXT / VARYING               CHAR(length) / VARCHAR(length), byte lengths
//   SHORT / LONG / INT64         scale 0 and sub type 0: SMALLINT / INTEGER /
//                                BIGINT; otherwise NUMERIC(p,s) (sub type 2:
//                                DECIMAL(p,s)), p from the precision (4, 9 or
//                                18 when the column has none), s = -scale
//   DOUBLE / FLOAT               DOUBLE PRECISION
//   DATE / TIME / TIMESTAMP / BLOB  the type name itself
// Any other type has no parameter form: false, and text gets the type name.
#include <cstdint>
#include <string>

namespace mirro {

struct TSourceColumnType {
    std::string typeName;
    int32_t length = 0;
    int32_t precision = 0;
    int32_t scale = 0;
    int32_t subType = 0;
};

bool ProcParamTypeText(const TSourceColumnType& column, std::string& text);

}  // namespace mirro
