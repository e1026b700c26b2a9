// The README's main job, tools/demo.sh, run on the programs of this build: it
// replicates an insert, an update and a delete from the source into the
// target and shows both side by side, with mirroc and with the service
// mirrod.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>

#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using namespace test;

// Runs tools/demo.sh on this build (with service "1" as MIRRO_DEMO_SERVICE);
// its exit code and output.
RunResult RunDemo(const TempDir& dir, const char* service) {
    const char* build = std::getenv("MIRRO_BUILD_DIR");
    setenv("MIRRO_BUILD", build && *build ? build : MIRRO_TEST_BUILD_DIR, 1);
    setenv("MIRRO_DEMO_DIR", dir.File("demo").c_str(), 1);
    setenv("MIRRO_DEMO_PREBUILT", "1", 1);
    setenv("MIRRO_DEMO_SERVICE", service, 1);
    const std::string out = dir.File("demo.txt");
    Process process("/bin/bash", {std::string(MIRRO_TEST_SOURCE_DIR) + "/tools/demo.sh"}, out);
    const int code = process.Wait();
    return {code, ReadFile(out)};
}

TEST(Demo, TheTargetEndsEqualToTheChangedSource) {
    TempDir dir;
    const auto [code, output] = RunDemo(dir, "");
    ASSERT_EQ(code, 0) << output;

    const size_t after = output.find("=== Source and target after replication");
    ASSERT_NE(after, std::string::npos) << output;
    const std::string before = output.substr(0, after);
    const std::string result = output.substr(after);
    // Before the run the target still has the old rows; after it, each line
    // shows the same row on both sides.
    EXPECT_TRUE(std::regex_search(before, std::regex("3 Carl, Hanover +2 Blaise, Paris\n"))) << before;
    for (const char* row : {"1 Ada, London", "3 Carl, Hanover", "4 Dorothy, Cambridge"})
        EXPECT_TRUE(std::regex_search(result, std::regex(std::string(row) + " +" + row + "\n"))) << row << result;
    EXPECT_EQ(result.find("Blaise"), std::string::npos) << result;
    EXPECT_NE(result.find("demo: the target equals the source"), std::string::npos);
    EXPECT_NE(before.find("DB: \"Target\" I: 1/1  U: 1/1  D: 1/1"), std::string::npos) << before;
}

// The same with the service: mirrod runs the settings file's task "demo" on
// its event; a change made while it runs arrives too; SIGTERM ends it with 0.
TEST(Demo, TheServiceReplicatesTheChangesAndOneMadeWhileItRuns) {
    TempDir dir;
    const auto [code, output] = RunDemo(dir, "1");
    ASSERT_EQ(code, 0) << output;
    const size_t after = output.find("=== Source and target after replication");
    ASSERT_NE(after, std::string::npos) << output;
    for (const char* row : {"1 Ada, London", "3 Carl, Hanover", "4 Dorothy, Bath"})
        EXPECT_TRUE(std::regex_search(output, std::regex(std::string(row) + " +" + row + "\n"))) << row << output;
    EXPECT_NE(output.find("demo: the change arrived through the database event"), std::string::npos) << output;
    EXPECT_NE(output.find("Task \"demo\": online, on event \"REPL$REPLICATENOW\""), std::string::npos) << output;
    EXPECT_NE(output.find("Service stopped"), std::string::npos) << output;
}

}  // namespace
}  // namespace mirro
