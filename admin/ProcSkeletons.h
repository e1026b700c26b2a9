#pragma once
// Parameter types of the stored-procedure skeletons that CreateStoredProcedures
// writes for relations with a procedure target.
//
// ProcParamTypeText maps a source column (as RDB$FIELDS describes it: the
// trimmed RDB$TYPES name, byte length, precision, scale, sub type) to the
// type of a procedure parameter:
//   TEXT / VARYING               CHAR(n) / VARCHAR(n), n the column's length in
//                                characters (its byte length when unknown)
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
    int32_t charLength = 0;  // RDB$CHARACTER_LENGTH of a text column, 0 when unknown
};

bool ProcParamTypeText(const TSourceColumnType& column, std::string& text);

// Whether a plain identifier is a reserved word of the server's SQL (any
// case), which can stand as a name only in double quotes.
bool IsReservedWord(const std::string& name);

// A parameter name as the skeleton's header writes it: a plain identifier
// that is no reserved word as it stands; a reserved word in double quotes,
// upper-cased as the server would store it unquoted; any other name quoted
// for the dialect. Dialect 1 cannot write a reserved word: EMirrovanError
// code 1.
std::string ProcParamName(int dialect, const std::string& name);

}  // namespace mirro
