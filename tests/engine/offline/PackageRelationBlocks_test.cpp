// A data package that maps a relation again between its records: the
// records after the second relation block are read by the second mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;

// The package file with `second` written before its last record (the CRC
// made anew).
void MapAgainBeforeLastRecord(const std::filesystem::path& file, const TRelationBlock& second) {
    TMemoryStream in(OfflineFixture::ReadFile(file));
    TPackageHeader header = ReadPackageHeader(in);
    std::vector<std::string> blocks;
    int64_t lastRecord = -1;
    for (int kind = PeekBlockKind(in); kind >= 0; kind = PeekBlockKind(in)) {
        const int64_t start = in.Position();
        if (kind == kBlockRelation) {
            ReadRelationBlock(in);
        } else {
            ASSERT_EQ(kind, kBlockRecord);
            SkipRecordValues(in, ReadRecordBlock(in));
            lastRecord = static_cast<int64_t>(blocks.size());
        }
        blocks.push_back(
            in.DataString().substr(static_cast<size_t>(start), static_cast<size_t>(in.Position() - start)));
    }
    ASSERT_GE(lastRecord, 1);
    TMemoryStream out;
    StorePackageHeader(out, header);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (static_cast<int64_t>(i) == lastRecord) WriteRelationBlock(out, second);
        out.WriteBuffer(blocks[i].data(), blocks[i].size());
    }
    FinishPackage(out, 0, header);
    OfflineFixture::WriteFile(file, out.DataString());
}

TEST(PackageRelationBlocks, RecordsAfterASecondRelationBlockFollowIt) {
    struct Case {
        const char* name;
        TRelationBlock second;
        std::vector<std::string> targetItems;
        const char* logged;  // a line of the second mapping or of the record after it
    };
    const Case cases[] = {
        // AMOUNT is no longer in the package: the last record lacks it.
        {"fewer fields",
         {1, "ITEMS", {{1, "ID"}, {2, "NAME"}}},
         {"1|one|1.00"},
         "Field \"AMOUNT\" not found in source relation \"ITEMS\""},
        // Another relation name feeds no field: the relation counts as not
        // defined for the records after it.
        {"other name",
         {1, "OTHER", {{1, "ID"}, {2, "NAME"}, {3, "AMOUNT"}}},
         {"1|one|1.00"},
         "Relation 1 not defined in database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineFixture o;
        Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'one', 1)");
        Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (2, 'two', 2)");
        o.SourceRun();
        const std::string name = o.fx.Replicator().GetPackageName(1, 'S', 1, 1, 2, 1);
        MapAgainBeforeLastRecord(o.shared / OfflineFixture::MediumFile(name), c.second);
        o.TargetRun();
        EXPECT_EQ(o.TargetItems(), c.targetItems);
        EXPECT_EQ(o.Logged(c.logged), 1);
    }
}

}  // namespace
}  // namespace mirro
