// The README's main job, tools/demo.sh, run on the programs of this build: it
// replicates an insert, an update and a delete from the source into the
// target and shows both side by side.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>

#include "tests/host/TempDir.h"
#include "tests/programs/replicator/RunProgram.h"

namespace mirro {
namespace {

using namespace test;

TEST(Demo, TheTargetEndsEqualToTheChangedSource) {
    TempDir dir;
    const char* build = std::getenv("MIRRO_BUILD_DIR");
    setenv("MIRRO_BUILD", build && *build ? build : MIRRO_TEST_BUILD_DIR, 1);
    setenv("MIRRO_DEMO_DIR", dir.File("demo").c_str(), 1);
    setenv("MIRRO_DEMO_PREBUILT", "1", 1);
    const std::string out = dir.File("demo.txt");
    Process process("/bin/bash", {std::string(MIRRO_TEST_SOURCE_DIR) + "/tools/demo.sh"}, out);
    const int code = process.Wait();
    const std::string output = ReadFile(out);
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

}  // namespace
}  // namespace mirro
