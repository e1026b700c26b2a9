#pragma once
// Small helpers of the offline operations' SQL: table names of a replicated
// database, stamps between columns and package bytes, a statement on the
// connection's default transaction.
#include <cstdint>
#include <memory>
#include <string>

#include "base/DateTime.h"
#include "engine/package/PackageStamp.h"

namespace mirro {

class TIBDatabase;
class TIBSQL;
class TIBXSQLVAR;

// QuoteName(database's dialect, prefix + word).
std::string ReplTableName(TIBDatabase& database, const std::string& prefix, const std::string& word);
// A column's value as package stamp: nine zero bytes for NULL.
TBcdStamp ColumnStamp(const TIBXSQLVAR& column);
// A package stamp as SQL literal: NULL for a stamp that decodes to day 0.
std::string StampToSQL(const TBcdStamp& stamp);
// An integer column, 0 for NULL.
int32_t ColumnInt(const TIBXSQLVAR& column);
// A statement with ParamCheck off on the database's default transaction.
std::unique_ptr<TIBSQL> DefaultStatement(TIBDatabase& database, const std::string& sql);

}  // namespace mirro
