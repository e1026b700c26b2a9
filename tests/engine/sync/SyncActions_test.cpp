// Synchronization actions: parsing, resolving and printing their text form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Mirrovan.h"
#include "engine/sync/SyncActions.h"

using namespace mirro;

namespace {

// Runs action texts through ParseSyncActions and action lists through SyncActionsToText, then
// feeds printed text back to the parser to show that both agree. The parse table pairs a text and
// a resolve flag with the two lists it must give. ExpectActions and ExpectConditions compare these
// lists index by index, so order counts as well as content. Each test builds its own TSyncActions,
// so the tests do not depend on each other.
struct ParseCase {
    const char* name;
    std::string text;
    // With true, the expected WhereSrc and WhereTgt hold the condition's text; with false, its
    // name as written.
    bool resolve;
    std::vector<TSyncAction> actions;
    std::vector<TSyncCondition> conditions;
};

void ExpectActions(const std::vector<TSyncAction>& expected, const std::vector<TSyncAction>& actual,
                   const std::string& label) {
    // A size mismatch must end this helper here, because the loop indexes both lists by the
    // expected size.
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].Action, expected[i].Action) << label << " #" << i;
        EXPECT_EQ(actual[i].WhereSrc, expected[i].WhereSrc) << label << " #" << i;
        EXPECT_EQ(actual[i].WhereTgt, expected[i].WhereTgt) << label << " #" << i;
    }
}

void ExpectConditions(const std::vector<TSyncCondition>& expected, const std::vector<TSyncCondition>& actual,
                      const std::string& label) {
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].Name, expected[i].Name) << label << " #" << i;
        EXPECT_EQ(actual[i].Condition, expected[i].Condition) << label << " #" << i;
    }
}

// Each hex digit that opens a line becomes an action of its own, in the order written: "fA" gives
// 15, then 10, both with that line's conditions. A definition splits at its first equals sign, so
// "s=1=1" defines s as "1=1".
TEST(SyncActions, ParseTable) {
    const std::vector<ParseCase> cases = {
        {"digits share the line's source condition, resolved",
         "13;WHERE:SRC=Active\r\nActive = STATUS='A'",
         true,
         {{1, "STATUS='A'", ""}, {3, "STATUS='A'", ""}},
         {{"Active", "STATUS='A'"}}},
        {"names kept without resolve",
         "13;WHERE:SRC=Active\nActive = STATUS='A'",
         false,
         {{1, "Active", ""}, {3, "Active", ""}},
         {{"Active", "STATUS='A'"}}},
        {"an undefined condition resolves to no condition",
         "2;WHERE:SRC=Missing;WHERE:TGT=Here\nHere=X>1",
         true,
         {{2, "", "X>1"}},
         {{"Here", "X>1"}}},
        {"a name defined twice keeps its first text",
         "1;WHERE:TGT=c\nC = A=1\nc=B=2",
         true,
         {{1, "", "A=1"}},
         {{"C", "A=1"}}},
        {"lower-case digits and parameter names, unknown parameters ignored",
         "  fA;where:tgt=t;OTHER=1;where:src=s  \r\ns=1=1\rt=2=2",
         true,
         {{15, "1=1", "2=2"}, {10, "1=1", "2=2"}},
         {{"s", "1=1"}, {"t", "2=2"}}},
        {"a line without parameters", "5\n4", false, {{5, "", ""}, {4, "", ""}}, {}},
        {"a name of hex letters is a condition, blanks after digits are no action",
         "ADD = Q<>0\n12 ;WHERE:SRC=A\n",
         false,
         {},
         {{"ADD", "Q<>0"}}},
        {"lines that are neither are ignored", "; 1\n=X\nNAME X=1\n\n-1\nZ", false, {}, {}},
        {"an empty condition text", "E=\n1;WHERE:SRC=E", true, {{1, "", ""}}, {{"E", ""}}},
    };
    for (const ParseCase& c : cases) {
        TSyncActions parsed;
        // Leftover entries show that parsing replaces both lists; if it appended, the size checks
        // would fail.
        parsed.Actions.push_back({9, "old", "old"});
        parsed.Conditions.push_back({"old", "old"});
        TMirrovan::ParseSyncActions(c.text, c.resolve, parsed);
        ExpectActions(c.actions, parsed.Actions, c.name);
        ExpectConditions(c.conditions, parsed.Conditions, c.name);
    }
}

// Only neighbours with equal conditions share a line: 1 and 2 print as "12", while the later 3 has
// the same condition but gets its own line, which keeps the order of the actions. No line break
// follows the last line.
TEST(SyncActions, PrintJoinsConsecutiveEqualConditions) {
    TSyncActions actions;
    actions.Actions = {{1, "A", ""}, {2, "A", ""}, {5, "", "B"}, {10, " A ", "B"}, {11, "A", "B"}, {3, "A", ""}};
    actions.Conditions = {{"A", "X=1"}, {"B", "Y='b'"}};
    std::string text;
    TMirrovan::SyncActionsToText(actions, text);
    // " A " is not exactly "A": a line of its own, printed trimmed.
    EXPECT_EQ(text,
              "12;WHERE:SRC=A\r\n5;WHERE:TGT=B\r\nA;WHERE:SRC=A;WHERE:TGT=B\r\nB;WHERE:SRC=A;WHERE:TGT=B\r\n"
              "3;WHERE:SRC=A\r\nA=X=1\r\nB=Y='b'");

    TSyncActions onlyConditions;
    onlyConditions.Conditions = {{"C", "1=1"}};
    TMirrovan::SyncActionsToText(onlyConditions, text);
    EXPECT_EQ(text, "C=1=1");
    TMirrovan::SyncActionsToText(TSyncActions{}, text);
    EXPECT_EQ(text, "");
}

TEST(SyncActions, RoundTrip) {
    TSyncActions actions;
    // 1 and 15 print together as "1F" and must come apart again; NoSuch has no definition and must
    // survive as a bare name.
    actions.Actions = {{0, "", ""},       {1, "Src", ""}, {15, "Src", ""},  {6, "", "Tgt"},
                       {9, "Src", "Tgt"}, {4, "", ""},    {8, "NoSuch", ""}};
    actions.Conditions = {{"Src", "STATUS='A' AND ID>5"}, {"Tgt", "NOTE IS NULL"}, {"Unused_1", "1=0"}};
    std::string text;
    TMirrovan::SyncActionsToText(actions, text);
    TSyncActions back;
    // Resolving here would put condition texts in place of the names, and the lists would no
    // longer match.
    TMirrovan::ParseSyncActions(text, false, back);
    ExpectActions(actions.Actions, back.Actions, "round trip");
    ExpectConditions(actions.Conditions, back.Conditions, "round trip");
    std::string again;
    TMirrovan::SyncActionsToText(back, again);
    EXPECT_EQ(again, text);
}

TEST(SyncActions, FindAndCut) {
    TSyncActions actions;
    actions.Conditions = {{"First", "1"}, {"second", "2"}};
    // The result is an index into Conditions, found without regard to case, or -1.
    EXPECT_EQ(FindSyncCondition("FIRST", actions), 0);
    EXPECT_EQ(FindSyncCondition("Second", actions), 1);
    EXPECT_EQ(FindSyncCondition("third", actions), -1);

    std::string text = "  Name_1 = rest ", ident;
    CutSyncIdent(text, ident);
    EXPECT_EQ(ident, "Name_1");
    // The blanks before the identifier are dropped, the one after it stays with the rest.
    EXPECT_EQ(text, " = rest");
    // ident still holds "Name_1" here, so the empty result shows that it is cleared when no
    // identifier leads the text.
    text = "=x";
    CutSyncIdent(text, ident);
    EXPECT_EQ(ident, "");
    EXPECT_EQ(text, "=x");
}

}  // namespace
