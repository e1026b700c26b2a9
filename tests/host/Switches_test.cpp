/*
 * Checks how switches are found on a command line, how their names are matched and how the value
 * behind a name is returned. The tests up to the last two build a TCommandLine of their own; those
 * two go through the process-wide one, which SetProgramArguments or TakeProgramArguments fills and
 * the free functions read. A lookup leaves its position in SwitchIndex, counted from 1, and a miss
 * leaves it one past the last parameter. A scan with sfContinue goes on from that position, so it
 * needs the index set to 0 first.
 */
#include "host/Switches.h"

#include <gtest/gtest.h>

namespace mirro {
namespace {

struct FindCase {
    std::vector<std::string> params;
    // An empty name asks for the first parameter that is not a switch.
    std::string name;
    int flags;
    bool found;
    int index;  // SwitchIndex afterwards
};

// The parameter only has to begin with the name, so "I" also hits "/IC:0" while "I:" does not; a
// switch with a value is therefore looked up with its colon. The reverse does not hold: "/S" is
// too short to match "SILENT".
TEST(SwitchesTest, FindSwitchMatchesNamesAsPrefixes) {
    const FindCase cases[] = {
        {{"-i:x.conf"}, "I:", 0, true, 1},
        {{"/I:x.conf"}, "I:", 0, true, 1},
        {{"-i:x.conf"}, "I:", sfCaseSensitive, false, 2},
        {{"-i:x.conf", "/I:x.conf"}, "I:", sfCaseSensitive, true, 2},
        {{"/i:x.conf"}, "i:", 0, true, 1},  // the name is upper-cased too
        {{"/HELP"}, "H", 0, true, 1},
        {{"/SILENT"}, "SIL", 0, true, 1},
        {{"/IC:0"}, "I", 0, true, 1},
        {{"/IC:0"}, "I:", 0, false, 2},
        {{"/S"}, "SILENT", 0, false, 2},
        {{"I:x.conf"}, "I:", 0, false, 2},  // no switch character
        {{"/S:1", "ONL", "/G:2"}, "", 0, true, 2},
        {{"/S:1"}, "", 0, false, 2},
        {{"/S:1", "-x", "first", "second"}, "", 0, true, 3},
        {{}, "I:", 0, false, 1},
        {{}, "", 0, false, 1},
        {{"", "/I:a"}, "I:", 0, true, 2},  // an empty parameter is no switch
        {{"/I:a", ""}, "", 0, true, 2},    // but a plain one
        {{"/", "-"}, "", 0, false, 3},     // a bare "/" or "-" is a switch
        {{"/"}, "I:", 0, false, 2},
        // An absolute path is no switch: a "/" before the first ":" makes it plain.
        {{"/tmp/p.mvg"}, "", 0, true, 1},
        {{"/data/script.sql"}, "", 0, true, 1},
        {{"/a/b:c"}, "", 0, true, 1},
        {{"/I:/etc/mirro.conf", "/tmp/p.mvg"}, "", 0, true, 2},
        {{"/H", "/SILENT", "/S:1,2", "/I:/etc/mirro.conf"}, "", 0, false, 5},
        {{"/tmp/p.mvg"}, "T", 0, false, 2},
        {{"/a/b:c"}, "A", 0, false, 2},
        {{"/tmp/p.mvg", "/T:1"}, "T", 0, true, 2},
        {{"-/tmp/x"}, "", 0, false, 2},  // "-" switches are unchanged
        {{"-a/b:c"}, "A", 0, true, 1},
    };
    for (const FindCase& c : cases) {
        TCommandLine commandLine(c.params);
        EXPECT_EQ(commandLine.FindSwitch(c.name, c.flags), c.found) << "name " << c.name << " flags " << c.flags;
        EXPECT_EQ(commandLine.SwitchIndex(), c.index) << "name " << c.name << " flags " << c.flags;
    }
}

TEST(SwitchesTest, GetSwitchValueStripsTheNameAndCasesTheValue) {
    struct Case {
        std::vector<std::string> params;
        std::string name;
        // If both case flags are given, upper case wins, and sfAsWritten overrides them both.
        int flags;
        // The value is whatever follows the matched name, so "SIL" leaves "ENT" of "/SILENT". With
        // an empty name nothing is cut off, and an absolute path keeps its leading "/".
        std::string expected;
    } cases[] = {
        {{"/I:/tmp/a.conf"}, "I:", 0, "/tmp/a.conf"},
        {{"-i:Mixed"}, "I:", 0, "Mixed"},
        {{"/I:Mixed"}, "I:", sfUpperCase, "MIXED"},
        {{"/I:Mixed"}, "I:", sfLowerCase, "mixed"},
        {{"/I:Mixed"}, "I:", sfUpperCase | sfLowerCase, "MIXED"},
        {{"/I:Mixed"}, "I:", sfAsWritten | sfUpperCase | sfLowerCase, "Mixed"},
        {{"/SILENT"}, "SIL", 0, "ENT"},
        {{"/TRACESQL"}, "TRACESQL", 0, ""},
        {{"/S:1", "onl"}, "", sfUpperCase, "ONL"},
        {{"/S:1", "-x", "Word"}, "", 0, "Word"},
        {{"/E:A=1=2"}, "E:", 0, "A=1=2"},
        {{"/I:/etc/mirro.conf", "/tmp/P.mvg"}, "", 0, "/tmp/P.mvg"},
        {{"/tmp/a.sql", "/I:/etc/mirro.conf"}, "I:", 0, "/etc/mirro.conf"},
    };
    for (const Case& c : cases) {
        TCommandLine commandLine(c.params);
        // The preset text shows that a hit without a value, as with "/TRACESQL", really writes an
        // empty string.
        std::string value = "unchanged";
        EXPECT_TRUE(commandLine.GetSwitchValue(c.name, c.flags, value)) << c.params[0];
        EXPECT_EQ(value, c.expected) << c.params[0];
    }
}

TEST(SwitchesTest, MissLeavesTheValueUnchanged) {
    TCommandLine commandLine({"/S:1", "/G:2"});
    std::string value = "before";
    EXPECT_FALSE(commandLine.GetSwitchValue("T:", 0, value));
    EXPECT_EQ(value, "before");
    EXPECT_EQ(commandLine.SwitchIndex(), 3);
}

TEST(SwitchesTest, ScanWithContinueReadsEveryOccurrence) {
    TCommandLine commandLine({"/E:A=1", "/S:1", "-e:B=2", "plain"});
    // Index 0 makes the scan begin at the first parameter. Each hit then leaves its own position
    // behind and the next call starts one after it: 1, then 3, then 5 as the end of four
    // parameters.
    commandLine.SetSwitchIndex(0);
    std::string value;
    ASSERT_TRUE(commandLine.GetSwitchValue("E:", sfContinue | sfAsWritten, value));
    EXPECT_EQ(value, "A=1");
    EXPECT_EQ(commandLine.SwitchIndex(), 1);
    ASSERT_TRUE(commandLine.GetSwitchValue("E:", sfContinue | sfAsWritten, value));
    EXPECT_EQ(value, "B=2");
    EXPECT_EQ(commandLine.SwitchIndex(), 3);
    EXPECT_FALSE(commandLine.GetSwitchValue("E:", sfContinue | sfAsWritten, value));
    EXPECT_EQ(value, "B=2");
    EXPECT_EQ(commandLine.SwitchIndex(), 5);
    EXPECT_FALSE(commandLine.GetSwitchValue("E:", sfContinue, value)) << "stays past the end";
    EXPECT_EQ(commandLine.SwitchIndex(), 5);

    // Without the flag the scan starts over.
    ASSERT_TRUE(commandLine.GetSwitchValue("E:", 0, value));
    EXPECT_EQ(value, "A=1");
}

TEST(SwitchesTest, EnvironmentSwitchesNeedANameBeforeTheEquals) {
    TCommandLine commandLine({"/E:X", "/E:=v", "/E:A=1=2", "/S:1", "-e:Mixed=Case", "/E:B="});
    commandLine.SetSwitchIndex(2);
    auto env = EnvironmentSwitches(commandLine);
    // "/E:X" has no "=" and "/E:=v" no name, so both are left out, whereas "/E:B=" is kept with an
    // empty value. The pairs stay in command-line order, are split at the first "=" and keep their
    // case.
    std::vector<std::pair<std::string, std::string>> expected{{"A", "1=2"}, {"Mixed", "Case"}, {"B", ""}};
    EXPECT_EQ(env, expected);
}

TEST(SwitchesTest, IniChangeCheckIsOnUnlessTheSwitchSaysNotAboveZero) {
    struct Case {
        std::vector<std::string> params;
        // Only a number not above zero turns the check off, such as 0 or -1. "x" and an empty
        // value are no numbers and leave it on, and "/I:a.conf" is a different switch.
        bool on;
    } cases[] = {
        {{}, true},          {{"/IC:1"}, true}, {{"/IC:0"}, false}, {{"/ic:0"}, false},
        {{"/IC:-1"}, false}, {{"/IC:x"}, true}, {{"/IC:"}, true},   {{"/I:a.conf"}, true},
    };
    for (const Case& c : cases) {
        TCommandLine commandLine(c.params);
        EXPECT_EQ(CheckIniChangesSwitch(commandLine), c.on) << (c.params.empty() ? "" : c.params[0]);
    }
}

TEST(SwitchesTest, ProgramCommandLineSkipsTheProgramName) {
    const char* argv[] = {"/usr/bin/mirroc", "onl", "/S:1"};
    SetProgramArguments(3, argv);
    EXPECT_EQ(ProgramCommandLine().Params(), (std::vector<std::string>{"onl", "/S:1"}));
    std::string value;
    EXPECT_TRUE(GetSwitchValue("S:", 0, value));
    EXPECT_EQ(value, "1");
    EXPECT_TRUE(GetSwitchValue("", sfUpperCase, value));
    EXPECT_EQ(value, "ONL");
    EXPECT_FALSE(FindSwitch("T:"));
    // With a count of 1 only the program name is left, and that is never offered as a plain
    // parameter.
    SetProgramArguments(1, argv);
    EXPECT_FALSE(FindSwitch(""));
}

// The process's own argument strings lose the value of every password switch;
// the program's copy keeps it, other parameters stay as they were.
TEST(SwitchesTest, TakeProgramArgumentsBlanksPasswordValues) {
    struct Case {
        const char* written;
        // Each character of the value becomes one star, so the string keeps its length and can be
        // overwritten in place: "a:b/c" turns into five stars. The switch is matched in either
        // case, but "/PX:", a path and a text without a switch character are left alone.
        const char* shown;
    } cases[] = {
        {"/P:secret", "/P:******"}, {"-p:pw", "-p:**"},       {"/P:", "/P:"},
        {"/p:a:b/c", "/p:*****"},   {"/PX:keep", "/PX:keep"}, {"/I:/etc/p:x", "/I:/etc/p:x"},
        {"/tmp/P:x", "/tmp/P:x"},   {"P:plain", "P:plain"},   {"/U:user", "/U:user"},
    };
    std::vector<std::string> storage{"/usr/bin/mirroc"};
    for (const Case& c : cases) storage.emplace_back(c.written);
    std::vector<char*> argv;
    // The pointers are taken only after storage has its final size, since a growing vector may
    // move its strings and leave earlier pointers dangling. They must be writable because the
    // values are overwritten through them.
    for (std::string& s : storage) argv.push_back(s.data());
    TakeProgramArguments(static_cast<int>(argv.size()), argv.data());
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The index is shifted by one because argv begins with the program name, which Params()
        // leaves out.
        EXPECT_STREQ(argv[i + 1], cases[i].shown) << cases[i].written;
        EXPECT_EQ(ProgramCommandLine().Params()[i], cases[i].written);
    }
    std::string value;
    EXPECT_TRUE(GetSwitchValue(PasswordSwitch, sfAsWritten, value));
    EXPECT_EQ(value, "secret");
    // Empties the process-wide parameters, so the password switches of this test are not seen by a
    // later one.
    SetProgramArguments(0, nullptr);
}

}  // namespace
}  // namespace mirro
