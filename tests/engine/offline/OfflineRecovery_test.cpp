// Offline replication on the live server when packages are lost, arrive
// twice, arrive damaged or carry records the target refuses.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "base/Format.h"
#include "engine/MirrovanError.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/targets/ReplTarget.h"
#include "tests/engine/offline/OfflineFixture.h"

namespace mirro {
namespace {

using test::Exec;
using test::OfflineFixture;

// Sets the send stamps of the packages of status in database to one value:
// sent in the same second, their stamps tell nothing of their order.
void SameSendStamp(const std::string& database, char status) {
    Exec(*test::ConnectAdmin(database),
         Format("UPDATE \"REPL$TRANSFER\" SET STAMP_SENT=(SELECT MAX(STAMP_SENT) FROM \"REPL$TRANSFER\" WHERE "
                "STATUS='{0}') WHERE STATUS='{0}' AND STAMP_SENT IS NOT NULL",
                status));
}

TEST(OfflineRecovery, ALostPackageIsSentAgainWithResendAndAppliedFirst) {
    OfflineFixture o;
    TMirrovan& m = o.fx.Replicator();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'lost', 1)");
    o.SourceRun();
    const std::string s1 = m.GetPackageName(1, 'S', 1, 1, 2, 1), s2 = m.GetPackageName(1, 'S', 1, 1, 2, 2);
    std::filesystem::remove(o.shared / OfflineFixture::MediumFile(s1));  // lost on the way

    Exec(*o.fx.User(), "UPDATE ITEMS SET NAME='arrives' WHERE ID=1");
    o.SourceRun();
    SameSendStamp(o.fx.SourceName(), 'S');
    // Package 2 waits for package 1; an answer of its own tells the source
    // that it arrived.
    o.TargetRun();
    EXPECT_TRUE(o.TargetItems().empty());
    EXPECT_EQ(o.Logged("Package \"" + s2 + "\" waits for package \"" + s1 + "\""), 1);
    const std::string t1 = m.GetPackageName(1, 'T', 1, 1, 2, 1);
    EXPECT_EQ(OfflineFixture::Files(o.shared), std::vector<std::string>{OfflineFixture::MediumFile(t1)});
    EXPECT_EQ(o.Transfers(o.fx.TargetAName()), (std::vector<std::string>{"2|S|NYN|0|N", "1|T|YNN|0|N"}));

    // Without Resend nothing goes again.
    o.SourceRun(false);
    EXPECT_EQ(o.Masks(), "0/1,0/1");
    EXPECT_EQ(o.Logged("Resending package"), 0);
    EXPECT_TRUE(OfflineFixture::Files(o.shared).empty());
    EXPECT_EQ(o.Transfers(o.fx.SourceName()), (std::vector<std::string>{"1|S|YNN|0|N", "2|S|YYN|0|N", "1|T|NYY|0|N"}));
    // With Resend the unconfirmed older package goes again, the confirmed one
    // not; the target applies them in their order.
    o.SourceRun(true);
    EXPECT_EQ(o.Logged("Resending package: \"" + s1 + "\""), 1);
    EXPECT_EQ(OfflineFixture::Files(o.shared), std::vector<std::string>{OfflineFixture::MediumFile(s1)});
    o.TargetRun();
    EXPECT_EQ(o.TargetItems(), std::vector<std::string>{"1|arrives|1.00"});
    o.SourceRun(true);
    EXPECT_EQ(o.Masks(), "");
    EXPECT_EQ(o.Logged("Resending package"), 1);

    // The next data package confirms the three answers, the one that
    // answered no data package too: the target keeps none of them.
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (2, 'two', 2)");
    o.SourceRun(true);
    o.TargetRun(false);
    EXPECT_EQ(o.Transfers(o.fx.TargetAName()),
              (std::vector<std::string>{"1|S|YYY|2|N", "2|S|YYY|3|N", "3|S|NYY|4|N", "1|T|YYY|3|N", "2|T|YYY|3|N",
                                        "3|T|YYY|3|N", "4|T|NNN|0|N"}));
    EXPECT_EQ(OfflineFixture::Files(o.TargetDir()), std::vector<std::string>{m.GetPackageName(1, 'T', 1, 1, 2, 4)});
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
    EXPECT_EQ(o.Errors(), std::vector<std::string>{});
}

// The answer that tells the source of a waiting package is lost as well:
// the next package to arrive tells it again.
TEST(OfflineRecovery, EachPackageThatArrivesBehindAGapTellsTheSource) {
    OfflineFixture o;
    TMirrovan& m = o.fx.Replicator();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'one', 1)");
    o.SourceRun(true);
    std::filesystem::remove(o.shared / OfflineFixture::MediumFile(m.GetPackageName(1, 'S', 1, 1, 2, 1)));
    Exec(*o.fx.User(), "UPDATE ITEMS SET NAME='uno' WHERE ID=1");
    o.SourceRun(true);
    o.TargetRun();
    std::filesystem::remove(o.shared / OfflineFixture::MediumFile(m.GetPackageName(1, 'T', 1, 1, 2, 1)));

    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (2, 'two', 2)");
    o.SourceRun(true);
    EXPECT_EQ(o.Logged("Resending package"), 0);
    o.TargetRun();
    EXPECT_EQ(o.Logged("Package \"" + m.GetPackageName(1, 'S', 1, 1, 2, 2) + "\" came before package \"" +
                       m.GetPackageName(1, 'S', 1, 1, 2, 1) + "\""),
              2);
    EXPECT_EQ(OfflineFixture::Files(o.shared),
              std::vector<std::string>{OfflineFixture::MediumFile(m.GetPackageName(1, 'T', 1, 1, 2, 2))});
    EXPECT_TRUE(o.TargetItems().empty());

    o.SourceRun(true);
    EXPECT_EQ(o.Logged("Resending package: \"" + m.GetPackageName(1, 'S', 1, 1, 2, 1) + "\""), 1);
    o.TargetRun();
    o.SourceRun(true);
    EXPECT_EQ(o.Masks(), "");
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
    EXPECT_EQ(o.Errors(), std::vector<std::string>{});
}

TEST(OfflineRecovery, ALostAnswerIsSentAgainOnceALaterOneIsConfirmed) {
    OfflineFixture o;
    TMirrovan& m = o.fx.Replicator();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'one', 1)");
    o.SourceRun();
    o.TargetRun();
    const std::string t1 = m.GetPackageName(1, 'T', 1, 1, 2, 1);
    std::filesystem::remove(o.shared / OfflineFixture::MediumFile(t1));  // lost on the way

    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (2, 'two', 2)");
    o.SourceRun();
    o.TargetRun();
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "0/1");
    // Both answers went out in the same second; the next data package
    // confirms answer 2.
    SameSendStamp(o.fx.TargetAName(), 'T');
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (3, 'three', 3)");
    o.SourceRun();
    o.TargetRun(true, 0, true);
    EXPECT_EQ(o.Logged("Resending package: \"" + t1 + "\""), 1);
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "");
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
}

TEST(OfflineRecovery, APackageWithoutALinkIsReadAndApplied) {
    OfflineFixture o;
    TMirrovan& m = o.fx.Replicator();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'one', 1)");
    o.SourceRun();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (2, 'two', 2)");
    o.SourceRun();
    // Package 2 as a writer without the link writes it: header bytes 41-63
    // zero. It names no predecessor, so it waits for nothing.
    const std::filesystem::path file = o.shared / OfflineFixture::MediumFile(m.GetPackageName(1, 'S', 1, 1, 2, 2));
    std::string bytes = OfflineFixture::ReadFile(file);
    EXPECT_EQ(bytes[41], 'L');
    std::fill(bytes.begin() + 41, bytes.begin() + 64, '\0');
    OfflineFixture::WriteFile(file, bytes);
    std::filesystem::remove(o.shared / OfflineFixture::MediumFile(m.GetPackageName(1, 'S', 1, 1, 2, 1)));
    {
        TMemoryStream package(bytes);
        const std::string xml = m.PackageToXml(package, 0);
        EXPECT_NE(xml.find("<package version=\"1.1\" schemaid=\"1\" transferid=\"2\" status=\"source\""),
                  std::string::npos)
            << xml;
        EXPECT_EQ(xml.find("prevtransferid"), std::string::npos) << xml;
    }
    o.TargetRun();
    EXPECT_EQ(o.TargetItems(), std::vector<std::string>{"2|two|2.00"});
    EXPECT_EQ(o.Logged("waits for"), 0);
}

// The answer package file with its last result item left out (the CRC made
// anew): an answer that does not mention every record it was sent.
void DropLastResultItem(const std::filesystem::path& file) {
    TMemoryStream in(OfflineFixture::ReadFile(file));
    TPackageHeader header = ReadPackageHeader(in);
    TAck1Block ack1 = ReadAck1Block(in);
    std::vector<std::string> items;
    for (int32_t i = 0; i < ack1.ItemCount; ++i) {
        const int64_t start = in.Position();
        ReadResultItem(in);
        items.push_back(in.DataString().substr(static_cast<size_t>(start), static_cast<size_t>(in.Position() - start)));
    }
    const std::string rest = in.DataString().substr(static_cast<size_t>(in.Position()));
    items.pop_back();
    TMemoryStream out;
    StorePackageHeader(out, header);
    ack1.ItemCount = static_cast<int32_t>(items.size());
    WriteAck1Block(out, ack1);
    for (const std::string& item : items) out.WriteBuffer(item.data(), item.size());
    out.WriteBuffer(rest.data(), rest.size());
    FinishPackage(out, 0, header);
    OfflineFixture::WriteFile(file, out.DataString());
}

TEST(OfflineRecovery, ARecordTheAnswerLeavesOutIsSentAgain) {
    OfflineFixture o;
    TMirrovan& m = o.fx.Replicator();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'answered', 1)");
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (2, 'left out', 2)");
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "0/1,0/1");
    o.TargetRun();
    // The target answers record 1 only, and has not applied record 2.
    DropLastResultItem(o.shared / OfflineFixture::MediumFile(m.GetPackageName(1, 'T', 1, 1, 2, 1)));
    Exec(*test::ConnectAdmin(o.fx.TargetAName()), "DELETE FROM ITEMS WHERE ID=2");
    Exec(*test::ConnectAdmin(o.fx.TargetAName()),
         "DELETE FROM \"REPL$APPLIED\" WHERE SEQID=(SELECT MAX(SEQID) FROM \"REPL$APPLIED\")");

    // Record 2 is not left pending: it goes out again in the next package.
    o.SourceRun();
    EXPECT_EQ(o.Errors(),
              std::vector<std::string>{"3||1 record(s) of package \"" + m.GetPackageName(1, 'S', 1, 1, 2, 1) +
                                       "\" got no answer and are sent again"});
    EXPECT_EQ(o.Masks(), "0/1");
    EXPECT_EQ(OfflineFixture::Files(o.shared),
              std::vector<std::string>{OfflineFixture::MediumFile(m.GetPackageName(1, 'S', 1, 1, 2, 2))});
    o.TargetRun();
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "");
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
}

TEST(OfflineRecovery, DuplicateAndDamagedPackages) {
    OfflineFixture o;
    TMirrovan& m = o.fx.Replicator();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'once', 1)");
    o.SourceRun();
    const std::string file = OfflineFixture::MediumFile(m.GetPackageName(1, 'S', 1, 1, 2, 1));
    const std::string copy = OfflineFixture::ReadFile(o.shared / file);
    o.TargetRun(false);
    EXPECT_EQ(o.TargetItems(), std::vector<std::string>{"1|once|1.00"});

    // A damaged copy is refused, logged and left on the medium.
    std::string damaged = copy;
    damaged[damaged.size() - 3] ^= 0x20;
    OfflineFixture::WriteFile(o.shared / file, damaged);
    o.TargetRun(false);
    EXPECT_EQ(o.Errors(), std::vector<std::string>{"3||Stream corrupted, bad CRC"});
    EXPECT_EQ(OfflineFixture::Files(o.shared), std::vector<std::string>{file});
    EXPECT_EQ(o.Transfers(o.fx.TargetAName()), (std::vector<std::string>{"1|S|NYY|1|N", "1|T|NNN|0|N"}));

    // The intact copy again: recorded as received twice, not applied again,
    // and gone from the medium.
    OfflineFixture::WriteFile(o.shared / file, copy);
    o.TargetRun(false);
    EXPECT_TRUE(OfflineFixture::Files(o.shared).empty());
    EXPECT_EQ(o.Transfers(o.fx.TargetAName()), (std::vector<std::string>{"1|S|NYY|1|Y", "1|T|NNN|0|N"}));
    EXPECT_EQ(o.Logged("DB: \"db2\""), 1);
    EXPECT_EQ(o.Errors().size(), 1u);

    // The next answer tells the source, which then knows the package arrived.
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (2, 'two', 2)");
    o.TargetRun();  // sends the first answer
    o.SourceRun();  // processes it, sends package 2
    o.TargetRun();  // applies it; its answer carries the resend block
    EXPECT_EQ(o.Transfers(o.fx.TargetAName())[0], "1|S|YYY|1|N");
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "");
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
    EXPECT_EQ(o.Errors().size(), 1u);
}

TEST(OfflineRecovery, RefusedRecordsAreAnsweredAndReportedToTheSource) {
    for (uint16_t options : {uint16_t{0}, uint16_t{2}}) {
        SCOPED_TRACE(options);
        OfflineFixture o;
        Exec(*test::ConnectAdmin(o.fx.TargetAName()), "INSERT INTO ITEMS VALUES (1, 'already here', 0)");
        Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'clash', 1)");
        Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (2, 'fine', 2)");
        o.SourceRun(false, options);
        o.TargetRun();
        EXPECT_EQ(o.Logged("DB: \"db2\" I: 1/2"), 1);
        o.SourceRun(false, options);
        EXPECT_EQ(o.Masks(), "");
        auto source = test::ConnectAdmin(o.fx.SourceName());
        const std::string man = test::Query(*source, "SELECT COUNT(*) FROM \"REPL$MAN\"");
        EXPECT_EQ(man, options == 2 ? "1" : "0");
        if (options == 2) {
            EXPECT_NE(test::Query(*source, "SELECT DESCRIPTION FROM \"REPL$MAN\"").find("Database error"),
                      std::string::npos);
        }
    }
}

TEST(OfflineRecovery, AnAnswerClearsOnlyPendingBits) {
    OfflineFixture o;
    TMirrovan& m = o.fx.Replicator();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'sent', 1)");
    o.SourceRun();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (2, 'not sent yet', 2)");
    EXPECT_EQ(o.Masks(), "0/1,1/0");

    // An answer to package 1 that names both log rows (as a wrong or forged
    // answer would): only the row pending for the target may be cleared.
    TMemoryStream answer;
    TPackageHeader header;
    WritePackageHeader(header, kPackageVersion);
    header.SchemaId = 1;
    header.GroupId = 1;
    header.SourceDBId = 1;
    header.TargetDBId = 2;
    header.TransferId = 50;
    header.Status = kPackageTarget;
    StorePackageHeader(answer, header);
    TAck1Block ack;
    ack.TransferId = 1;
    ack.ItemCount = 2;
    WriteAck1Block(answer, ack);
    WriteResultItem(answer, false, 1, "", "");
    WriteResultItem(answer, false, 2, "", "");
    FinishPackage(answer, 0, header);
    answer.SetPosition(0);

    TIBDatabase db;
    std::string prefix;
    m.ConnectReplDatabase(db, 1, 0, 1, false, prefix);
    m.ProcessAckPackage(db, prefix, 1, 1, 1, 2, 50, answer, o.SourceDir() + "/", 0);
    EXPECT_EQ(o.Masks(), "1/0");
    EXPECT_EQ(o.Logged("Acknowledged 1 record(s) that were not pending for the target"), 1);

    // A package of another target or with another number is refused whole.
    answer.SetPosition(0);
    EXPECT_THROW(m.ProcessAckPackage(db, prefix, 1, 1, 1, 2, 51, answer, o.SourceDir() + "/", 0), EMirrovanError);
}

TEST(OfflineRecovery, ABuildWhosePackageCannotBeSavedMarksNothing) {
    OfflineFixture o;
    TMirrovan& m = o.fx.Replicator();
    Exec(*o.fx.User(), "INSERT INTO ITEMS VALUES (1, 'one', 1)");
    // Something in the way of the package file: the save fails at its end.
    const std::filesystem::path blocker = o.SourceDirPath() / m.GetPackageName(1, 'S', 1, 1, 2, 1);
    std::filesystem::create_directories(blocker);
    OfflineFixture::WriteFile(blocker / "x", "x");
    {
        TIBDatabase db;
        std::string prefix;
        m.ConnectReplDatabase(db, 1, 0, 1, false, prefix);
        EXPECT_ANY_THROW(m.PrepareSourcePackage(db, prefix, 1, 1, 1, 2, o.SourceDirPath().string() + "/", true));
    }
    EXPECT_EQ(o.Masks(), "1/0");
    EXPECT_TRUE(o.Transfers(o.fx.SourceName()).empty());
    EXPECT_EQ(OfflineFixture::Files(o.SourceDirPath()), std::vector<std::string>{blocker.filename().string()});

    std::filesystem::remove_all(blocker);
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "0/1");
    o.TargetRun();
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "");
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
}

// A replicator whose target fails on one record with an error no target
// classifies (as a lost connection or a lock conflict would).
class TFlakyTarget : public TReplTargetDatabase {
public:
    TFlakyTarget(std::unique_ptr<TReplTargetDatabase> inner, int failAt) : inner_(std::move(inner)), failAt_(failAt) {
        Replicator = inner_->Replicator;
        DBId = inner_->DBId;
        DBMask = inner_->DBMask;
        ObjPrefix = inner_->ObjPrefix;
    }
    int GetSQLDialect() const override { return inner_->GetSQLDialect(); }
    void SynchronizeRelation(const TSyncRecord& sync, TIBDatabase& sourceDB, TSyncCounters& counters) override {
        inner_->SynchronizeRelation(sync, sourceDB, counters);
    }
    void ApplyLogRecord(TReplLogRecord& rec, uint16_t options, TStream& conflict, int32_t& count,
                        TStatementSink& sink) override {
        if (++calls_ == failAt_) throw std::runtime_error("connection reset by peer");
        inner_->ApplyLogRecord(rec, options, conflict, count, sink);
    }
    TIBDatabase* TargetConnection() override { return inner_->TargetConnection(); }
    TAppliedRecord* AppliedRecord() override { return inner_->AppliedRecord(); }
    void RaiseSnapshot(int32_t seqId) override { inner_->RaiseSnapshot(seqId); }

private:
    std::unique_ptr<TReplTargetDatabase> inner_;
    int failAt_;
    int calls_ = 0;
};

class TFlakyReplicator : public TMirrovan {
public:
    std::unique_ptr<TReplTargetDatabase> CreateTargetDatabase(int32_t schemaId, int32_t groupId,
                                                              const std::string& keyColumn, int32_t keyValue,
                                                              std::string& name, std::string& objPrefix) override {
        return std::make_unique<TFlakyTarget>(
            TMirrovan::CreateTargetDatabase(schemaId, groupId, keyColumn, keyValue, name, objPrefix), 2);
    }
};

TEST(OfflineRecovery, AnApplyThatCannotAnswerEveryRecordIsTakenAgain) {
    OfflineFixture o;
    {
        auto user = o.fx.User();
        for (int id = 1; id <= 3; ++id) Exec(*user, Format("INSERT INTO ITEMS VALUES ({0}, 'n{0}', {0})", id));
    }
    o.SourceRun();
    {
        TFlakyReplicator flaky;
        test::LineLogger log;
        flaky.DBLog = &log;
        flaky.SetConfigDatabase(&o.fx.Config());
        TIBDatabase db;
        std::string prefix;
        flaky.ConnectReplDatabase(db, 1, 1, 2, false, prefix);
        flaky.ReplicateOfflineTarget(db, prefix, {1}, {}, {}, o.TargetDir(), true, true, false, 0);
        EXPECT_EQ(test::ReplRunFixture::Count(log, "3||connection reset by peer"), 1);
        flaky.SetConfigDatabase(nullptr);
    }
    // No answer, the package unprocessed and still in the directory.
    EXPECT_TRUE(OfflineFixture::Files(o.shared).empty());
    EXPECT_EQ(o.Transfers(o.fx.TargetAName()), std::vector<std::string>{"1|S|NYN|0|N"});
    EXPECT_EQ(OfflineFixture::Files(o.TargetDir()),
              std::vector<std::string>{o.fx.Replicator().GetPackageName(1, 'S', 1, 1, 2, 1)});

    // The next run takes it again and answers every record.
    o.TargetRun();
    EXPECT_EQ(o.TargetItems(), o.SourceItems());
    o.SourceRun();
    EXPECT_EQ(o.Masks(), "");
}

}  // namespace
}  // namespace mirro
