// The offline runs (TMirrovan::ReplicateOfflineSource / ReplicateOfflineTarget)
// and their steps that prepare and process package files.
#include <memory>
#include <vector>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/ConfigVersion.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/RunLock.h"
#include "engine/ServerGuards.h"
#include "engine/offline/OfflineFiles.h"
#include "engine/offline/OfflineSql.h"
#include "engine/offline/OfflineSteps.h"
#include "engine/offline/PackageOrder.h"
#include "engine/offline/ReceiptAnswer.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/targets/TargetErrors.h"

namespace mirro {

namespace {

struct TOfflineRow {
    int32_t schemaId, groupId, dbId;
};

}  // namespace

int32_t TMirrovanReplication::PrepareSourcePackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                                   int32_t groupId, int32_t sourceDBId, int32_t dbId,
                                                   const std::string& dir, bool onlyWithRecords) {
    EnsurePackageDirectory(dir);
    TMemoryStream stream;
    std::string saved;
    try {
        return BuildSourcePackage(
            database, prefix, schemaId, groupId, sourceDBId, dbId, stream, onlyWithRecords, [&](int32_t transferId) {
                const std::string name =
                    GetPackageName(schemaId, kPackageSource, groupId, sourceDBId, dbId, transferId);
                LogDB(0, Format("Prepared package: \"{}\"", name));
                SavePackageFile(dir + name, stream);
                saved = dir + name;
            });
    } catch (...) {
        // The transaction that records the package did not commit.
        if (!saved.empty()) DeletePackageFile(saved);
        throw;
    }
}

void TMirrovanReplication::ProcessReceivedPackages(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                                   char kind, int32_t groupId, int32_t sourceDBId, int32_t dbId,
                                                   const std::string& dir, uint16_t options) {
    OfflineStepStarts();
    const std::string transferTable = ReplTableName(database, prefix, "TRANSFER");
    const TLinkTransfers link{Self(), database, transferTable, schemaId, groupId, dbId};
    std::vector<TReceivedDataPackage> rows;
    {
        TDefaultTransactionScope transaction(Self(), database);
        auto sql = DefaultStatement(database, Format("SELECT * FROM {} WHERE SCHEMAID={} AND STATUS='{}' AND "
                                                     "GROUPID={} AND DBID={} AND STAMP_PROC IS NULL AND STAMP_REC IS "
                                                     "NOT NULL ORDER BY TRANSFERID /*STAMP..not GMT*/",
                                                     transferTable, schemaId, kind, groupId, dbId));
        SQLExecQuery(*sql);
        while (!sql->Eof()) {
            TReceivedDataPackage row;
            row.TransferId = ColumnInt(sql->FieldByName("TRANSFERID"));
            row.StampRec = sql->FieldByName("STAMP_REC").AsDateTime();
            rows.push_back(row);
            SQLNext(*sql);
        }
        SQLClose(*sql, false);
        transaction.Commit();
    }
    auto nameOf = [&](int32_t transferId) {
        return GetPackageName(schemaId, kind, groupId, sourceDBId, dbId, transferId);
    };

    // Processes one package; false when it failed (logged).
    int32_t processed = 0;
    auto process = [&](const TReceivedDataPackage& row) {
        const std::string name = nameOf(row.TransferId);
        std::string answerFile;
        try {
            LogDB(0, Format("Processing package: \"{}\"", name));
            TMemoryStream package;
            package.LoadFromFile(dir + name);
            // The file must be the package its row stands for.
            if (ReadPackageHeader(package).TransferId != row.TransferId) RaiseBadPackage();
            package.SetPosition(0);
            if (kind == kPackageTarget) {
                ProcessAckPackage(database, prefix, schemaId, groupId, sourceDBId, dbId, row.TransferId, package, dir,
                                  options, [&](int32_t) {
                                      ExecSQL(database, Format("UPDATE {} SET TRANSFERID_ACK=NULL,STAMP_PROC= {} WHERE "
                                                               "SCHEMAID={} AND STATUS='{}' AND TRANSFERID={} AND "
                                                               "GROUPID={} AND DBID={}",
                                                               transferTable, DateTimeToSQL(Now()), schemaId, kind,
                                                               row.TransferId, groupId, dbId));
                                  });
            } else {
                EnsurePackageDirectory(dir);
                TMemoryStream answer;
                TDateTime procStamp = 0;
                ApplySourcePackage(
                    database, prefix, schemaId, groupId, sourceDBId, dbId, package, answer, dir, row.StampRec, options,
                    procStamp, [&](int32_t answerId) {
                        const std::string answerName =
                            GetPackageName(schemaId, kPackageTarget, groupId, sourceDBId, dbId, answerId);
                        LogDB(0, Format("Prepared package: \"{}\"", answerName));
                        SavePackageFile(dir + answerName, answer);
                        answerFile = dir + answerName;
                        ExecSQL(database, Format("UPDATE {} SET STAMP_PROC={}, TRANSFERID_ACK={} WHERE SCHEMAID={} AND "
                                                 "STATUS='{}' AND TRANSFERID={} AND GROUPID={} AND DBID={}",
                                                 transferTable, DateTimeToSQL(procStamp), answerId, schemaId, kind,
                                                 row.TransferId, groupId, dbId));
                    });
            }
            ++processed;
            OfflineProgress();
            DeletePackageFile(dir + name);
            return true;
        } catch (const std::exception& e) {
            // The answer is saved right before the commit: an error after it
            // means the commit failed, so the answer is not recorded either.
            if (!answerFile.empty()) DeletePackageFile(answerFile);
            if (IsRunConnectionLost(e, database, CfgDatabase())) throw;
            LogDB(3, e.what());
            // The package waits; unless a lock conflict or the run's stop
            // ended its apply, the run has failed (the target's set-up needs
            // a repair, the package cannot be read, ...).
            if (!IsTransientTargetError(e) && !OfflineStopDue()) ++runFaults_;
            return false;
        }
    };

    if (kind == kPackageTarget) {
        // Answers are taken in as they come.
        for (const TReceivedDataPackage& row : rows) {
            if (OfflineStopDue()) break;
            process(row);
        }
        LogRepl(0, Format("Processed {} package(s)", processed));
        return;
    }

    // Data packages are applied in the order the source made them: each one
    // after its predecessor, and none after one that failed.
    for (TReceivedDataPackage& row : rows) row.Link = ReadPackageFileLink(dir + nameOf(row.TransferId));
    TDataPackageOrder order(std::move(rows), [&](int32_t transferId) { return DataPackageApplied(link, transferId); });
    while (!OfflineStopDue()) {
        const std::optional<TReceivedDataPackage> next = order.Next();
        if (!next || !process(*next)) break;
        order.Applied(next->TransferId);
    }
    for (const auto& [waiting, previous] : order.Waiting())
        LogRepl(0, Format("Package \"{}\" waits for package \"{}\"", nameOf(waiting), nameOf(previous)));
    LogRepl(0, Format("Processed {} package(s)", processed));
    // Packages to report that no answer of this run reported.
    if (processed > 0) return;
    try {
        PrepareReceiptAnswer(Self(), database, prefix, schemaId, groupId, sourceDBId, dbId, dir);
    } catch (const std::exception& e) {
        if (IsRunConnectionLost(e, database, CfgDatabase())) throw;
        ++runFaults_;
        LogDB(3, e.what());
    }
}

namespace {

void RunOffline(TMirrovan& m, bool sourceRun, TIBDatabase& database, const std::string& prefix,
                const TIntegerOpenArray& schemaIds, const TIntegerOpenArray& groupIds, const TIntegerOpenArray& dbIds,
                const std::string& offlineDir, bool receiveData, bool sendData, bool resendData, uint16_t options) {
    std::string conditions;
    for (const std::string& condition :
         {IdListCondition(schemaIds, "SCHEMAID"), IdListCondition(groupIds, "GROUPID"), IdListCondition(dbIds, "DBID")})
        if (!condition.empty()) conditions += condition + " AND ";

    std::vector<TOfflineRow> rows;
    TIBTransaction& config = m.ConfigTransaction();
    const bool started = !config.InTransaction();
    if (started) m.StartTransaction(config);
    {
        TIBSQL sql(&m.CfgDatabase(), &config);
        sql.SetParamCheck(false);
        sql.SetSQL(Format("SELECT SCHEMAID,GROUPID,DBID FROM {} WHERE GROUPID<>0 AND {}OFFTRANSFER IS NOT NULL",
                          m.ConfigTableName(kCfgSchemaDb), conditions));
        m.SQLExecQuery(sql);
        while (!sql.Eof()) {
            rows.push_back({sql.Fields(0).AsInteger(), sql.Fields(1).AsInteger(), sql.Fields(2).AsInteger()});
            m.SQLNext(sql);
        }
        m.SQLClose(sql, false);
    }
    if (rows.empty()) m.LogRepl(0, "There is no valid offline replication schema to process");

    try {
        for (const TOfflineRow& row : rows) {
            // The first row is always served (its steps stop once they made
            // progress).
            if (&row != &rows.front() && m.StopRequested()) break;
            // Two runs of one target (the source side: also an online run of
            // it) never work at the same time; this one leaves it.
            TRunLock lock(m, database, prefix);
            if (!lock.Acquire(row.schemaId, row.groupId, row.dbId)) {
                m.LogRepl(0, Format("SchemaId: {}, GroupId: {}, DBId: {} is served by another run now: skipped",
                                    row.schemaId, row.groupId, row.dbId));
                continue;
            }
            const int32_t sourceDBId = m.GetSourceDBId(row.schemaId);
            SetOfflineContext(m, row.schemaId, row.groupId, sourceDBId, row.dbId,
                              sourceRun ? kPackageSource : kPackageTarget);
            std::string dir = m.ExpandVariables(offlineDir, nullptr, std::string());
            // An empty directory would put the packages at the root of the file
            // system.
            if (dir.empty()) throw EMirrovanError("The offline directory is not defined", 0);
            if (dir.back() != '/') dir += '/';
            // A source run takes answers in and sends data packages; a target
            // run the other way round (its answers are made while processing).
            const char incoming = sourceRun ? kPackageTarget : kPackageSource;
            const char outgoing = sourceRun ? kPackageSource : kPackageTarget;
            if (receiveData)
                m.ReceivePackages(database, prefix, row.schemaId, incoming, row.groupId, sourceDBId, row.dbId, dir);
            m.ProcessReceivedPackages(database, prefix, row.schemaId, incoming, row.groupId, sourceDBId, row.dbId, dir,
                                      options);
            // A stop asked for while the answers were taken in ends the run
            // before it builds a package; the next run builds it.
            if (m.StopRequested()) break;
            if (sourceRun)
                m.PrepareSourcePackage(database, prefix, row.schemaId, row.groupId, sourceDBId, row.dbId, dir, true);
            if (sendData)
                m.SendPackages(database, prefix, row.schemaId, outgoing, row.groupId, sourceDBId, row.dbId, dir,
                               resendData);
        }
    } catch (...) {
        // The statistics written so far stay; the run's error goes on.
        try {
            if (started && config.InTransaction()) m.Commit(config, false);
        } catch (...) {
        }
        throw;
    }
    if (config.InTransaction()) m.Commit(config, false);
}

}  // namespace

void TMirrovanReplication::ReplicateOfflineSource(TIBDatabase& database, const std::string& objPrefix,
                                                  const TIntegerOpenArray& schemaIds, const TIntegerOpenArray& groupIds,
                                                  const TIntegerOpenArray& dbIds, const std::string& offlineDir,
                                                  bool receiveData, bool sendData, bool resendData, uint16_t options) {
    runFaults_ = 0;
    OfflineStepStarts();
    RunOffline(Self(), true, database, objPrefix, schemaIds, groupIds, dbIds, offlineDir, receiveData, sendData,
               resendData, static_cast<uint16_t>(options & 2));
}

void TMirrovanReplication::ReplicateOfflineTarget(TIBDatabase& database, const std::string& objPrefix,
                                                  const TIntegerOpenArray& schemaIds, const TIntegerOpenArray& groupIds,
                                                  const TIntegerOpenArray& dbIds, const std::string& offlineDir,
                                                  bool receiveData, bool sendData, bool resendData, uint16_t options) {
    runFaults_ = 0;
    OfflineStepStarts();
    RunOffline(Self(), false, database, objPrefix, schemaIds, groupIds, dbIds, offlineDir, receiveData, sendData,
               resendData, options);
}

}  // namespace mirro
