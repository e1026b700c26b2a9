// A data package built from the live log carries, for every record, the
// values its log row holds (logged values of several types, to and from
// NULL, old and new) and the current row of its key when the source has
// one: records of three relations in turn, keyed by an integer and by a
// text, records without logged values between records with them; texts of
// every length, also past what the build's cursor of logged values carries
// itself, with characters outside ASCII.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "db/IBDatabase.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/package/PackageValues.h"
#include "engine/package/PackageXml.h"
#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;

// "<letter>:<value>" of each value of a list, ',' between them.
std::string ValueList(TStream& package, bool utf8) {
    std::string text;
    const uint16_t count = ReadValueListCount(package);
    for (uint16_t i = 0; i < count; ++i) {
        const TPackageValue value = ReadPackageValue(package, utf8);
        if (!text.empty()) text += ',';
        text += std::string(1, value.Letter);
        if (!value.IsAbsent() && !value.IsNull()) text += ":" + XmlValueText(value);
    }
    return text;
}

// The values of each record of a package by SEQID: "<type> N[...] O[...]"
// with logged values, then " R[...]" with a current row.
std::map<int32_t, std::string> LoggedValues(TStream& package) {
    package.SetPosition(0);
    ReadPackageHeader(package);
    std::map<int32_t, std::string> records;
    for (int kind = PeekBlockKind(package); kind == kBlockRelation || kind == kBlockRecord;
         kind = PeekBlockKind(package)) {
        if (kind == kBlockRelation) {
            ReadRelationBlock(package);
            continue;
        }
        const TRecordBlock block = ReadRecordBlock(package);
        std::string text(1, block.ReplType);
        if (block.HasFieldData()) {
            text += " N[" + ValueList(package, block.Utf8()) + "]";
            text += " O[" + ValueList(package, block.Utf8()) + "]";
        }
        if (block.HasRowData()) text += " R[" + ValueList(package, block.Utf8()) + "]";
        records[block.SeqId] = text;
    }
    return records;
}

TEST(PackageBuild, RecordsCarryTheValuesTheirLogRowsHold) {
    OfflineFixture o([](test::ReplRunFixture& fx) {
        fx.AddTable(2, "KINDS",
                    "CREATE TABLE KINDS (K INTEGER NOT NULL PRIMARY KEY, S VARCHAR(20), I INTEGER, "
                    "D DOUBLE PRECISION, T TIMESTAMP, M BLOB SUB_TYPE TEXT)",
                    {{"K", 1}, {"S", 2}, {"I", 2}, {"D", 2}, {"T", 2}, {"M", 2}});
        fx.AddTable(3, "NAMES", "CREATE TABLE NAMES (N VARCHAR(10) NOT NULL PRIMARY KEY, V INTEGER)",
                    {{"N", 1}, {"V", 3}});
    });
    {
        auto user = o.fx.User();
        Exec(*user, "INSERT INTO KINDS VALUES (1, 'one', 7, 2.5, '2024-02-29 13:14:15', 'memo one')");
        Exec(*user, "INSERT INTO ITEMS VALUES (1, 'item', 1.50)");
        Exec(*user, "INSERT INTO KINDS VALUES (2, NULL, NULL, NULL, NULL, NULL)");
        Exec(*user, "UPDATE KINDS SET S='uno', I=NULL, M='memo 1' WHERE K=1");
        Exec(*user, "UPDATE ITEMS SET AMOUNT=2.75 WHERE ID=1");
        Exec(*user, "UPDATE KINDS SET S='two', I=-3, D=-0.125, T='2000-01-01 00:00:00' WHERE K=2");
        Exec(*user, "DELETE FROM KINDS WHERE K=1");
        Exec(*user, "DELETE FROM ITEMS WHERE ID=1");
        Exec(*user, "INSERT INTO NAMES VALUES ('n1', 10)");
        Exec(*user, "INSERT INTO ITEMS VALUES (2, 'kept', 3.00)");
        Exec(*user, "INSERT INTO NAMES VALUES ('n2', 20)");
        Exec(*user, "UPDATE NAMES SET V=11 WHERE N='n1'");
        Exec(*user, "DELETE FROM NAMES WHERE N='n2'");
    }
    TIBDatabase db;
    std::string prefix;
    o.fx.Replicator().ConnectReplDatabase(db, 1, 0, 1, false, prefix);
    TMemoryStream package;
    ASSERT_NE(o.fx.Replicator().BuildSourcePackage(db, prefix, 1, 1, 1, 2, package, true, {}), 0);

    // In SEQID order; an absent value is ' ', NULL 'N'. A deleted row has
    // no current row.
    const std::vector<std::string> expected = {
        "I N[C:one,I:7,F:2.5,S:2024-02-29T13:14:15,M:memo one] O[ , , , , ]",
        "I N[C:item] O[ ]",
        "I N[N,N,N,N,N] O[ , , , , ] R[I:2,C:two,I:-3,F:-0.125,S:2000-01-01T00:00:00,N]",
        "U N[C:uno,N,F:2.5,S:2024-02-29T13:14:15,M:memo 1] O[C:one,I:7, , ,M:memo one]",
        "U N[C:item] O[ ]",
        "U N[C:two,I:-3,F:-0.125,S:2000-01-01T00:00:00,N] O[N,N,N,N, ] R[I:2,C:two,I:-3,F:-0.125,"
        "S:2000-01-01T00:00:00,N]",
        "D N[ , , , , ] O[C:uno,N,F:2.5,S:2024-02-29T13:14:15,M:memo 1]",
        "D N[ ] O[C:item]",
        "I R[C:n1,I:11]",
        "I N[C:kept] O[ ] R[I:2,C:kept,H:3.00]",
        "I",
        "U R[C:n1,I:11]",
        "D",
    };
    std::vector<std::string> records;
    for (const auto& [seqId, text] : LoggedValues(package)) records.push_back(text);
    EXPECT_EQ(records, expected);
}

// Texts of the lengths around the longest one the cursor of logged values
// carries (1023 characters and the closing zero byte), longer ones read by
// the record itself, and the records after them.
TEST(PackageBuild, TextsOfEveryLengthTravelWhole) {
    OfflineFixture o([](test::ReplRunFixture& fx) {
        fx.AddTable(2, "TEXTS", "CREATE TABLE TEXTS (K INTEGER NOT NULL PRIMARY KEY, S VARCHAR(3000))",
                    {{"K", 1}, {"S", 2}});
    });
    // 'x' repeated, with a two-byte character first where asked.
    auto text = [](size_t bytes, bool wide) {
        return wide ? "\xC3\xA9" + std::string(bytes - 2, 'x') : std::string(bytes, 'x');
    };
    const std::vector<std::string> texts = {"a",
                                            "",
                                            "\xC3\xA9\xE2\x82\xAC",
                                            text(1022, false),
                                            text(1023, false),
                                            text(1024, false),
                                            text(1023, true),
                                            text(1024, true),
                                            text(2999, true),
                                            "z"};
    {
        auto user = o.fx.User();
        for (size_t i = 0; i < texts.size(); ++i)
            Exec(*user, Format("INSERT INTO TEXTS VALUES ({}, '{}')", i, texts[i]));
        // A long text replaced by a short one and the other way round.
        Exec(*user, "UPDATE TEXTS SET S='short' WHERE K=8");
        Exec(*user, Format("UPDATE TEXTS SET S='{}' WHERE K=0", text(1500, false)));
    }
    TIBDatabase db;
    std::string prefix;
    o.fx.Replicator().ConnectReplDatabase(db, 1, 0, 1, false, prefix);
    TMemoryStream package;
    ASSERT_NE(o.fx.Replicator().BuildSourcePackage(db, prefix, 1, 1, 1, 2, package, true, {}), 0);

    // The current rows are those after both updates.
    std::vector<std::string> now = texts;
    now[8] = "short";
    now[0] = text(1500, false);
    auto row = [&](size_t k) { return Format("R[I:{},C:{}]", k, now[k]); };
    std::vector<std::string> expected;
    for (size_t k = 0; k < texts.size(); ++k) expected.push_back("I N[C:" + texts[k] + "] O[ ] " + row(k));
    expected.push_back("U N[C:short] O[C:" + texts[8] + "] " + row(8));
    expected.push_back("U N[C:" + now[0] + "] O[C:a] " + row(0));
    std::vector<std::string> records;
    for (const auto& [seqId, values] : LoggedValues(package)) records.push_back(values);
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i], expected[i]) << "record " << i;
}

}  // namespace
}  // namespace mirro
