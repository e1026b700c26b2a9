// The parts of mirrod that need no database: the growing delays of a retried
// connection, the settings file's change check and the lock against a second
// service on one settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "programs/service/InstanceLock.h"
#include "programs/service/RetryDelay.h"
#include "programs/service/SettingsFileWatch.h"
#include "tests/host/TempDir.h"

namespace mirro {
namespace {

using std::chrono::seconds;

TEST(RetryDelay, GrowsToAMinuteAndStartsAnewAfterASuccess) {
    TRetryDelay retry;
    const auto t0 = TRetryDelay::TClock::now();
    EXPECT_TRUE(retry.Due(t0));
    EXPECT_TRUE(retry.Failed(t0));  // the first failure is logged
    EXPECT_FALSE(retry.Due(t0));
    EXPECT_TRUE(retry.Due(t0 + seconds(1)));
    const long expected[] = {2, 4, 8, 16, 32, 60, 60};
    for (long delay : expected) {
        EXPECT_FALSE(retry.Failed(t0));
        EXPECT_EQ(retry.Delay().count(), delay);
    }
    EXPECT_TRUE(retry.Succeeded());
    EXPECT_FALSE(retry.Succeeded());
    EXPECT_TRUE(retry.Failed(t0));
    EXPECT_EQ(retry.Delay().count(), 1);
}

TEST(SettingsFileWatch, ChangedOnlyWhenTheTextChanged) {
    test::TempDir dir;
    const std::string file = dir.File("mirro.conf");
    test::WriteFile(file, "[Mirrovan]\nA=1\n");
    TSettingsFileWatch watch(file);
    watch.Loaded();
    EXPECT_FALSE(watch.Changed());
    // Written again with the same text (a new file, a new time): no change.
    std::filesystem::remove(file);
    test::WriteFile(file, "[Mirrovan]\nA=1\n");
    EXPECT_FALSE(watch.Changed());
    test::WriteFile(file, "[Mirrovan]\nA=2\n");
    EXPECT_TRUE(watch.Changed());
    EXPECT_FALSE(watch.Changed());
    // A file being replaced is missing for a moment: no change, but told.
    std::filesystem::remove(file);
    EXPECT_FALSE(watch.Changed());
    EXPECT_TRUE(watch.Missing());
    test::WriteFile(file, "[Mirrovan]\nA=3\n");
    EXPECT_TRUE(watch.Changed());
    EXPECT_FALSE(watch.Missing());
}

TEST(InstanceLock, OneHolderPerSettingsFileWhateverItsName) {
    test::TempDir dir;
    const std::string file = dir.File("mirro.conf");
    test::WriteFile(file, "");
    std::filesystem::create_symlink(file, dir.File("link.conf"));
    auto first = std::make_unique<TInstanceLock>(file);
    ASSERT_TRUE(first->Acquired()) << first->Error();
    for (const std::string& name : {file, dir.File("link.conf"), dir.File("./mirro.conf")}) {
        TInstanceLock second(name);
        EXPECT_FALSE(second.Acquired()) << name;
        EXPECT_TRUE(second.HeldElsewhere()) << name;
        EXPECT_EQ(second.OtherPid(), ::getpid()) << name;
        EXPECT_EQ(second.Path(), first->Path());
    }
    // Another settings file is another lock.
    test::WriteFile(dir.File("other.conf"), "");
    EXPECT_TRUE(TInstanceLock(dir.File("other.conf")).Acquired());
    first.reset();
    EXPECT_TRUE(TInstanceLock(file).Acquired());
}

}  // namespace
}  // namespace mirro
