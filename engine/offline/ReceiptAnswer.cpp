/*
 * Builds an answer package out of resend blocks alone, provided that some flagged package is still
 * unprocessed. The steps run in one transaction: check for a waiting package, write the blocks,
 * obtain the transfer id, record the row, save the file and commit. The file is saved last before
 * the commit and deleted if the commit fails, so that file and row exist together.
 */
#include "engine/offline/ReceiptAnswer.h"

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/offline/OfflineFiles.h"
#include "engine/offline/OfflineSql.h"
#include "engine/offline/PackageOrder.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"

namespace mirro {

int32_t PrepareReceiptAnswer(TMirrovan& replicator, TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                             int32_t groupId, int32_t sourceDBId, int32_t dbId, const std::string& dir) {
    TDefaultTransactionScope transaction(replicator, database);
    const TLinkTransfers link{replicator, database, ReplTableName(database, prefix, "TRANSFER"),
                              schemaId,   groupId,  dbId};
    const TDateTime now = replicator.Now();
    TPackageHeader header = NewPackageHeader(schemaId, groupId, sourceDBId, dbId, now, kPackageTarget);
    // Only a package that waits needs the source to hear of it now; one
    // received twice is reported with the next answer.
    if (replicator
            .QueryValue(database, Format("SELECT COUNT(*) FROM {} WHERE {} AND RESEND_FLAG='Y' AND "
                                         "STAMP_PROC IS NULL",
                                         link.Table, link.Rows(kPackageSource)))
            .AsInt64() == 0) {
        transaction.Commit();
        return 0;
    }
    TMemoryStream answer;
    // The header is stored through the callback, at a time when no transfer id has been requested
    // yet.
    const int32_t resends =
        WriteResendBlocks(link, kPackageSource, answer, [&] { StorePackageHeader(answer, header); });
    if (resends == 0) {
        transaction.Commit();
        return 0;
    }
    // The id is requested only once there are blocks to report, so a run with nothing to say does
    // not ask for one. An id still 0 afterwards is an error, as 0 tells the caller that no answer
    // was made.
    replicator.EnsureTransferId(database, header.TransferId, prefix);
    if (header.TransferId == 0)
        throw EMirrovanError(Format("Generator \"{}GEN_TRANSFERID\" does not exist", prefix), 1);
    // The header is passed again because it now carries the transfer id, which the file name and
    // the TRANSFER row use as well.
    FinishPackage(answer, 0, header);
    replicator.ExecSQL(database, Format("INSERT INTO {}(TRANSFERID,STATUS,SCHEMAID,GROUPID,DBID,STAMP) "
                                        "VALUES ({},'T',{},{},{},{})",
                                        link.Table, header.TransferId, schemaId, groupId, dbId, DateTimeToSQL(now)));
    replicator.LogRepl(0, Format("Prepared: {} reacknowledge(s)", resends));
    const std::string name =
        replicator.GetPackageName(schemaId, kPackageTarget, groupId, sourceDBId, dbId, header.TransferId);
    replicator.LogDB(0, Format("Prepared package: \"{}\"", name));
    EnsurePackageDirectory(dir);
    SavePackageFile(dir + name, answer);
    try {
        transaction.Commit();
    } catch (...) {
        // Without its row the saved file would be an answer the database knows nothing of.
        DeletePackageFile(dir + name);
        throw;
    }
    return header.TransferId;
}

}  // namespace mirro
