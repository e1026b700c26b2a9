// TMirrovan::BuildSourcePackage: a data package ('S') of one target.
//
// The log, its field values and the current rows are read in one read-only
// snapshot (a read-committed cursor over the log passes over rows that
// commit while others are deleted), through a second connection to the
// source when one can be opened; the bits move to DBMASK_PENDING (on a
// thread of their own meanwhile, TPendingMoves) and the package's TRANSFER
// row is written in the given connection's default transaction, committed
// together once the package is complete.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Clocks.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/SecondConnection.h"
#include "engine/offline/OfflineFiles.h"
#include "engine/offline/OfflineSql.h"
#include "engine/offline/PackageOrder.h"
#include "engine/offline/PackageRelations.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/retire/PendingMoves.h"
#include "engine/source/SourceReader.h"
#include "engine/targets/TargetErrors.h"

namespace mirro {

namespace {

// Closes a statement at the end of a scope, also on an error.
struct TCloseGuard {
    TMirrovan& replicator;
    TIBSQL& statement;
    ~TCloseGuard() {
        try {
            if (statement.Open()) replicator.SQLClose(statement, true);
        } catch (...) {
        }
    }
};

}  // namespace

bool TMirrovanReplication::CarryUnreadable(TIBDatabase& database, const std::string& prefix, TReplLogRecord& rec,
                                           int32_t mask, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        if (!IsValueConversionError(e)) return false;
        const EMirrovanError failed = SourceValueError(e, rec);
        CallLogDelete(database, prefix, rec.SchemaId, rec.SeqId, mask, 2, failed.what(), nullptr);
        LogDB(3, failed.what());
        ++runFaults_;
        return true;
    } catch (...) {
        return false;
    }
}

int32_t TMirrovanReplication::BuildSourcePackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                                 int32_t groupId, int32_t sourceDBId, int32_t dbId, TStream& stream,
                                                 bool onlyWithRecords, const TPackageFinish& finish) {
    TDefaultTransactionScope transaction(Self(), database);
    const std::string transferTable = ReplTableName(database, prefix, "TRANSFER");
    const int dialect = database.SQLDialect();

    // The build reads through a connection of its own where it can open
    // one, so that the written records' bits move to pending through the
    // given one meanwhile (TPendingMoves); else through the given one.
    const std::unique_ptr<TIBDatabase> readConnection = OpenSecondConnection(database);
    TIBDatabase& reading = readConnection ? *readConnection : database;
    TIBTransaction readTransaction(&reading);
    readTransaction.Params().Assign({"read", "concurrency"});
    StartTransaction(readTransaction);
    struct TEndRead {
        TMirrovan& replicator;
        TIBTransaction& transaction;
        ~TEndRead() {
            try {
                if (transaction.InTransaction()) replicator.Rollback(transaction, false, true);
            } catch (...) {
            }
        }
    } endRead{Self(), readTransaction};

    const TDateTime now = Now();
    TPackageHeader header = NewPackageHeader(schemaId, groupId, sourceDBId, dbId, now, kPackageSource);
    const int64_t start = stream.Position();
    bool written = false;
    auto writePlaceholder = [&] {
        if (!written) StorePackageHeader(stream, header);
        written = true;
    };

    // The log, its values and the current rows, in the build's snapshot.
    TSourceReader reader(Self(), reading, readTransaction, prefix, TLogScope::Of(schemaId, groupId), false);
    reader.Open();

    const int32_t mask = GetDBMask(schemaId, groupId, dbId);
    if (mask == -1)
        throw EMirrovanError(
            Format("Target database does not exist, SchemaId: {}, GroupId: {}, DBId: {}", schemaId, groupId, dbId), 1);
    reader.SetTargetBits(mask);

    int32_t records = 0, relations = 0;
    const int64_t t0 = GetTickMs();
    ClearCache();
    // The relation definitions, read once per relation.
    TPackageRelations relationDefs(Self());
    // The bits of the records written move to DBMASK_PENDING.
    TPendingMoves pending(Self(), database, prefix, schemaId, mask, readConnection != nullptr);
    TReplLogRecord_Online rec(Self());
    while (!reader.Eof() && !(records > 0 && StopRequested())) {
        if ((reader.DBMask() & mask) != 0) {
            reader.Load(rec);
            TPackageRelations::TRelation& relation = relationDefs.Find(rec.SchemaId, rec.GroupId, rec.RelationId);
            rec.CacheKey = relation.Prefix;
            if (relation.Defined) {
                rec.FieldDefs = relationDefs.Defs(relation, dialect);
                rec.FieldDefs.KeyValueConditions(dialect, dialect, rec.NewKey, rec.OldKey, rec.ReplType);
                if (rec.FieldDefs.SourceKeyCondition.empty())
                    throw EMirrovanError(Format("No primary key for \"{}\"", rec.FieldDefs.RelationName), 2);
                writePlaceholder();
                bool written = true;
                try {
                    reader.Attach(rec, true);
                    try {
                        WritePackageRecord(rec, stream, records, relations);
                    } catch (...) {
                        reader.Release(rec);
                        throw;
                    }
                    reader.Release(rec);
                } catch (const std::exception& e) {
                    // The source's own error, when reading it failed.
                    std::exception_ptr error = std::current_exception();
                    if (const auto* read = dynamic_cast<const ESourceReadFailed*>(&e)) error = read->Source;
                    // The rows before this one come first.
                    pending.Finish();
                    if (!CarryUnreadable(database, prefix, rec, mask, error)) {
                        LogDB(3, Format("Offline replication error: \"{}\", SeqId: {}", e.what(), rec.SeqId));
                        std::rethrow_exception(error);
                    }
                    written = false;
                }
                if (written) pending.Add(rec.SeqId);
            }
        }
        DoUpdateStatus(static_cast<uint32_t>(GetTickMs() - t0), static_cast<uint32_t>(records));
        reader.Next();
    }
    reader.Close();
    pending.Finish();

    if (!written && onlyWithRecords) {
        LogRepl(0, "No data in REPL$LOG");
        transaction.Commit();
        return 0;
    }

    int32_t transferId = 0;
    int32_t acknowledges = 0, resends = 0;
    auto takeTransferId = [&] {
        EnsureTransferId(database, transferId, prefix);
        if (transferId == 0) throw EMirrovanError(Format("Generator \"{}GEN_TRANSFERID\" does not exist", prefix), 1);
    };

    const TLinkTransfers link{Self(), database, transferTable, schemaId, groupId, dbId};
    // Acknowledge2: answers processed here that the target has not heard of,
    // those that answer no data package included.
    auto ackSQL = DefaultStatement(
        database,
        Format("SELECT T.TRANSFERID,T.STAMP_REC,T.STAMP_PROC,S.STAMP_SENT,S.TRANSFERID AS TRANSFERIDS FROM {0} S "
               "INNER JOIN {0} T ON S.STATUS='S' AND T.STATUS='T' AND S.TRANSFERID_ACK=T.TRANSFERID AND "
               "S.SCHEMAID=T.SCHEMAID AND S.GROUPID=T.GROUPID AND S.DBID=T.DBID AND T.TRANSFERID_ACK IS NULL "
               "WHERE S.SCHEMAID={1} AND S.GROUPID={2} AND S.DBID={3} UNION ALL {4}",
               transferTable, schemaId, groupId, dbId, ReceiptAnswersToConfirm(link)));
    SQLExecQuery(*ackSQL);
    {
        TCloseGuard ackGuard{Self(), *ackSQL};
        if (!ackSQL->Eof()) {
            writePlaceholder();
            takeTransferId();
        }
        while (!ackSQL->Eof() && !StopRequested()) {
            TAck2Block block;
            block.TransferId = ColumnInt(ackSQL->FieldByName("TRANSFERIDS"));
            block.TransferIdAck = ColumnInt(ackSQL->FieldByName("TRANSFERID"));
            block.StampSent = ColumnStamp(ackSQL->FieldByName("STAMP_SENT"));
            block.StampRec = ColumnStamp(ackSQL->FieldByName("STAMP_REC"));
            block.StampProc = ColumnStamp(ackSQL->FieldByName("STAMP_PROC"));
            WriteAck2Block(stream, block);
            ExecSQL(database,
                    Format("UPDATE {} SET TRANSFERID_ACK={} WHERE SCHEMAID={} AND STATUS='T' AND TRANSFERID={} AND "
                           "GROUPID={} AND DBID={}",
                           transferTable, transferId, schemaId, block.TransferIdAck, groupId, dbId));
            ++acknowledges;
            SQLNext(*ackSQL);
        }
    }

    // Resend: answers received here more than once.
    resends = WriteResendBlocks(link, kPackageTarget, stream, writePlaceholder);

    LogRepl(0, Format("Processed: {} record(s) in {} relation(s), {} acknowledge(s), {} resend(s)", records, relations,
                      acknowledges, resends));
    if (!written) {
        transaction.Commit();
        return 0;
    }
    takeTransferId();
    header.TransferId = transferId;
    // The target applies the link's packages in the order they were made.
    header.Link = TPackageLink{true, LastDataPackage(link)};
    FinishPackage(stream, start, header);
    ExecSQL(database, Format("INSERT INTO {}(TRANSFERID,STATUS,SCHEMAID,GROUPID,DBID,STAMP) "
                             "VALUES ({},'S',{},{},{},{})",
                             transferTable, transferId, schemaId, groupId, dbId, DateTimeToSQL(now)));
    if (finish) finish(transferId);
    transaction.Commit();
    return transferId;
}

}  // namespace mirro
