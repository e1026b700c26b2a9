// TMirrovan::ProcessAckPackage: an answer package ('T') processed at the
// source.
//
// A record that the answered data package carried but that the answer does
// not mention would stay pending for the target for good: its bit goes back
// from DBMASK_PENDING to DBMASK, so the next data package carries it again.
// The records a package carried are read from its saved file, which the
// answer retires.
#include <set>
#include <string>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/offline/OfflineFiles.h"
#include "engine/offline/OfflineSql.h"
#include "engine/offline/PackageOrder.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/package/PackageRecordIds.h"
#include "engine/retire/LogProcStatements.h"
#include "engine/retire/LogRetirement.h"
#include "engine/targets/ReplTarget.h"

namespace mirro {

// Works through the blocks of one answer inside a single transaction: any error rolls back the
// whole answer. Files are only noted on the way and deleted after the commit, so a rollback never
// leaves rows whose package file is already gone.
void TMirrovanReplication::ProcessAckPackage(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                             int32_t groupId, int32_t sourceDBId, int32_t dbId, int32_t transferId,
                                             TStream& package, const std::string& dir, uint16_t options,
                                             const TPackageFinish& finish) {
    const TPackageHeader header = ReadPackageHeader(package);
    CheckPackageMagic(header);
    // All ids must match what the caller expects before the CRC is computed or a row is touched.
    if (header.SchemaId != schemaId || header.GroupId != groupId || header.TargetDBId != dbId ||
        header.SourceDBId != sourceDBId || header.TransferId != transferId || header.Status != kPackageTarget)
        RaiseBadPackage();
    CheckPackageCrc(header, package);
    // The bits that stand for this target in the log's masks; -1 is refused, since as a mask it
    // would cover every target.
    const int32_t mask = GetDBMask(header.SchemaId, header.GroupId, dbId);
    if (mask == -1) RaiseBadPackage();

    TDefaultTransactionScope transaction(Self(), database);
    const std::string transferTable = ReplTableName(database, prefix, "TRANSFER");
    const std::string logTable = ReplTableName(database, prefix, "LOG");
    const TLinkTransfers link{Self(), database, transferTable, schemaId, groupId, dbId};
    std::vector<std::string> filesToDelete;
    int32_t acknowledges = 0, records = 0, acknowledges3 = 0, resends = 0, skipped = 0;
    TLogProcStatements logProcs;  // LOG_DELETE prepared once for the answer
    TLogRetirement answered(database, prefix, TLogRetirement::TForm::Answered);

    // A negative kind ends the package. Peeking does not consume the block, so each case must read
    // its block to the end, including the items of an acknowledge, or the next peek would land in
    // the middle of it.
    for (int kind = PeekBlockKind(package); kind >= 0; kind = PeekBlockKind(package)) {
        switch (kind) {
            case kBlockAck1: {
                const TAck1Block block = ReadAck1Block(package);
                // The row of the data package takes the id of this answer and the target's own
                // receive and process stamps.
                ExecSQL(database, Format("UPDATE {} SET TRANSFERID_ACK={},STAMP_REC={},STAMP_PROC={} WHERE "
                                         "SCHEMAID={} AND STATUS='S' AND TRANSFERID={} AND GROUPID={} AND DBID={}",
                                         transferTable, transferId, StampToSQL(block.StampRec),
                                         StampToSQL(block.StampProc), schemaId, block.TransferId, groupId, dbId));
                const std::string dataName =
                    GetPackageName(schemaId, kPackageSource, groupId, sourceDBId, dbId, block.TransferId);
                filesToDelete.push_back(dir + dataName);
                ++acknowledges;
                // Starts with every record of the data package and loses each one the answer
                // mentions; what is left goes back to DBMASK below. Without the saved file it
                // stays empty and nothing is returned.
                std::set<int32_t> unanswered;
                if (PackageFileExists(dir + dataName)) {
                    // An unreadable data package is only logged, because the answered records can
                    // be retired without it.
                    try {
                        TMemoryStream data;
                        data.LoadFromFile(dir + dataName);
                        for (int32_t seqId : PackageRecordSeqIds(data)) unanswered.insert(seqId);
                    } catch (const std::exception& e) {
                        LogDB(3, Format("Package \"{}\" cannot be read: {}", dataName, e.what()));
                    }
                }
                // Only the bits still pending for this target are cleared:
                // an answer never touches what was not sent to it.
                auto retireOne = [&](int32_t seqId, int32_t actionType, const std::string& text,
                                     const std::string& conflictBytes) {
                    const TVariant pending =
                        QueryValue(database, Format("SELECT DBMASK_PENDING FROM {} WHERE SCHEMAID={} AND SEQID={}",
                                                    logTable, schemaId, seqId));
                    // With DBMASK_PENDING 6 and mask 4, bits is 4 and the other target's bit 2 is
                    // left alone. A missing row or a NULL gives 0, which is counted as skipped, so
                    // an answer processed twice does no harm.
                    const int32_t bits = pending.IsNull() ? 0 : static_cast<int32_t>(pending.AsInt64()) & mask;
                    if (bits == 0) {
                        ++skipped;
                        return;
                    }
                    // Must live until CallLogDelete returns; an empty conflict record is passed as
                    // a null pointer instead.
                    TMemoryStream conflict(conflictBytes);
                    CallLogDelete(database, prefix, schemaId, seqId, bits, actionType, text,
                                  conflictBytes.empty() ? nullptr : &conflict, &logProcs);
                    ++records;
                };
                // Records answered without a text or conflict record go many
                // to a statement, in the order of the answer; when such a
                // statement fails, its rows go one by one.
                std::vector<int32_t> plain;
                auto retirePlain = [&] {
                    if (plain.empty()) return;
                    std::vector<int32_t> seqIds;
                    // Empties the list before the statement runs, so it is ready for the next rows
                    // and no record is taken twice.
                    seqIds.swap(plain);
                    ListElseRows(
                        seqIds.size(),
                        [&] {
                            // The totals are added only after Retire returned. When it throws,
                            // nothing has been counted, and the row-by-row way counts these
                            // records itself.
                            const TRetireTotals totals = answered.Retire(schemaId, seqIds, mask);
                            records += totals.LogUpdated + totals.LogDeleted;
                            skipped += totals.Skipped;
                        },
                        [&](size_t i) { retireOne(seqIds[i], 0, std::string(), std::string()); });
                };
                for (int32_t i = 0; i < block.ItemCount; ++i) {
                    const TResultItem item = ReadResultItem(package);
                    // Erasing an id that is not in the set has no effect, so repeated items or a
                    // missing data file need no special case.
                    unanswered.erase(item.SeqId);
                    // A failed item becomes action 2 only when the options ask for reports to the
                    // source; otherwise it is retired with action 0 like a success, though its
                    // text or conflict record still sends it the single way.
                    const int32_t actionType = item.Failed() && (options & kReplReportToSource) != 0 ? 2 : 0;
                    if (actionType == 0 && item.Text.empty() && item.Conflict.empty()) {
                        plain.push_back(item.SeqId);
                        if (plain.size() >= TLogRetirement::kMaxRows) retirePlain();
                        continue;
                    }
                    // The waiting plain records go first, so that the log is changed in the order
                    // of the answer.
                    retirePlain();
                    retireOne(item.SeqId, actionType, item.Text, item.Conflict);
                }
                // Retires the last, partly filled list; without it up to kMaxRows - 1 answered
                // records would stay pending.
                retirePlain();
                // With mask 4, DBMASK 1 and DBMASK_PENDING 6, the record ends with DBMASK 5 and
                // DBMASK_PENDING 2. DBMASK is assigned first, while the pending bit is still
                // there. A record not pending for this target keeps both values.
                for (int32_t seqId : unanswered)
                    ExecSQL(database, Format("UPDATE {0} SET DBMASK=BIN_OR(DBMASK,BIN_AND(DBMASK_PENDING,{1})),"
                                             "DBMASK_PENDING=BIN_AND(DBMASK_PENDING,BIN_NOT({1})) WHERE SCHEMAID={2} "
                                             "AND SEQID={3}",
                                             logTable, mask, schemaId, seqId));
                if (!unanswered.empty())
                    LogDB(3, Format("{} record(s) of package \"{}\" got no answer and are sent again",
                                    unanswered.size(), dataName));
                break;
            }
            case kBlockAck3: {
                const TAck3Block block = ReadAck3Block(package);
                // Here the row is that of an earlier answer, status 'T', whose sending stamp the
                // other side reports.
                ExecSQL(database,
                        Format("UPDATE {} SET STAMP_SENT={} WHERE SCHEMAID={} AND STATUS='T' AND "
                               "TRANSFERID={} AND GROUPID={} AND DBID={}",
                               transferTable, StampToSQL(block.StampSent), schemaId, block.TransferId, groupId, dbId));
                ++acknowledges3;
                break;
            }
            case kBlockResend: {
                const TResendBlock block = ReadResendBlock(package);
                // The callback only notes the data file for deletion after the commit, like the
                // acknowledged ones.
                TakeResendBlock(link, kPackageSource, block, [&] {
                    filesToDelete.push_back(
                        dir + GetPackageName(schemaId, kPackageSource, groupId, sourceDBId, dbId, block.TransferId));
                });
                ++resends;
                break;
            }
            default:
                // An unknown kind has no known length to skip, so the whole answer is refused and
                // rolled back.
                RaiseBadPackage();
        }
    }
    if (skipped > 0) LogDB(3, Format("Acknowledged {} record(s) that were not pending for the target", skipped));
    LogRepl(0, Format("Processed: {} acknowledge(s) ({} REPL$LOG record(s)), {} 2nd acknowledge(s), {} resend(s)",
                      acknowledges, records, acknowledges3, resends));
    // Runs before the commit, so an exception from it undoes the answer and keeps the files.
    if (finish) finish(transferId);
    transaction.Commit();
    // Errors are ignored here: the rows are already committed, and a file that does not exist is
    // no problem.
    for (const std::string& file : filesToDelete) DeletePackageFile(file);
}

}  // namespace mirro
