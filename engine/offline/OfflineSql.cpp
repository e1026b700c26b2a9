/*
 * Converts between column values, package stamps and SQL text for the offline steps, and prepares
 * their statements. NULL columns become zero values, so callers need no test of their own.
 */
#include "engine/offline/OfflineSql.h"

#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBXSQLVar.h"
#include "engine/EngineText.h"
#include "engine/Mirrovan.h"

namespace mirro {

std::string ReplTableName(TIBDatabase& database, const std::string& prefix, const std::string& word) {
    return TMirrovan::QuoteName(database.SQLDialect(), prefix + word);
}

TBcdStamp ColumnStamp(const TIBXSQLVAR& column) {
    if (column.IsNull()) return TBcdStamp{};
    return EncodeBcdStamp(column.AsDateTime());
}

std::string StampToSQL(const TBcdStamp& stamp) { return DateTimeToSQL(DecodeBcdStamp(stamp)); }

int32_t ColumnInt(const TIBXSQLVAR& column) { return column.IsNull() ? 0 : column.AsInteger(); }

std::unique_ptr<TIBSQL> DefaultStatement(TIBDatabase& database, const std::string& sql) {
    auto statement = std::make_unique<TIBSQL>(&database, &database.DefaultTransaction());
    // Set before the text is assigned, so that a colon inside the SQL is not parsed as a
    // parameter.
    statement->SetParamCheck(false);
    statement->SetSQL(sql);
    return statement;
}

}  // namespace mirro
