#include "engine/source/CarriedBlobs.h"

#include <ibase.h>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;

bool Carried(const TIBXSQLVAR& column, bool rawTexts) {
    if (column.SQLType() != SQL_BLOB) return false;
    if (column.SQLSubtype() == 0) return true;
    const int charset = column.SQLScale() & 0xFF;
    return column.SQLSubtype() == 1 && (rawTexts || charset == kCharsetNone || charset == kCharsetOctets);
}

}  // namespace

std::string CarriedBlobColumn(size_t index) { return Format("MIRRO$BLOB{}", index); }

std::string CarriedBlobItems(const TIBSQL& select, size_t first, const std::string& alias) {
    TIBDatabase& database = *select.Database();
    const int dialect = database.SQLDialect();
    // Without a character set of the connection, text blobs are read as
    // they are stored.
    const std::string connectionCharset = UpperCase(database.Params().Value("lc_ctype"));
    const bool rawTexts = connectionCharset.empty() || connectionCharset == "NONE";
    std::string items;
    for (size_t i = first; i < select.FieldCount(); ++i) {
        const TIBXSQLVAR& column = select.Fields(i);
        if (!Carried(column, rawTexts)) continue;
        const std::string name = alias + "." + TMirrovan::QuoteName(dialect, column.Name());
        items += Format(",IIF(OCTET_LENGTH({0})<={1},CAST({0} AS VARCHAR({1}) CHARACTER SET OCTETS),NULL) AS {2}", name,
                        kCarriedBlobBytes, CarriedBlobColumn(i));
    }
    return items;
}

}  // namespace mirro
