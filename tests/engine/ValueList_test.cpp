// The cache list: keys in upper case, found by bisection, one entry per key.
#include <gtest/gtest.h>

#include "engine/ValueList.h"

using namespace mirro;

namespace {

// The tests put pairs through PutValue and read them back by key, by index and as whole
// "key=value" entries. With SetSorted(true) the lookup must stay exact although the keys are
// prefixes of one another; without it a key is still matched regardless of case. In both modes a
// put of new text on a known key replaces its entry instead of adding one.
TEST(ValueList, SortedKeysThatPrefixEachOther) {
    TValueList cache;
    cache.SetSorted(true);
    // Inserted in an order that puts each key's neighbours on both sides.
    const char* keys[] = {"RD_1_1_5_FIELDID_10",  "RD_1_1_5_FIELDID_1", "RD_1_1_5_FIELDID_1_", "RD_1_1_5_FIELDID",
                          "RD_1_1_5_FIELDID_100", "RD_1_1_5_FIELDID_0", "RD_1_1_5_FIELDID_2"};
    for (const char* k : keys) cache.PutValue(k, std::string("v:") + k);
    for (const char* k : keys) {
        int i = cache.IndexOfKey(k);
        ASSERT_GE(i, 0) << k;
        EXPECT_EQ(cache.Names(i), k);
        EXPECT_EQ(cache.GetValue(k), std::string("v:") + k);
    }
    EXPECT_EQ(cache.IndexOfKey("rd_1_1_5_fieldid_10"), cache.IndexOfKey("RD_1_1_5_FIELDID_10"));
    EXPECT_EQ(cache.IndexOfKey("RD_1_1_5_FIELDID_3"), -1);
    // GetValue gives an empty string for an absent key, so only the -1 of IndexOfKey tells it from
    // a stored empty value.
    EXPECT_EQ(cache.GetValue("RD_1_1_5_FIELDID_3"), "");
}

TEST(ValueList, PutReplacesAndStoresUpperCase) {
    TValueList cache;
    cache.SetSorted(true);
    cache.PutValue("abc", "1");
    cache.PutValue("ABC", "2=two");
    cache.PutValue("Abc", "");
    // Three spellings share one entry, and the empty value put last keeps it in the sorted list.
    ASSERT_EQ(cache.Count(), 1);
    EXPECT_EQ(cache[0], "ABC=");
    cache.PutValue("abc", "x=y");
    EXPECT_EQ(cache.GetValue("aBc"), "x=y");  // text after the first "="
    EXPECT_EQ(cache.Count(), 1);
}

TEST(ValueList, UnsortedUsesNameSearch) {
    TValueList list;
    list.PutValue("Name", "1");
    list.PutValue("other", "2");
    EXPECT_EQ(list.IndexOfKey("NAME"), 0);
    list.PutValue("NAME", "3");
    EXPECT_EQ(list[0], "NAME=3");
    // In the unsorted list an empty value removes the entry: two entries become one, and "other"
    // stays.
    list.PutValue("name", "");
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetValue("OTHER"), "2");
}

}  // namespace
