// The journal of a package apply that a run may leave in the middle: the
// points it notes, what the next apply takes over, and the journals it must
// not trust (cut short, of another package).
#include "engine/offline/ApplyResume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/host/TempDir.h"

namespace mirro {
namespace {

TPackageHeader Header(int32_t transferId, uint32_t crc) {
    TPackageHeader h;
    h.TransferId = transferId;
    h.Crc = crc;
    return h;
}

constexpr int64_t kPackageSize = 5000;

class ApplyResumeTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string journal = ApplyResumePath(dir.File("00001_s_00001_00002_0000000007"));

    // An apply that meets a relation at 64, records at 100 and 150, and
    // answers both before its target commits; then a record at 200 whose item
    // comes after the next commit.
    void FirstRun() {
        TApplyResume resume(journal, Header(7, 0xABCD), kPackageSize);
        ASSERT_FALSE(resume.Load());
        TMemoryStream answer("head");  // what comes before the items
        answer.Seek(0, TSeekOrigin::End);
        resume.ItemsUpTo(answer.Position());
        resume.Relation(64);
        resume.Record(100);
        resume.Record(150);
        answer.WriteString("i1");
        resume.Answered();
        answer.WriteString("i2");
        resume.Answered();
        resume.Committed(190, answer, {2, 2, 0});
        resume.Record(200);
        // Committed while record 200 has no item yet: no point.
        resume.Committed(260, answer, {3, 2, 0});
        answer.WriteString("i3");
        resume.Answered();
        resume.Relation(260);
        resume.Record(300);
        answer.WriteString("i4");
        resume.Answered();
        resume.Committed(350, answer, {4, 4, 0});
    }

    std::string Journal() const {
        std::ifstream in(journal, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(ApplyResumeTest, TheNextApplyGoesOnFromTheLastPoint) {
    FirstRun();
    TApplyResume resume(journal, Header(7, 0xABCD), kPackageSize);
    const std::optional<TApplyResume::TPoint> point = resume.Load();
    ASSERT_TRUE(point);
    EXPECT_EQ(point->PackageOffset, 350);
    EXPECT_EQ(point->RelationOffsets, (std::vector<int64_t>{64, 260}));
    EXPECT_EQ(point->ItemCount, 4);
    EXPECT_EQ(point->Items, "i1i2i3i4");
    EXPECT_EQ(point->Counters, (std::vector<int32_t>{4, 4, 0}));

    // It goes on appending; the package done, the journal goes.
    TMemoryStream answer("head" + point->Items);
    answer.Seek(0, TSeekOrigin::End);
    resume.ItemsUpTo(answer.Position());
    resume.Record(350);
    answer.WriteString("i5");
    resume.Answered();
    resume.Committed(400, answer, {5, 5, 0});
    {
        TApplyResume again(journal, Header(7, 0xABCD), kPackageSize);
        const auto next = again.Load();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->Items, "i1i2i3i4i5");
        EXPECT_EQ(next->ItemCount, 5);
    }
    resume.Drop();
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(ApplyResumeTest, AnEntryCutShortEndsTheJournal) {
    FirstRun();
    const std::string whole = Journal();
    // The last entry cut in its middle (the write that a kill interrupted).
    std::filesystem::resize_file(journal, whole.size() - 5);
    TApplyResume resume(journal, Header(7, 0xABCD), kPackageSize);
    const auto point = resume.Load();
    ASSERT_TRUE(point);
    EXPECT_EQ(point->PackageOffset, 190);
    EXPECT_EQ(point->Items, "i1i2");
    EXPECT_EQ(point->RelationOffsets, std::vector<int64_t>{64});
    // The cut tail is gone, so a new point follows the good one.
    TMemoryStream answer("head" + point->Items);
    answer.Seek(0, TSeekOrigin::End);
    resume.ItemsUpTo(answer.Position());
    resume.Record(200);
    answer.WriteString("i3");
    resume.Answered();
    resume.Committed(260, answer, {3, 3, 0});
    TApplyResume again(journal, Header(7, 0xABCD), kPackageSize);
    const auto next = again.Load();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->PackageOffset, 260);
    EXPECT_EQ(next->Items, "i1i2i3");
}

TEST_F(ApplyResumeTest, AJournalOfAnotherPackageIsNotTrusted) {
    struct Case {
        const char* name;
        int32_t transferId;
        uint32_t crc;
        int64_t size;
    };
    for (const Case& c : {Case{"another number", 8, 0xABCD, kPackageSize},
                          Case{"another content", 7, 0xABCE, kPackageSize}, Case{"another size", 7, 0xABCD, 4999}}) {
        SCOPED_TRACE(c.name);
        FirstRun();
        TApplyResume resume(journal, Header(c.transferId, c.crc), c.size);
        EXPECT_FALSE(resume.Load());
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
    // A flipped byte in the journal's head: not trusted either.
    FirstRun();
    std::string bytes = Journal();
    bytes[6] ^= 1;
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(TApplyResume(journal, Header(7, 0xABCD), kPackageSize).Load());
}

TEST_F(ApplyResumeTest, NoPointOnceAnAcknowledgementWasMet) {
    TApplyResume resume(journal, Header(7, 0xABCD), kPackageSize);
    TMemoryStream answer;
    resume.ItemsUpTo(0);
    resume.Record(100);
    answer.WriteString("i1");
    resume.Answered();
    resume.OtherBlock();
    resume.Committed(190, answer, {1, 1, 0});
    EXPECT_FALSE(std::filesystem::exists(journal));
    // Without a folder no journal is kept.
    TApplyResume none("", Header(7, 0xABCD), kPackageSize);
    none.ItemsUpTo(0);
    none.Record(100);
    none.Answered();
    none.Committed(190, answer, {1, 1, 0});
    EXPECT_FALSE(none.Load());
}

}  // namespace
}  // namespace mirro
