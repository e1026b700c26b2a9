/*
 * Checks how a comma-separated list of ids is parsed and turned back into text. Empty text gives
 * an empty list, which is written as "*", while a piece that is no integer throws EMirrovanError.
 * A typing mistake therefore cannot pass for an empty list.
 */
#include "host/IdList.h"

#include <gtest/gtest.h>

#include "engine/MirrovanError.h"

namespace mirro {
namespace {

TEST(IdListTest, ParsesCommaSeparatedIntegers) {
    struct Case {
        const char* text;
        std::vector<int> ids;
    } cases[] = {
        {"", {}},
        {"5", {5}},
        {"7,8", {7, 8}},
        {"1, 2 ,3", {1, 2, 3}},
        {"1,", {1}},  // a "," at the very end adds nothing
        {"-1,0x10", {-1, 16}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseIdList(c.text), c.ids) << '"' << c.text << '"';
}

TEST(IdListTest, PieceThatIsNoIntegerIsAnErrorNotAll) {
    // An empty piece is an error at the start and between commas, unlike after a last comma. A
    // lone blank fails too, and 99999999999 does not fit into an int.
    for (const char* text : {"1,x", "x", "1,,2", ",1", " ", "1;2", "1.5", "99999999999"}) {
        try {
            ParseIdList(text);
            ADD_FAILURE() << '"' << text << "\" was accepted";
        } catch (const EMirrovanError& e) {
            EXPECT_EQ(e.Code(), 1) << text;
        }
    }
    try {
        ParseIdList("1,x");
    } catch (const EMirrovanError& e) {
        EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
    }
}

TEST(IdListTest, TextIsTheJoinedIdsOrAStar) {
    EXPECT_EQ(IdListToText({}), "*");
    EXPECT_EQ(IdListToText({5}), "5");
    EXPECT_EQ(IdListToText({7, 8, 9}), "7,8,9");
}

}  // namespace
}  // namespace mirro
