/*
 * Keeps the packages of one link in order, on either side of the replication, with queries on its
 * TRANSFER rows. Every query starts from TLinkTransfers::Rows, and the stamps and RESEND_FLAG of
 * those rows are the shared state. When building, the source names its last data package as the
 * predecessor; on arrival FindPackageGap follows those links back to a missing one.
 * WriteResendBlocks and TakeResendBlock are the two ends of reporting what arrived.
 * TDataPackageOrder works in memory: the caller alternates Next and Applied, then asks Waiting for
 * what is left.
 */
#include "engine/offline/PackageOrder.h"

#include <algorithm>
#include <utility>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "engine/Mirrovan.h"
#include "engine/offline/OfflineSql.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"

namespace mirro {

namespace {

int64_t Count(const TLinkTransfers& link, const std::string& where) {
    return link.Replicator.QueryValue(link.Database, Format("SELECT COUNT(*) FROM {} WHERE {}", link.Table, where))
        .AsInt64();
}

int32_t MaxTransferId(const TLinkTransfers& link, const std::string& where) {
    // MAX over no rows is NULL, not 0. It becomes 0 here, which the callers read as "no such
    // package"; this relies on 0 never being given out as a TRANSFERID.
    const TVariant last =
        link.Replicator.QueryValue(link.Database, Format("SELECT MAX(TRANSFERID) FROM {} WHERE {}", link.Table, where));
    return last.IsNull() ? 0 : static_cast<int32_t>(last.AsInt64());
}

}  // namespace

// The column names carry no alias, so the text suits a query or update on the one table, while a
// join of TRANSFER with itself would find them ambiguous.
std::string TLinkTransfers::Rows(char status) const {
    return Format("SCHEMAID={} AND STATUS='{}' AND GROUPID={} AND DBID={}", SchemaId, status, GroupId, DBId);
}

// BuildSourcePackage asks this before it inserts the row of the package being built; after the
// insert the package would name itself as its predecessor.
int32_t LastDataPackage(const TLinkTransfers& link) { return MaxTransferId(link, link.Rows(kPackageSource)); }

std::string ResendCondition(const TLinkTransfers& link, char kind) {
    // With packages 12, 15 and 17 sent and only 15 confirmed, this is 15: the condition then
    // selects 12 again, while 17 may still be on its way and is left alone.
    const int32_t confirmed =
        MaxTransferId(link, link.Rows(kind) + " AND STAMP_SENT IS NOT NULL AND STAMP_REC IS NOT NULL");
    // The text begins with OR, so it must follow another condition; when it is empty the caller's
    // condition stands unchanged.
    if (confirmed == 0) return std::string();
    return Format("OR (STAMP_REC IS NULL AND TRANSFERID<{})", confirmed);
}

// Example: 15 arrives and names 12; 12 is received but not applied, so its own link is read and
// names 10; 10 has no received row, and the answer is After 12, Missing 10.
std::optional<TPackageGap> FindPackageGap(const TLinkTransfers& link, int32_t transferId,
                                          const TPackageLink& packageLink,
                                          const std::function<TPackageLink(int32_t)>& linkOf) {
    int32_t current = transferId;
    TPackageLink currentLink = packageLink;
    // A chain never holds more packages than the link has rows.
    for (int64_t left = Count(link, link.Rows(kPackageSource)); left >= 0; --left) {
        if (!currentLink.Linked || currentLink.PreviousTransferId == 0) return std::nullopt;
        const int32_t previous = currentLink.PreviousTransferId;
        const std::string row = Format("{} AND TRANSFERID={}", link.Rows(kPackageSource), previous);
        // A row that does not exist and a row without a receiving stamp both count as missing.
        if (Count(link, row + " AND STAMP_REC IS NOT NULL") == 0) return TPackageGap{current, previous};
        // An applied package had its own predecessors settled, so the chain needs no look further
        // back.
        if (Count(link, row + " AND STAMP_PROC IS NOT NULL") > 0) return std::nullopt;
        current = previous;
        currentLink = linkOf(previous);
    }
    return std::nullopt;
}

bool DataPackageApplied(const TLinkTransfers& link, int32_t transferId) {
    return Count(link,
                 Format("{} AND TRANSFERID={} AND STAMP_PROC IS NOT NULL", link.Rows(kPackageSource), transferId)) > 0;
}

// A stamp that decodes to 0 counts as not set. A block with neither stamp changes nothing.
void TakeResendBlock(const TLinkTransfers& link, char status, const TResendBlock& block,
                     const std::function<void()>& deleteFile) {
    const std::string row = Format("{} AND TRANSFERID={}", link.Rows(status), block.TransferId);
    if (DecodeBcdStamp(block.StampProc) > 0) {
        link.Replicator.ExecSQL(link.Database,
                                Format("UPDATE {} SET STAMP_REC={},STAMP_PROC={},TRANSFERID_ACK={} "
                                       "WHERE {}",
                                       link.Table, StampToSQL(block.StampRec), StampToSQL(block.StampProc),
                                       IntToSQLText(block.TransferIdAck), row));
        // A processing stamp alone updates the row but keeps the file; it goes only when the block
        // confirms receipt too.
        if (DecodeBcdStamp(block.StampRec) > 0) deleteFile();
    } else if (DecodeBcdStamp(block.StampRec) > 0) {
        // Received, not processed yet: what the row knows of its processing
        // stays, and so does the file (its answer still reads it).
        link.Replicator.ExecSQL(link.Database, Format("UPDATE {} SET STAMP_REC={} WHERE {} AND STAMP_PROC IS NULL",
                                                      link.Table, StampToSQL(block.StampRec), row));
    }
}

int32_t WriteResendBlocks(const TLinkTransfers& link, char status, TStream& stream,
                          const std::function<void()>& beforeFirst) {
    TMirrovan& m = link.Replicator;
    // The TRANSFERIDs whose blocks were written. The flags are cleared from this list after the
    // query is closed, so a row not reached because of a stop request keeps its flag for a later
    // package.
    std::vector<int32_t> flagged;
    {
        auto sql = DefaultStatement(
            link.Database, Format("SELECT * FROM {} T WHERE {} AND RESEND_FLAG='Y'", link.Table, link.Rows(status)));
        m.SQLExecQuery(*sql);
        while (!sql->Eof() && !m.StopRequested()) {
            // The list is still empty only at the first row, so beforeFirst runs once, and not at
            // all when nothing is flagged. BuildSourcePackage uses it to put the header in front
            // of the first block.
            if (flagged.empty() && beforeFirst) beforeFirst();
            TResendBlock block;
            block.TransferId = ColumnInt(sql->FieldByName("TRANSFERID"));
            block.TransferIdAck = ColumnInt(sql->FieldByName("TRANSFERID_ACK"));
            block.StampRec = ColumnStamp(sql->FieldByName("STAMP_REC"));
            block.StampProc = ColumnStamp(sql->FieldByName("STAMP_PROC"));
            WriteResendBlock(stream, block);
            flagged.push_back(block.TransferId);
            m.SQLNext(*sql);
        }
        m.SQLClose(*sql, false);
    }
    for (int32_t id : flagged)
        m.ExecSQL(link.Database, Format("UPDATE {} SET RESEND_FLAG='N' WHERE {} AND TRANSFERID={}", link.Table,
                                        link.Rows(status), id));
    return static_cast<int32_t>(flagged.size());
}

// BuildSourcePackage joins this by UNION ALL to the answers matched with an 'S' row, so the
// columns must keep their order and types; hence the cast of the NULL. The NOT EXISTS repeats that
// join's match in reverse, so no answer comes out of both halves and is confirmed twice.
std::string ReceiptAnswersToConfirm(const TLinkTransfers& link) {
    return Format(
        "SELECT T.TRANSFERID,T.STAMP_REC,T.STAMP_PROC,CAST(NULL AS TIMESTAMP) AS STAMP_SENT,"
        "0 AS TRANSFERIDS FROM {0} T WHERE T.SCHEMAID={1} AND T.STATUS='T' AND T.GROUPID={2} AND "
        "T.DBID={3} AND T.TRANSFERID_ACK IS NULL AND T.STAMP_PROC IS NOT NULL AND NOT EXISTS (SELECT 1 "
        "FROM {0} S WHERE S.SCHEMAID=T.SCHEMAID AND S.STATUS='S' AND S.GROUPID=T.GROUPID AND "
        "S.DBID=T.DBID AND S.TRANSFERID_ACK=T.TRANSFERID)",
        link.Table, link.SchemaId, link.GroupId, link.DBId);
}

// A damaged link is treated like an unreadable file. For FindPackageGap the result ends the chain
// there, without a gap.
TPackageLink ReadPackageFileLink(const std::string& path) {
    try {
        TFileStream file(path, TFileMode::OpenRead);
        const TPackageHeader header = ReadPackageHeader(file);
        if (!header.LinkDamaged) return header.Link;
    } catch (const std::exception&) {
    }
    return TPackageLink{};
}

TDataPackageOrder::TDataPackageOrder(std::vector<TReceivedDataPackage> received,
                                     std::function<bool(int32_t)> appliedBefore)
    : left_(std::move(received)), appliedBefore_(std::move(appliedBefore)) {}

// The predecessor is looked up first among those applied in this run, then among those still
// waiting, and only then through appliedBefore_, whose answer is kept so that repeated calls do
// not ask again.
bool TDataPackageOrder::Ready(const TReceivedDataPackage& package) {
    const int32_t previous = package.Link.Linked ? package.Link.PreviousTransferId : 0;
    if (previous == 0) return true;
    if (std::find(applied_.begin(), applied_.end(), previous) != applied_.end()) return true;
    // A predecessor that is itself waiting here is not applied.
    for (const TReceivedDataPackage& other : left_)
        if (other.TransferId == previous) return false;
    // A kept "false" cannot go stale through this run: a predecessor that could still be applied
    // here is in left_ and was answered above.
    auto known = appliedBeforeKnown_.find(previous);
    if (known == appliedBeforeKnown_.end())
        known = appliedBeforeKnown_.emplace(previous, appliedBefore_(previous)).first;
    return known->second;
}

// The package is returned as a copy and stays in left_, so Next gives the same one again until
// Applied is called. With 10 applied before, and 12 (after 10) and 15 (after 12) received, it
// gives 12, and 15 only after Applied(12).
std::optional<TReceivedDataPackage> TDataPackageOrder::Next() {
    for (const TReceivedDataPackage& package : left_)
        if (Ready(package)) return package;
    return std::nullopt;
}

void TDataPackageOrder::Applied(int32_t transferId) {
    applied_.push_back(transferId);
    left_.erase(std::remove_if(left_.begin(), left_.end(),
                               [&](const TReceivedDataPackage& p) { return p.TransferId == transferId; }),
                left_.end());
}

// Meant for when Next has nothing more to give: a package that is ready but not yet applied is not
// listed.
std::vector<std::pair<int32_t, int32_t>> TDataPackageOrder::Waiting() {
    std::vector<std::pair<int32_t, int32_t>> waiting;
    for (const TReceivedDataPackage& package : left_)
        if (!Ready(package)) waiting.emplace_back(package.TransferId, package.Link.PreviousTransferId);
    return waiting;
}

}  // namespace mirro
