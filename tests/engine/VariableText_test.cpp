// Expansion of "$(name)" references: nesting, the replacement limit, an
// unclosed reference, unknown names, and messages that must not show secrets.
#include "engine/VariableText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/MirrovanError.h"

namespace mirro {
namespace {

// Texts go through ExpandVariableReferences with a callback that supplies the values, mostly
// Lookup over this map, and the result or the error is compared. Values may hold references
// themselves, so a replaced value is scanned again. Two things end an expansion early: the
// replacement limit, after which the rest is copied unchanged, and a name without its closing
// parenthesis, which raises EMirrovanError with code 1.
const std::map<std::string, std::string> kVars = {
    {"DBID", "3"},        {"DIR", "/db"},      {"PATH", "$(DIR)/$(DBID).fdb"},
    {"SELF", "a$(SELF)"}, {"LOOP", "$(LOOP)"}, {"EMPTY", ""},
    {"OPEN", "x$(y"},     {"PAREN", "(p)"},    {"A", "$(B)"},
    {"B", "$(C)"},        {"C", "c"},
};

// An unknown name gives the same empty string as EMPTY, so a reference to either simply vanishes
// from the text.
std::string Lookup(const std::string& name) {
    auto it = kVars.find(name);
    return it == kVars.end() ? std::string() : it->second;
}

TEST(ExpandVariables, Table) {
    struct Case {
        const char* text;
        std::string expected;
    };
    // $(A) takes three replacements, by way of $(B) and $(C), to become c. A bare "$(" at the end
    // of the text is dropped without an error, unlike one that is followed by a name.
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"/db/$(DBID).fdb", "/db/3.fdb"},
        {"$(PATH)", "/db/3.fdb"},
        {"$(A)$(A)", "cc"},
        {"x$(UNKNOWN)y", "xy"},
        {"x$(EMPTY)y", "xy"},
        {"abc$(", "abc"},
        {"$(", ""},
        {"a)b$(PAREN)", "a)b(p)"},
        {"$$(DBID)$", "$3$"},
        {"$()", ""},
        // 51 replacements, then the rest is copied unchanged.
        {"$(SELF)", std::string(51, 'a') + "$(SELF)"},
        {"$(LOOP)!", "$(LOOP)!"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandVariableReferences(c.text, Lookup), c.expected) << c.text;
}

TEST(ExpandVariables, ReplacementLimitCountsEveryReference) {
    // The limit counts replacements over the whole text, not nesting depth: of 60 references side
    // by side, 51 become v and the last 9 stay as they are.
    int calls = 0;
    auto counting = [&](const std::string&) {
        ++calls;
        return std::string("v");
    };
    std::string text;
    for (int i = 0; i < 60; ++i) text += "$(X)";
    std::string result = ExpandVariableReferences(text, counting);
    EXPECT_EQ(calls, kMaxVariableReplacements);
    std::string expected(51, 'v');
    for (int i = 51; i < 60; ++i) expected += "$(X)";
    EXPECT_EQ(result, expected);
}

TEST(ExpandVariables, UnclosedReferenceNamesTextAndRest) {
    try {
        ExpandVariableReferences("abc$(X", Lookup);
        FAIL() << "no error";
    } catch (const EMirrovanError& e) {
        EXPECT_EQ(e.Code(), 1);
        // The message quotes the whole text, then what follows the opening "$(".
        EXPECT_STREQ(e.what(), "Error parsing string \"abc$(X\" near \"X\"");
    }
    // An unclosed reference that comes from a value is found as well.
    EXPECT_THROW(ExpandVariableReferences("$(OPEN)", Lookup), EMirrovanError);
}

TEST(ExpandVariables, SecretPlaceHidesTheText) {
    try {
        // With the third argument given, the message names that place instead of quoting the text
        // or the unclosed name.
        ExpandVariableReferences("pw$(SECRET", Lookup, "the password of database 4");
        FAIL() << "no error";
    } catch (const EMirrovanError& e) {
        std::string message = e.what();
        EXPECT_EQ(e.Code(), 1);
        EXPECT_NE(message.find("the password of database 4"), std::string::npos) << message;
        EXPECT_EQ(message.find("pw"), std::string::npos) << message;
        EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace mirro
