/*
 * Describes the benchmark tables as lists of columns, where each column carries its SQL type, a
 * function that binds a row's value to a statement parameter and a function that gives the SQL
 * expression for it. The same table can therefore be changed from the client, row by row through
 * one prepared statement, or on the server by a single statement. Values depend on the row's id
 * and the operation, so an update writes something other than the insert did. The first column is
 * taken to be the key throughout. The two tables are built on first use and looked up by name.
 */
#include "bench/BenchTables.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "base/DateTime.h"
#include "base/Format.h"
#include "base/StrUtils.h"
#include "base/Variant.h"
#include "db/IBTransaction.h"
#include "tests/support/DbSession.h"

namespace mirro::bench {

const char* OperationName(Operation op) {
    return op == Operation::Insert ? "insert" : op == Operation::Update ? "update" : "delete";
}

namespace {

// length bytes of every value, a fixed function of seed.
std::string Bytes(uint32_t seed, size_t length) {
    std::string bytes(length, '\0');
    for (char& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a sequence repeat quickly; the lowest
        // one merely alternates. The unsigned arithmetic wraps by definition.
        b = static_cast<char>(seed >> 24);
    }
    return bytes;
}

bool Updated(Operation op) { return op == Operation::Update; }

// The key ignores the operation, so an update or delete binds the same id that the insert wrote.
// It has to stay the first column of each table.
BenchColumn KeyColumn() {
    return {"ID", "INTEGER NOT NULL PRIMARY KEY", 1, [](TIBXSQLVAR& p, Operation, int id) { p.SetAsInteger(id); },
            [](Operation, const std::string& id) { return id; }};
}

// The client's update values are computed from the id and stay the same when repeated, while the
// server's AMOUNT + 1 builds on the stored value and grows with each update.
BenchTable MakeItems() {
    return BenchTable(
        "ITEMS",
        {KeyColumn(),
         {"NAME", "VARCHAR(40)", 2,
          [](TIBXSQLVAR& p, Operation op, int id) {
              p.SetAsString((Updated(op) ? "upd " : "name ") + std::to_string(id));
          },
          [](Operation op, const std::string& id) { return (Updated(op) ? "'upd ' || " : "'name ' || ") + id; }},
         {"AMOUNT", "NUMERIC(9,2)", 3,
          [](TIBXSQLVAR& p, Operation op, int id) { p.SetAsDouble(id / 100.0 + (Updated(op) ? 1 : 0)); },
          [](Operation op, const std::string& id) { return Updated(op) ? "AMOUNT + 1" : id + " / 100.0"; }}});
}

// A length that varies from row to row over base .. base + modulus - 1:
// base + (id * factor) mod modulus, in the loop and on the server alike.
struct LengthRule {
    int base, factor, modulus;
    // The id is reduced before the multiplication to keep the product small, and Sql nests its
    // MODs in the same order. With base 20, factor 7 and modulus 81, id 100 gives 19, then 133 mod
    // 81 = 52, so a length of 72. A negative id could fall below the base.
    size_t Of(int id) const { return static_cast<size_t>(base + id % modulus * factor % modulus); }
    std::string Sql(const std::string& id) const {
        return Format("{} + MOD(MOD({}, {}) * {}, {})", base, id, modulus, factor, modulus);
    }
};

// The texts and blobs of ORDERS: an inserted and an updated row differ in
// content and length.
struct TextRule {
    const char* prefix;
    const char* pad;
    LengthRule length;
    std::string Of(int id) const {
        std::string text = prefix + std::to_string(id) + " ";
        const size_t size = length.Of(id);
        while (text.size() < size) text += pad;  // the server's RPAD: cut or filled to size
        // Cuts what the last pad added beyond size, or the text itself if it was too long already:
        // the updated customer of id 162 has 21 characters for a length of 20 and loses its final
        // space.
        text.resize(size);
        return text;
    }
    std::string Sql(const std::string& id) const {
        // Prefix and pad are placed between single quotes as they are, so neither may contain an
        // apostrophe.
        return Format("RPAD('{}' || {} || ' ', {}, '{}')", prefix, id, length.Sql(id), pad);
    }
};

// Lengths run from 20 to 100, which just fits CUSTOMER's VARCHAR(100). The different factors move
// the length on update: id 1 goes from 27 to 31.
const TextRule& Customer(Operation op) {
    static const TextRule inserted{"customer ", "abcdefghij", {20, 7, 81}};
    static const TextRule updated{"changed customer ", "klmnopqrst", {20, 11, 81}};
    return Updated(op) ? updated : inserted;
}
const TextRule& Note(Operation op) {
    static const TextRule inserted{"note ", "the quick brown fox jumps over the lazy dog ", {20, 37, 181}};
    static const TextRule updated{"changed note ", "pack my box with five dozen liquor jugs ", {20, 53, 181}};
    return Updated(op) ? updated : inserted;
}
// The longest digest is 16 + 48 = 64 bytes, exactly what the four 16-byte UUIDs in the server's
// expression supply; a larger base or modulus would need more of them.
LengthRule DigestLength(Operation op) { return {16, Updated(op) ? 17 : 13, 49}; }

BenchTable MakeOrders() {
    return BenchTable(
        "ORDERS",
        {KeyColumn(),
         {"CUSTOMER", "VARCHAR(100)", 2,
          [](TIBXSQLVAR& p, Operation op, int id) { p.SetAsString(Customer(op).Of(id)); },
          [](Operation op, const std::string& id) { return Customer(op).Sql(id); }},
         {"TOTAL", "NUMERIC(18,4)", 2,
          [](TIBXSQLVAR& p, Operation op, int id) {
              // An unscaled integer with four decimals: id 2 gives 24690, which is 2.4690, and
              // 3.4690 after the update. Widening id first matters, since a 32-bit product would
              // overflow from id 173956 on.
              p.SetAsDecimal({int64_t{id} * 12345 + (Updated(op) ? 10000 : 0), 4});
          },
          [](Operation op, const std::string& id) { return Updated(op) ? "TOTAL + 1" : id + " * 1.2345"; }},
         {"PLACED", "TIMESTAMP", 2,
          [](TIBXSQLVAR& p, Operation op, int id) {
              // The id counts seconds from the start of 2024, split into whole days and a time of
              // day: 90061 becomes 2 January, 01:01:01. An update moves it one day on, as the
              // server's DATEADD does.
              p.SetAsDateTime(EncodeDate(2024, 1, 1) + (Updated(op) ? 1 : 0) + id / 86400 +
                              EncodeTime(id % 86400 / 3600, id % 3600 / 60, id % 60));
          },
          [](Operation op, const std::string& id) {
              return Updated(op) ? std::string("DATEADD(1 DAY TO PLACED)")
                                 : "DATEADD(" + id + " SECOND TO TIMESTAMP '2024-01-01 00:00:00')";
          }},
         {"NOTE", "BLOB SUB_TYPE TEXT", 2, [](TIBXSQLVAR& p, Operation op, int id) { p.SetAsString(Note(op).Of(id)); },
          [](Operation op, const std::string& id) { return Note(op).Sql(id); }},
         {"DIGEST", "BLOB SUB_TYPE BINARY", 2,
          [](TIBXSQLVAR& p, Operation op, int id) {
              p.SetAsString(
                  Bytes(static_cast<uint32_t>(id) * 2654435761u + (Updated(op) ? 1 : 0), DigestLength(op).Of(id)));
          },
          [](Operation op, const std::string& id) {
              // The server's digests match the client's in length only: GEN_UUID yields new bytes
              // for each row, whereas Bytes repeats the same ones for the same id.
              return "LEFT(GEN_UUID() || GEN_UUID() || GEN_UUID() || GEN_UUID(), " + DigestLength(op).Sql(id) + ")";
          }},
         {"QUANTITY", "INTEGER", 3,
          [](TIBXSQLVAR& p, Operation op, int id) { p.SetAsInteger(id % 1000 + (Updated(op) ? 1 : 0)); },
          [](Operation op, const std::string& id) {
              return Updated(op) ? std::string("QUANTITY + 1") : "MOD(" + id + ", 1000)";
          }}});
}

}  // namespace

// The list must not be empty, because the statement builders take its first entry as the key.
BenchTable::BenchTable(std::string name, std::vector<BenchColumn> columns)
    : name_(std::move(name)), columns_(std::move(columns)) {}

std::string BenchTable::Layout() const {
    std::string layout;
    for (const BenchColumn& c : columns_) layout += (layout.empty() ? "(" : ", ") + c.name + " " + c.type;
    return layout + ")";
}

std::vector<test::RunField> BenchTable::Fields() const {
    std::vector<test::RunField> fields;
    for (const BenchColumn& c : columns_) fields.push_back({c.name, c.fieldType});
    return fields;
}

// Parameters carry the names of their columns, which is how SetLoopValues finds them. For ITEMS an
// update reads UPDATE ITEMS SET NAME = :NAME, AMOUNT = :AMOUNT WHERE ID = :ID; the key is left out
// of the SET list.
std::string BenchTable::LoopStatement(const std::string& table, Operation op) const {
    const std::string key = columns_.front().name;
    if (op == Operation::Delete) return "DELETE FROM " + table + " WHERE " + key + " = :" + key;
    std::string names, markers, assignments;
    for (const BenchColumn& c : columns_) {
        names += (names.empty() ? "" : ", ") + c.name;
        markers += (markers.empty() ? ":" : ", :") + c.name;
        if (&c != &columns_.front()) assignments += (assignments.empty() ? "" : ", ") + c.name + " = :" + c.name;
    }
    if (op == Operation::Insert) return "INSERT INTO " + table + " (" + names + ") VALUES (" + markers + ")";
    return "UPDATE " + table + " SET " + assignments + " WHERE " + key + " = :" + key;
}

void BenchTable::SetLoopValues(TIBSQL& statement, Operation op, int id) const {
    for (const BenchColumn& c : columns_) {
        c.setValue(statement.ParamByName(c.name), op, id);
        // A delete statement has the key as its only parameter, so binding stops after the first
        // column.
        if (op == Operation::Delete) break;
    }
}

// All rows go through one prepared statement in one transaction, committed only after the last
// row. The ids run from first to first + count - 1.
void BenchTable::PreparedLoop(TIBDatabase& db, const std::string& table, Operation op, int first, int count) const {
    TIBTransaction tr(&db);
    tr.StartTransaction();
    TIBSQL q(&db, &tr);
    q.SetSQL(LoopStatement(table, op));
    q.Prepare();
    for (int id = first; id < first + count; ++id) {
        SetLoopValues(q, op, id);
        q.ExecQuery();
    }
    tr.Commit();
}

// Only an insert uses first and count; update and delete have no WHERE clause and touch the whole
// table.
void BenchTable::OneStatement(TIBDatabase& db, const std::string& table, Operation op, int first, int count) const {
    if (op == Operation::Delete) {
        test::Exec(db, "DELETE FROM " + table);
        return;
    }
    std::string names, values, assignments;
    for (const BenchColumn& c : columns_) {
        names += (names.empty() ? "" : ", ") + c.name;
        values += (values.empty() ? "" : ", ") + c.expression(op, ":I");
        if (&c != &columns_.front())
            assignments += (assignments.empty() ? "" : ", ") + c.name + " = " + c.expression(op, columns_.front().name);
    }
    if (op == Operation::Insert)
        test::Exec(db, Format("EXECUTE BLOCK AS DECLARE I INTEGER = {}; BEGIN WHILE (I < {}) DO BEGIN "
                              "INSERT INTO {} ({}) VALUES ({}); I = I + 1; END END",
                              first, first + count, table, names, values));
    else
        test::Exec(db, "UPDATE " + table + " SET " + assignments);
}

// The static table is built once and lives until the program ends, so the pointers TablesNamed
// hands out stay valid.
const BenchTable& ItemsTable() {
    static const BenchTable table = MakeItems();
    return table;
}

const BenchTable& OrdersTable() {
    static const BenchTable table = MakeOrders();
    return table;
}

const BenchTable& TableNamed(const std::string& name) {
    for (const BenchTable* table : {&ItemsTable(), &OrdersTable()})
        if (table->Name() == UpperCase(name)) return *table;
    throw std::invalid_argument("no benchmark table " + name + " (ITEMS or ORDERS)");
}

std::vector<const BenchTable*> TablesNamed(const std::string& names) {
    std::vector<const BenchTable*> tables;
    size_t start = 0;
    while (start <= names.size()) {
        // Without a further comma, find returns npos and min turns that into the end of the
        // string. For "items,orders" the parts are 0 to 5 and 6 to 12, then start is 13 and the
        // loop ends. Empty parts are skipped, repeated names are kept and blanks are not trimmed,
        // so " orders" is an unknown table.
        const size_t end = std::min(names.find(',', start), names.size());
        if (end > start) tables.push_back(&TableNamed(names.substr(start, end - start)));
        start = end + 1;
    }
    if (tables.empty()) throw std::invalid_argument("no benchmark table in \"" + names + "\"");
    return tables;
}

}  // namespace mirro::bench
