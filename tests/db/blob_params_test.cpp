// Blob parameters arrive as a blob written on its own makes them arrive,
// whichever way their content travels: as text inside the statement's
// message (InlineBlobs: small contents of binary blobs and of text blobs
// whose described character set takes the bytes) or written first (large
// contents, other character sets, malformed UTF-8, contents past the
// message's room). Under a connection without a character set every content
// arrives byte for byte; under a UTF8 one, text blobs of other character
// sets are converted from UTF8 (or refused) in both ways alike. A content
// given in the character set its bytes are in (SetAsTextOf) arrives
// converted from that set under either connection, both ways alike, also
// when its bytes would read as UTF-8 too. Each value is read back as its
// bytes and measured by the server.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "db/IBError.h"
#include "tests/db/DbTestUtil.h"

namespace mirro {
namespace {

struct BlobCase {
    const char* name;
    const char* column;  // the column the value goes into
    std::string value;
    bool null = false;
    // The character set id the value's bytes are given in (SetAsTextOf),
    // and the bytes the column then holds; -1: given as SetAsString.
    int charset = -1;
    std::string stored = std::string();
};

constexpr int kUtf8 = 4, kIso8859_1 = 21, kWin1252 = 53;

std::string AllBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

const std::vector<BlobCase>& Cases() {
    static const std::vector<BlobCase> cases = {
        {"binary with every byte", "BIN", AllBytes()},
        {"binary empty", "BIN", ""},
        {"binary null", "BIN", "", true},
        {"binary past the inline size", "BIN", std::string(9000, '\x01') + std::string(1, '\0')},
        {"text NONE with every byte", "TNONE", AllBytes()},
        {"text NONE empty", "TNONE", ""},
        {"text NONE null", "TNONE", "", true},
        {"text OCTETS with a zero byte", "TOCT", std::string("a\0b", 3)},
        {"text UTF8 well-formed", "TUTF8", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80 " + std::string(1, '\0')},
        {"text UTF8 empty", "TUTF8", ""},
        {"text UTF8 malformed", "TUTF8", "a\xC3(b\xED\xA0\x80\xFF"},
        {"text UTF8 long", "TUTF8", std::string(20000, 'x')},
        {"text WIN1252 with undefined bytes", "TWIN", "\x80\x81\x8D\x8F\x90\x9D\xE9" + std::string(1, '\0')},
        {"text ISO8859_1", "TISO", "caf\xE9"},
        {"text WIN1252 given as UTF-8", "TWIN", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"text WIN1252 given in its set", "TWIN", "caf\xE9 \x80", false, kWin1252, "caf\xE9 \x80"},
        {"text WIN1252 that reads as UTF-8, given in its set", "TWIN", "\xC3\xA9", false, kWin1252, "\xC3\xA9"},
        {"text ISO8859_1 past the inline size, given in its set", "TISO", std::string(9000, '\xE9'), false, kIso8859_1,
         std::string(9000, '\xE9')},
        {"text UTF8 given in its set into WIN1252", "TWIN", "caf\xC3\xA9 \xE2\x82\xAC", false, kUtf8, "caf\xE9 \x80"},
        {"text WIN1252 given in its set into UTF8", "TUTF8", "caf\xE9 \x80", false, kWin1252,
         "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    return cases;
}

class BlobParams : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        test::Exec(*test::Connect(temp.Name()),
                   "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, BIN BLOB SUB_TYPE 0, "
                   "TNONE BLOB SUB_TYPE 1 CHARACTER SET NONE, TOCT BLOB SUB_TYPE 1 CHARACTER SET OCTETS, "
                   "TUTF8 BLOB SUB_TYPE 1 CHARACTER SET UTF8, TWIN BLOB SUB_TYPE 1 CHARACTER SET WIN1252, "
                   "TISO BLOB SUB_TYPE 1 CHARACTER SET ISO8859_1)");
        db = std::make_unique<TIBDatabase>(temp.Name());
        test::SetLogin(*db);
        if (*GetParam() != '\0') db->Params().SetValue("lc_ctype", GetParam());
        db->Open();
        tr = std::make_unique<TIBTransaction>(db.get());
        tr->StartTransaction();
    }

    // The stored value: its bytes (as OCTETS, which no connection converts),
    // and the server's byte count; "<null>" for NULL.
    std::pair<std::string, std::string> Stored(int id, const std::string& column) {
        TIBSQL q(db.get(), tr.get());
        q.SetSQL("SELECT CAST(" + column + " AS VARCHAR(32765) CHARACTER SET OCTETS), OCTET_LENGTH(" + column +
                 ") FROM T WHERE ID=" + std::to_string(id));
        q.ExecQuery();
        if (q.Eof()) return {"<none>", ""};
        if (q.Fields(0).IsNull()) return {"<null>", q.Fields(1).IsNull() ? "" : "length"};
        return {q.Fields(0).AsString(), q.Fields(1).AsString()};
    }

    test::TempDatabase temp;
    std::unique_ptr<TIBDatabase> db;
    std::unique_ptr<TIBTransaction> tr;
};

TEST_P(BlobParams, EveryContentArrivesAsAWrittenBlobDoes) {
    const bool raw = *GetParam() == '\0';
    int id = 0;
    for (const BlobCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The stored value (or the refusal) with the blob written first,
        // then with the content inside the message.
        std::vector<std::pair<std::string, std::string>> outcomes;
        for (bool inlineBlobs : {false, true}) {
            ++id;
            TIBSQL ins(db.get(), tr.get());
            ins.SetInlineBlobs(inlineBlobs);
            ins.SetSQL(std::string("INSERT INTO T (ID, ") + c.column + ") VALUES (:ID, :V)");
            ins.ParamByName("ID").SetAsInteger(id);
            if (c.null)
                ins.ParamByName("V").SetNull();
            else if (c.charset >= 0)
                ins.ParamByName("V").SetAsTextOf(c.value, c.charset);
            else
                ins.ParamByName("V").SetAsString(c.value);
            try {
                ins.ExecQuery();
                outcomes.push_back(Stored(id, c.column));
            } catch (const EIBError& e) {
                outcomes.push_back({"<refused>", ""});
            }
        }
        EXPECT_EQ(outcomes[1], outcomes[0]);
        const std::string column = c.column;
        if (c.null) {
            EXPECT_EQ(outcomes[1].first, "<null>");
        } else if (c.charset >= 0) {
            EXPECT_EQ(outcomes[1], std::make_pair(c.stored, std::to_string(c.stored.size())));
        } else if (std::string(c.name) == "text UTF8 malformed") {
            EXPECT_EQ(outcomes[1].first, "<refused>");
        } else if (raw || column == "BIN" || column == "TOCT") {
            EXPECT_EQ(outcomes[1], std::make_pair(c.value, std::to_string(c.value.size())));
        }
    }
}

// A statement whose blobs together pass the message's room: those that fit
// travel inline, the rest are written; all arrive, and so they do when the
// statement runs again with the same values.
TEST_P(BlobParams, ManyBlobsPastTheMessageRoom) {
    std::string columns = "ID", values = ":ID";
    for (int k = 0; k < 12; ++k) {
        test::Exec(*db, "ALTER TABLE T ADD B" + std::to_string(k) + " BLOB SUB_TYPE 0");
        columns += ",B" + std::to_string(k);
        values += ",:B" + std::to_string(k);
    }
    tr->Commit();
    tr->StartTransaction();
    TIBSQL ins(db.get(), tr.get());
    ins.SetInlineBlobs(true);
    ins.SetSQL("INSERT INTO T (" + columns + ") VALUES (" + values + ")");
    auto value = [](int k) { return std::string(8000, static_cast<char>('a' + k)); };
    for (int k = 0; k < 12; ++k) ins.ParamByName("B" + std::to_string(k)).SetAsString(value(k));
    for (int id = 1; id <= 2; ++id) {
        ins.ParamByName("ID").SetAsInteger(id);
        ASSERT_NO_THROW(ins.ExecQuery());
    }
    for (int id = 1; id <= 2; ++id)
        for (int k = 0; k < 12; ++k) EXPECT_EQ(Stored(id, "B" + std::to_string(k)).first, value(k)) << id << " " << k;
}

INSTANTIATE_TEST_SUITE_P(Connections, BlobParams, ::testing::Values("", "UTF8"),
                         [](const auto& info) { return *info.param == '\0' ? std::string("NONE") : info.param; });

}  // namespace
}  // namespace mirro
