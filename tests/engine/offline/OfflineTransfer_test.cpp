// The send and receive steps of the offline runs on the live server with the
// scripted test plug-in and encoder: failures leave the package for the next
// run, encoders wrap and unwrap, received names are checked against the
// package contents.
#include <gtest/gtest.h>

#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;

// Builds one package, then sends it again and again under changing transfer settings. Every
// failing setup must leave the same transfer row and an empty medium, so that the last, working
// setup can still deliver that package to the target and bring its answer back.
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
    // The whole test rests on this package having id 1: the sends, the expected transfer rows and
    // the file name all refer to it, so a different result stops the test here.
    ASSERT_EQ(m.PrepareSourcePackage(db, prefix, 1, 1, 1, 2, dir, true), 1);

    struct Case {
        const char* method;
        std::string params;
        // The part before the slash is the encoder name and the rest goes with it, which is why
        // "../enc" is reported as the bad name "..". A comma separates several encoders.
        const char* encoders;
        const char* error;
    };
    // Settings stand one per line, so a case adds its own behaviour after a line break and keeps
    // the directory.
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
        // The expected list holds exactly one error, so lines logged by the previous case must go
        // first.
        o.fx.dbLog.Lines.clear();
        m.SendPackages(db, prefix, 1, 'S', 1, 1, 2, dir, false);
        EXPECT_EQ(o.Errors(), std::vector<std::string>{std::string("3||") + c.error}) << c.params;
        EXPECT_TRUE(OfflineFixture::Files(medium).empty()) << c.params;
        // The first flag is still N, so the package stays due for sending; after the successful
        // send below the same row reads YNN.
        EXPECT_EQ(o.Transfers(o.fx.SourceName()), std::vector<std::string>{"1|S|NNN|0|N"}) << c.params;
    }

    // Wrapped by the encoder, sent, then received, unwrapped and applied.
    o.SetTransfer("scripted", plain, "testxor/k");
    m.SendPackages(db, prefix, 1, 'S', 1, 1, 2, dir, false);
    const std::string name = m.GetPackageName(1, 'S', 1, 1, 2, 1);
    // This plug-in stores the file under the bare package name, whereas the shared directory of
    // the other tests uses the name given by MediumFile.
    ASSERT_EQ(OfflineFixture::Files(medium), std::vector<std::string>{name});
    const std::string sent = OfflineFixture::ReadFile(std::filesystem::path(medium) / name);
    EXPECT_EQ(sent.substr(0, 7), std::string("MVPK\x01\x01\x01", 7));
    EXPECT_EQ(o.Transfers(o.fx.SourceName()), std::vector<std::string>{"1|S|YNN|0|N"});
    o.fx.dbLog.Lines.clear();
    o.TargetRun();
    EXPECT_EQ(o.Errors(), std::vector<std::string>{});
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
    EXPECT_EQ(o.Logged("Decoding: testxor/k"), 1);
    // The target's run has left its answer on the medium; taking it in is what empties the
    // source's log.
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "");
}

// Damages single header bytes of a package that was really sent and checks that the target refuses
// it without side effects, then that the intact bytes are still accepted under the same id.
TEST(OfflineTransfer, PackagesWhoseHeaderDisagreesAreRefusedAndStay) {
    OfflineFixture o;
    TMirrovan& m = o.fx.Replicator();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'one', 1)");
    o.SourceRun();
    const std::string name = m.GetPackageName(1, 'S', 1, 1, 2, 1);
    const std::filesystem::path file = o.shared / OfflineFixture::MediumFile(name);
    // Kept in memory because the file on the medium is overwritten by every case.
    const std::string good = OfflineFixture::ReadFile(file);

    // Each damage alone: the package is refused, logged, left on the medium,
    // and nothing is recorded or applied at the target.
    struct Case {
        const char* what;
        size_t offset;
        // XORed into the byte at the offset. TRANSFERID has its high byte at 14, so 11 is its low
        // byte, and flipping 0x02 there turns id 1 into 3.
        uint8_t flip;
    };
    const Case cases[] = {
        {"one bit of TRANSFERID", 11, 0x02},
        {"high byte of TRANSFERID", 14, 0x80},
        {"GROUPID", 24, 0x08},
        {"SCHEMAID", 7, 0x01},
        {"status letter", 15, 0x20},
        {"target DBID", 20, 0x04},
        {"source DBID", 16, 0x10},
    };
    for (const Case& c : cases) {
        // Starting from the intact bytes keeps the damages from adding up over the cases.
        std::string bytes = good;
        bytes[c.offset] = static_cast<char>(bytes[c.offset] ^ c.flip);
        OfflineFixture::WriteFile(file, bytes);
        o.fx.dbLog.Lines.clear();
        o.TargetRun(false);
        // The message quotes the name found on the medium, not one rebuilt from the damaged
        // header.
        EXPECT_EQ(o.Errors(), std::vector<std::string>{"3||Unexpected offline package content name \"" + name + "\""})
            << c.what;
        EXPECT_EQ(OfflineFixture::Files(o.shared), std::vector<std::string>{OfflineFixture::MediumFile(name)})
            << c.what;
        EXPECT_EQ(OfflineFixture::ReadFile(file), bytes) << c.what;
        // A row recorded here would occupy id 1, which the intact package needs at the end.
        EXPECT_TRUE(o.Transfers(o.fx.TargetAName()).empty()) << c.what;
        EXPECT_TRUE(o.TargetItems().empty()) << c.what;
    }

    // A package listed under another id than its header says is refused too.
    const std::string listed = m.GetPackageName(1, 'S', 1, 1, 2, 7);
    std::filesystem::rename(file, o.shared / OfflineFixture::MediumFile(listed));
    o.fx.dbLog.Lines.clear();
    o.TargetRun(false);
    EXPECT_EQ(o.Errors(), std::vector<std::string>{"3||Unexpected offline package content name \"" + listed + "\""});
    EXPECT_TRUE(o.Transfers(o.fx.TargetAName()).empty());

    // The sound copy sent again is taken under its own id and applied once.
    std::filesystem::remove(o.shared / OfflineFixture::MediumFile(listed));
    // The refused file had to be removed first, since refusal leaves it on the medium, where the
    // next run would report it again.
    OfflineFixture::WriteFile(file, good);
    o.fx.dbLog.Lines.clear();
    o.TargetRun(false);
    EXPECT_EQ(o.Errors(), std::vector<std::string>{});
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
    // Run with false, the target puts no answer here, so an empty directory shows that the
    // accepted package was taken off the medium.
    EXPECT_TRUE(OfflineFixture::Files(o.shared).empty());
    EXPECT_EQ(o.Transfers(o.fx.TargetAName())[0], "1|S|NYY|1|N");
}

}  // namespace
}  // namespace mirro
