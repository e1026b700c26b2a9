/*
 * Has the server uppercase a bound text through a one-row query, with a byte test that spares
 * callers the round trip.
 */
#include "manager/ServerUpper.h"

#include "db/IBSQL.h"

namespace mirro::man {

std::string ServerUpperCase(TIBDatabase& database, TIBTransaction* transaction, const std::string& quotedTable,
                            const std::string& quotedColumn, const std::string& text) {
    TIBSQL q(&database, transaction);
    // Identifiers cannot be bound, so they are joined in already quoted; the CAST gives UPPER the
    // column's character set.
    q.SetSQL("SELECT UPPER(CAST(? AS TYPE OF COLUMN " + quotedTable + "." + quotedColumn + ")) FROM RDB$DATABASE");
    q.Prepare();
    q.Params(0).SetAsString(text);
    q.ExecQuery();
    const std::string upper = q.Fields(0).AsString();
    q.Close();
    return upper;
}

bool IsAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace mirro::man
