// The send and receive steps of the offline runs on the live server with the
// scripted test plug-in and encoder: failures leave the package for the next
// run, encoders wrap and unwrap, received names are checked against the
// package contents.
#include <gtest/gtest.h>

#include "engine/package/PackageIO.h"
#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;

TEST(OfflineTransfer, FailedSendsLeaveThePackageUnsent) {
    OfflineFixture o;
    TMirrovan& m = o.fx.Replicator();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'one', 1)");
    const std::string medium = (o.root / "medium").string();
    std::filesystem::create_directories(medium);
    const std::string dir = o.SourceDirPath().string() + "/";
    TIBDatabase db;
    std::string prefix;
    m.ConnectReplDatabase(db, 1, 0, 1, false, prefix);
    ASSERT_EQ(m.PrepareSourcePackage(db, prefix, 1, 1, 1, 2, dir, true), 1);

    struct Case {
        const char* method;
        std::string params;
        const char* encoders;
        const char* error;
    };
    const std::string plain = "script.dir=" + medium;
    const Case cases[] = {
        {"scripted", plain + "\nscript.open=3\nscript.errortext=medium is offline", "", "medium is offline"},
        {"scripted", plain + "\nscript.send=3", "", "Transfer library \"scripted\" failed without an error text"},
        {"scripted", plain + "\nscript.send=5", "", "Transfer library \"scripted\" answered the unknown result 5"},
        {"scripted", plain + "\nscript.send=2", "", "Bad transfer handle"},
        {"scripted", plain, "testxor/fail", "Encoder error: \"testxor/fail\": \"scripted encoder failure\""},
        {"scripted", plain, "testxor,nosuchenc", "Cannot load encoder library \"testxor,nosuchenc\""},
        {"scripted", plain, "../enc", "Bad encoder name \"..\""},
        {"../netdir", "netdir.dropoffdir=" + medium, "", "Cannot load transfer library \"../netdir\""},
        {"nosuch", plain, "", "Cannot load transfer library \"nosuch\""},
    };
    for (const Case& c : cases) {
        o.SetTransfer(c.method, c.params, c.encoders);
        o.fx.dbLog.Lines.clear();
        m.SendPackages(db, prefix, 1, 'S', 1, 1, 2, dir, false);
        EXPECT_EQ(o.Errors(), std::vector<std::string>{std::string("3||") + c.error}) << c.params;
        EXPECT_TRUE(OfflineFixture::Files(medium).empty()) << c.params;
        EXPECT_EQ(o.Transfers(o.fx.SourceName()), std::vector<std::string>{"1|S|NNN|0|N"}) << c.params;
    }

    // Wrapped by the encoder, sent, then received, unwrapped and applied.
    o.SetTransfer("scripted", plain, "testxor/k");
    m.SendPackages(db, prefix, 1, 'S', 1, 1, 2, dir, false);
    const std::string name = m.GetPackageName(1, 'S', 1, 1, 2, 1);
    ASSERT_EQ(OfflineFixture::Files(medium), std::vector<std::string>{name});
    const std::string sent = OfflineFixture::ReadFile(std::filesystem::path(medium) / name);
    EXPECT_EQ(sent.substr(0, 7), std::string("MVPK\x01\x01\x01", 7));
    EXPECT_EQ(o.Transfers(o.fx.SourceName()), std::vector<std::string>{"1|S|YNN|0|N"});
    o.fx.dbLog.Lines.clear();
    o.TargetRun();
    EXPECT_EQ(o.Errors(), std::vector<std::string>{});
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
    EXPECT_EQ(o.Logged("Decoding: testxor/k"), 1);
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "");
}

TEST(OfflineTransfer, ReceivedNamesAreCheckedAgainstTheContent) {
    OfflineFixture o;
    TMirrovan& m = o.fx.Replicator();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'one', 1)");
    o.SourceRun();
    const std::string real = m.GetPackageName(1, 'S', 1, 1, 2, 1);
    const std::string listed = m.GetPackageName(1, 'S', 1, 1, 2, 7);
    std::filesystem::rename(o.shared / OfflineFixture::MediumFile(real), o.shared / OfflineFixture::MediumFile(listed));
    o.TargetRun(false);
    EXPECT_EQ(o.Errors(), std::vector<std::string>{"3||Package name corrected according content \"" + listed +
                                                   "\"->\"" + real + "\"."});
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
    EXPECT_TRUE(OfflineFixture::Files(o.shared).empty());
    EXPECT_EQ(o.Transfers(o.fx.TargetAName())[0], "1|S|NYY|1|N");

    // A package whose header names another group is refused and stays.
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (2, 'two', 2)");
    o.SourceRun();
    const std::string second = OfflineFixture::MediumFile(m.GetPackageName(1, 'S', 1, 1, 2, 2));
    std::string bytes = OfflineFixture::ReadFile(o.shared / second);
    PutLE32(reinterpret_cast<uint8_t*>(bytes.data()) + 24, 9);  // GROUPID
    OfflineFixture::WriteFile(o.shared / second, bytes);
    o.fx.dbLog.Lines.clear();
    o.TargetRun(false);
    EXPECT_EQ(o.Errors(), std::vector<std::string>{"3||Unexpected offline package content name \"" +
                                                   m.GetPackageName(1, 'S', 1, 1, 2, 2) + "\""});
    EXPECT_EQ(OfflineFixture::Files(o.shared), std::vector<std::string>{second});
    EXPECT_EQ(o.TargetItems().size(), 1u);
}

}  // namespace
}  // namespace mirro
