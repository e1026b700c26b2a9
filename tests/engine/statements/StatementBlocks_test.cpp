// Statements held and sent many to a request (TStatementBlocks) against the
// live server: every value lands as the statement alone would store it, a
// failing block leaves its entries to be run one by one, and a statement
// whose parameters cannot be declared alike never goes in a block. Blobs go
// inside the blocks' messages as far as they fit, and land as blobs written
// on their own do.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/statements/StatementBlocks.h"
#include "tests/admin/AdminTestUtil.h"
#include "tests/support/TempDatabase.h"

namespace mirro {
namespace {

// A database with the tables HELD and ALONE of the same layout, and a
// connection in the given character set.
struct BlockFixture {
    explicit BlockFixture(int dialect, const std::string& charset, const std::string& layout) : temp(dialect, "UTF8") {
        db = std::make_unique<TIBDatabase>(temp.Name());
        test::SetLogin(*db);
        db->Params().SetValue("lc_ctype", charset);
        db->SetSQLDialect(dialect);
        db->Open();
        for (const char* table : {"HELD", "ALONE"}) test::Exec(*db, Format("CREATE TABLE {} {}", table, layout));
        db->DefaultTransaction().StartTransaction();
    }
    ~BlockFixture() {
        if (db->DefaultTransaction().InTransaction()) db->DefaultTransaction().Rollback();
    }
    // Runs what blocks leaves to the caller one by one; answers how many
    // entries that were.
    static size_t RunAll(TStatementBlocks& blocks) {
        size_t alone = 0;
        for (size_t next = blocks.RunBlocks(); next < blocks.Count(); next = blocks.RunBlocks()) {
            blocks.Restore(next).ExecQuery();
            blocks.Passed(next);
            ++alone;
        }
        return alone;
    }
    std::vector<std::string> Rows(const std::string& table) {
        if (db->DefaultTransaction().InTransaction()) db->DefaultTransaction().Commit();
        auto reader = test::Connect(temp.Name());
        return test::Rows(*reader, Format("SELECT * FROM {} ORDER BY ID", table));
    }

    test::TempDatabase temp;
    std::unique_ptr<TIBDatabase> db;
};

using RowSetter = void (*)(TIBSQL&, int);

struct TypeCase {
    const char* name;
    int dialect;
    const char* charset;
    const char* layout;
    const char* insert;  // with :ID and :V
    RowSetter set;
    size_t alone;  // entries of the 77 that are not sent in a block
};

void SetTexts(TIBSQL& q, int i) {
    // The key as text, as the replicator passes key values.
    q.ParamByName("ID").SetAsString(std::to_string(i));
    if (i % 4 == 3) {
        q.ParamByName("V").SetNull();
        q.ParamByName("C").SetNull();
        q.ParamByName("M").SetNull();
        return;
    }
    q.ParamByName("V").SetAsString(Format("\xC3\xA4\xC3\xB6 {} 'x'", i));
    q.ParamByName("C").SetAsString(i % 2 == 0 ? "ab" : "\xE2\x82\xAC");
    q.ParamByName("M").SetAsString(i % 8 == 1 ? std::string() : std::string(100 + i, 'm'));
}

// Texts given in the character sets their bytes are in (the column's, which
// differs from the connection's), bytes that read as UTF-8 too among them:
// the blocks keep the set of each value.
void SetTextsOfTheirSets(TIBSQL& q, int i) {
    constexpr int kWin1251 = 52, kWin1252 = 53;
    q.ParamByName("ID").SetAsInteger(i);
    q.ParamByName("V").SetAsTextOf(Format("\xC3\xA9 {} \xE9", i), kWin1252);
    q.ParamByName("M").SetAsTextOf(std::string(i % 3 == 0 ? 9000 : 40 + i, '\xD0') + "\x9F", kWin1251);
}

// Blobs that fill more than a block's message: some travel inside it, the
// others are written first.
void SetLargeBlobs(TIBSQL& q, int i) {
    q.ParamByName("ID").SetAsInteger(i);
    q.ParamByName("M").SetAsString(Format("\xE2\x82\xAC{}", i) + std::string(2500 + i, 'm'));
    std::string bytes(4000, '\0');
    for (size_t k = 0; k < bytes.size(); k += 7) bytes[k] = static_cast<char>(k + static_cast<size_t>(i));
    q.ParamByName("BIN").SetAsString(bytes);
}

void SetNumbers(TIBSQL& q, int i) {
    q.ParamByName("ID").SetAsInteger(i);
    q.ParamByName("S").SetAsInteger(-i);
    q.ParamByName("B").SetAsInt64(9007199254740993LL + i);
    q.ParamByName("N").SetAsString(Format("{}.{:02}", i, i % 100));
    q.ParamByName("N4").SetAsString(Format("-{}.{:04}", i, i));
    q.ParamByName("D").SetAsDouble(i / 3.0);
    q.ParamByName("F").SetAsDouble(i / 4.0);
    q.ParamByName("TS").SetAsString(Format("2024-02-29 13:14:{:02}.1234", i % 60));
    q.ParamByName("DT").SetAsString("2024-12-31");
    q.ParamByName("TM").SetAsString("23:59:59.9999");
    q.ParamByName("BO").SetAsBoolean(i % 2 == 0);
    q.ParamByName("BIN").SetAsString(std::string("\x00\xFF", 2) + std::to_string(i));
}

void SetDialectOne(TIBSQL& q, int i) {
    q.ParamByName("ID").SetAsInteger(i);
    q.ParamByName("N").SetAsString(Format("{}.25", i));
    q.ParamByName("T").SetAsString("2024-02-29 10:11:12");
}

TEST(StatementBlocks, ValuesLandAsTheStatementAloneStoresThem) {
    const std::vector<TypeCase> cases = {
        {"texts, UTF8 connection", 3, "UTF8",
         "(ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(40) CHARACTER SET WIN1252, C CHAR(3), "
         "M BLOB SUB_TYPE 1)",
         "INSERT INTO {} (ID, V, C, M) VALUES (:ID, :V, :C, :M)", SetTexts, 1},
        {"texts, connection without character set", 3, "NONE",
         "(ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(40), C CHAR(3) CHARACTER SET OCTETS, M BLOB SUB_TYPE 1)",
         "INSERT INTO {} (ID, V, C, M) VALUES (:ID, :V, :C, :M)", SetTexts, 1},
        {"numbers, dates, booleans, binary", 3, "UTF8",
         "(ID BIGINT NOT NULL PRIMARY KEY, S SMALLINT, B BIGINT, N NUMERIC(9,2), N4 NUMERIC(18,4), "
         "D DOUBLE PRECISION, F FLOAT, TS TIMESTAMP, DT DATE, TM TIME, BO BOOLEAN, BIN BLOB SUB_TYPE 0)",
         "INSERT INTO {} VALUES (:ID, :S, :B, :N, :N4, :D, :F, :TS, :DT, :TM, :BO, :BIN)", SetNumbers, 1},
        {"texts given in their own character sets", 3, "UTF8",
         "(ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(40) CHARACTER SET WIN1252, "
         "M BLOB SUB_TYPE 1 CHARACTER SET WIN1251)",
         "INSERT INTO {} (ID, V, M) VALUES (:ID, :V, :M)", SetTextsOfTheirSets, 1},
        {"blobs past a block's message", 3, "UTF8",
         "(ID INTEGER NOT NULL PRIMARY KEY, M BLOB SUB_TYPE 1 CHARACTER SET UTF8, BIN BLOB SUB_TYPE 0)",
         "INSERT INTO {} VALUES (:ID, :M, :BIN)", SetLargeBlobs, 1},
        // A NUMERIC(15,2) of dialect 1 is a double with a scale: it cannot be
        // declared alike and is never sent in a block.
        {"dialect 1", 1, "UTF8", "(ID INTEGER NOT NULL PRIMARY KEY, N NUMERIC(15,2), T DATE)",
         "INSERT INTO {} VALUES (:ID, :N, :T)", SetDialectOne, 77},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        BlockFixture f(c.dialect, c.charset, c.layout);
        TIBSQL held(f.db.get()), alone(f.db.get());
        held.SetSQL(Format(fmt::runtime(c.insert), "HELD"));
        alone.SetSQL(Format(fmt::runtime(c.insert), "ALONE"));
        held.Prepare();
        // The held statement sends blobs that fit inside its messages, the
        // one alone writes every blob first.
        held.SetInlineBlobs(true);
        TStatementBlocks blocks(*f.db);
        // 64 + 8 + 4 + 1 entries: blocks of each size and one alone.
        for (int i = 1; i <= 77; ++i) {
            c.set(held, i);
            blocks.Add(held);
            c.set(alone, i);
            alone.ExecQuery();
        }
        EXPECT_EQ(BlockFixture::RunAll(blocks), c.alone);
        const std::vector<std::string> expected = f.Rows("ALONE");
        ASSERT_EQ(expected.size(), 77u);
        EXPECT_EQ(f.Rows("HELD"), expected);
    }
}

// Entry 5 of a block of 16 fails: the server undid the block, every entry of
// it is left to the caller, the failing one fails alone, and the entries
// after the block go in blocks again.
TEST(StatementBlocks, AFailingBlockLeavesItsEntriesOneByOne) {
    BlockFixture f(3, "UTF8", "(ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10))");
    test::Exec(*f.db, "INSERT INTO HELD VALUES (5, 'there')");
    TIBSQL held(f.db.get());
    held.SetSQL("INSERT INTO HELD (ID, V) VALUES (:ID, :V)");
    TStatementBlocks blocks(*f.db);
    for (int i = 1; i <= 16; ++i) {
        held.ParamByName("ID").SetAsInteger(i);
        held.ParamByName("V").SetAsString("v" + std::to_string(i));
        blocks.Add(held);
    }
    std::vector<size_t> byThemselves;
    std::vector<size_t> failed;
    for (size_t next = blocks.RunBlocks(); next < blocks.Count(); next = blocks.RunBlocks()) {
        byThemselves.push_back(next);
        try {
            blocks.Restore(next).ExecQuery();
        } catch (const EIBError& e) {
            failed.push_back(next);
            EXPECT_NE(std::string(e.what()).find("PRIMARY or UNIQUE KEY"), std::string::npos) << e.what();
        }
        blocks.Passed(next);
    }
    // The first block holds entries 0..15; it fails as a whole.
    EXPECT_EQ(byThemselves.size(), 16u);
    EXPECT_EQ(failed, std::vector<size_t>{4});
    EXPECT_EQ(f.Rows("HELD").size(), 16u);
    EXPECT_EQ(test::Query(*f.db, "SELECT V FROM HELD WHERE ID=5"), "there");

    // Afterwards: blocks again.
    blocks.Clear();
    for (int i = 17; i <= 20; ++i) {
        held.ParamByName("ID").SetAsInteger(i);
        held.ParamByName("V").SetAsString("v" + std::to_string(i));
        blocks.Add(held);
    }
    f.db->DefaultTransaction().StartTransaction();
    EXPECT_EQ(blocks.RunBlocks(), blocks.Count());
    EXPECT_EQ(f.Rows("HELD").size(), 20u);
}

}  // namespace
}  // namespace mirro
