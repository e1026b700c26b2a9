#pragma once
// The tables the benchmarks replicate, and the two ways they change them:
//   ITEMS   three narrow columns (ID INTEGER key, NAME VARCHAR(40),
//           AMOUNT NUMERIC(9,2));
//   ORDERS  a table like real ones: ID INTEGER key, CUSTOMER VARCHAR(100),
//           TOTAL NUMERIC(18,4), PLACED TIMESTAMP, NOTE a text blob of 20-200
//           bytes, DIGEST a binary blob of 16-64 bytes, QUANTITY INTEGER.
// Every column but the key and the last is a logged value (FIELDTYPE 2); the
// last is read from the source row (FIELDTYPE 3). Row i's values are a fixed
// function of i (the digest's bytes excepted): the client loop and the
// server's own statement write rows of the same sizes.
#include <string>
#include <vector>

#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBXSQLVar.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro::bench {

enum class Operation { Insert, Update, Delete };
inline constexpr Operation kOperations[] = {Operation::Insert, Operation::Update, Operation::Delete};
const char* OperationName(Operation op);

// One column: its type, its configuration FIELDTYPE, its value in the client
// loop (row id, insert or update) and the server's expression of the same
// value (idExpression: the row's key in the statement, e.g. ":I" or "ID").
struct BenchColumn {
    std::string name, type;
    int fieldType = 3;
    void (*setValue)(TIBXSQLVAR& param, Operation op, int id) = nullptr;
    std::string (*expression)(Operation op, const std::string& idExpression) = nullptr;
};

class BenchTable {
public:
    BenchTable(std::string name, std::vector<BenchColumn> columns);

    const std::string& Name() const { return name_; }
    // "(ID INTEGER NOT NULL PRIMARY KEY, ...)" for CREATE TABLE.
    std::string Layout() const;
    std::vector<test::RunField> Fields() const;

    // count rows of table from id first on: inserted, updated or deleted one
    // by one with one prepared statement in one transaction, committed at the
    // end; blobs are blob parameters.
    void PreparedLoop(TIBDatabase& db, const std::string& table, Operation op, int first, int count) const;
    // The prepared statement of the loop, and its parameters set for row id.
    std::string LoopStatement(const std::string& table, Operation op) const;
    void SetLoopValues(TIBSQL& statement, Operation op, int id) const;
    // The same changes as one statement, committed: count rows from first on
    // inserted, or every row of the table updated or deleted.
    void OneStatement(TIBDatabase& db, const std::string& table, Operation op, int first, int count) const;

private:
    std::string name_;
    std::vector<BenchColumn> columns_;  // the first is the INTEGER key ID
};

const BenchTable& ItemsTable();
const BenchTable& OrdersTable();
// The table of that name (ITEMS or ORDERS, any case); std::invalid_argument
// for another.
const BenchTable& TableNamed(const std::string& name);
// The tables of a list of names separated by commas.
std::vector<const BenchTable*> TablesNamed(const std::string& names);

}  // namespace mirro::bench
