// Console output: standard output, the /O: copy, /SILENT, empty texts, and
// whole texts from concurrent writers.
#include "console/ConsoleOutput.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/Switches.h"
#include "tests/host/TempDir.h"

namespace mirro {
namespace {

using test::ReadFile;
using test::TempDir;

// Output is checked here byte for byte, both as captured from standard output and as read back
// from files. The switch cases go through SetArgs, which Echo and EchoLine then obey, while the
// remaining cases call the lower-level writers and text functions directly. Switches and the line
// feed mode are shared by the whole process, so the tests that change them set them back at their
// end.
void SetArgs(std::vector<std::string> args) {
    std::vector<const char*> argv{"prog"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    SetProgramArguments(static_cast<int>(argv.size()), argv.data());
}

struct CaseRow {
    const char* name;
    bool silent;
    bool withFile;
    bool expectStdout;
};

TEST(ConsoleOutput, SilentAndOutputFileDecideWhereTextGoes) {
    const CaseRow rows[] = {
        {"plain", false, false, true},
        {"file copy", false, true, true},
        {"silent with file", true, true, false},
        {"silent alone", true, false, false},
    };
    for (const CaseRow& row : rows) {
        TempDir dir;
        const std::string out = dir.File("out.txt");
        std::vector<std::string> args;
        if (row.silent) args.push_back("/SILENT");
        if (row.withFile) args.push_back("/O:" + out);
        SetArgs(args);
        testing::internal::CaptureStdout();
        EchoLine("first");
        // An empty Echo adds nothing, while the empty EchoLine below still writes its line end,
        // which closes "second".
        Echo("");
        Echo("second");
        EchoLine("");
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, row.expectStdout ? "first\r\nsecond\r\n" : "") << row.name;
        EXPECT_EQ(ReadFile(out), row.withFile ? "first\r\nsecond\r\n" : "") << row.name;
    }
    // There is no fixture to clean up here, so the switches are cleared by hand for the tests that
    // follow.
    SetArgs({});
}

TEST(ConsoleOutput, EmptyTextCreatesNoFile) {
    TempDir dir;
    ConsoleWrite(dir.File("x.txt"), "");
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.txt")));
    ConsoleWrite(dir.Path() + "/missing/x.txt", "ignored");  // errors of the file are ignored
}

TEST(ConsoleOutput, ConcurrentWritersKeepTheirTextsWhole) {
    TempDir dir;
    const std::string file = dir.File("shared.txt");
    const std::string a(3000, 'a'), b(3000, 'b');
    std::vector<std::thread> writers;
    // The pointer is captured by value because the loop variable changes for the second thread;
    // the file name may be captured by reference because both threads are joined before it goes
    // away.
    for (const std::string* text : {&a, &b})
        writers.emplace_back([&, text] {
            for (int i = 0; i < 200; ++i) ConsoleWrite(file, *text + "\n");
        });
    for (auto& t : writers) t.join();
    const std::string content = ReadFile(file);
    // Two writers with 200 texts of 3000 letters and a line feed make 1,200,600 bytes; a lost text
    // would show here.
    ASSERT_EQ(content.size(), 400u * 3001u);
    // Steps of 3001 land on the start of each text only if none was split. The first letter tells
    // the writer, and the rest must match it.
    for (size_t pos = 0; pos < content.size(); pos += 3001) {
        const char c = content[pos];
        EXPECT_EQ(content.substr(pos, 3001), std::string(3000, c) + "\n") << "at " << pos;
    }
}

TEST(ConsoleOutput, BannerNamesProductVersionAndBuild) {
    EXPECT_EQ(BannerText(), "Mirrovan Suite version 2.0 (Build 10.1)");
}

// A service's console lines end with a line feed alone; other programs'
// keep CR LF; a CR that ends no line stays.
TEST(ConsoleOutput, LineFeedsOnlyWhenAsked) {
    EXPECT_EQ(ConsoleText("a\r\nb\r\n"), "a\r\nb\r\n");
    SetConsoleLineFeeds(true);
    EXPECT_EQ(ConsoleText("a\r\nb\r\n"), "a\nb\n");
    EXPECT_EQ(ConsoleText("a\rb\r"), "a\rb\r");
    // The mode outlives the test, so it is switched back, which also shows that CR LF returns.
    SetConsoleLineFeeds(false);
    EXPECT_EQ(ConsoleText("a\r\n"), "a\r\n");
}

}  // namespace
}  // namespace mirro
