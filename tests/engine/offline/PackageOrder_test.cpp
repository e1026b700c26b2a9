// The order in which a target applies the data packages of a link that it
// received: each after the one it names, whatever their numbers.
#include "engine/offline/PackageOrder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/Format.h"

namespace mirro {
namespace {

TReceivedDataPackage Package(int32_t transferId, int32_t previous, bool linked = true) {
    TReceivedDataPackage p;
    p.TransferId = transferId;
    p.Link = TPackageLink{linked, previous};
    return p;
}

struct OrderCase {
    const char* name;
    std::vector<TReceivedDataPackage> received;  // in TRANSFERID order
    std::set<int32_t> appliedBefore;
    std::string applied;  // the packages applied in this order
    std::string waiting;  // "package<-predecessor" of those left waiting
};

std::string ApplyAll(const OrderCase& c, std::string& waiting) {
    int asked = 0;
    TDataPackageOrder order(c.received, [&](int32_t id) {
        ++asked;
        return c.appliedBefore.count(id) > 0;
    });
    std::string applied;
    while (const auto next = order.Next()) {
        applied += Format("{} ", next->TransferId);
        order.Applied(next->TransferId);
    }
    for (const auto& [package, previous] : order.Waiting()) waiting += Format("{}<-{} ", package, previous);
    // Each predecessor is looked up once.
    EXPECT_LE(asked, static_cast<int>(c.received.size()));
    return applied;
}

TEST(DataPackageOrder, EachPackageAfterTheOneItNames) {
    const OrderCase cases[] = {
        {"a chain with gaps in its numbers", {Package(5, 3), Package(9, 5), Package(14, 9)}, {3}, "5 9 14 ", ""},
        {"the first of its link", {Package(2, 0), Package(4, 2)}, {}, "2 4 ", ""},
        {"an earlier one missing", {Package(9, 5), Package(14, 9)}, {3}, "", "9<-5 14<-9 "},
        {"arrived in another order than their numbers", {Package(5, 9), Package(9, 3)}, {3}, "9 5 ", ""},
        {"packages without a link wait for nothing", {Package(6, 0, false), Package(8, 99, false)}, {}, "6 8 ", ""},
        {"a linked package after an unlinked one", {Package(6, 0, false), Package(8, 6)}, {}, "6 8 ", ""},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string waiting;
        EXPECT_EQ(ApplyAll(c, waiting), c.applied);
        EXPECT_EQ(waiting, c.waiting);
    }
}

TEST(DataPackageOrder, NothingAfterAPackageThatIsNotApplied) {
    // The caller stops at a package that fails: the later ones wait for it.
    TDataPackageOrder order({Package(5, 3), Package(9, 5)}, [](int32_t id) { return id == 3; });
    const auto first = order.Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->TransferId, 5);
    const auto waiting = order.Waiting();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0], (std::pair<int32_t, int32_t>{9, 5}));
}

}  // namespace
}  // namespace mirro
