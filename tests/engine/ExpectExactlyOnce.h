#pragma once
// The closing check of a fault test: every target given holds exactly the
// source's rows, no change was applied twice there and every change was
// applied (the AUDIT counts agree), no log row still carries a target bit,
// and the manual log is empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/ReplFaultFixture.h"

namespace mirro::test {

inline void ExpectExactlyOnce(ReplFaultFixture& f, const std::vector<std::string>& targets) {
    for (const std::string& target : targets) {
        EXPECT_EQ(f.Differences(target), "") << target;
        EXPECT_EQ(f.Duplicates(target), 0) << target;
        EXPECT_EQ(f.Applications(target), f.Changes()) << target;
    }
    EXPECT_EQ(f.Pending(), "");
    EXPECT_EQ(f.ManualLog(), 0);
}

}  // namespace mirro::test
