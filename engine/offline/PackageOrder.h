#pragma once
// The order of the packages of one link (schema, group, source database,
// target database), kept in the TRANSFER rows of either side.
//
// The source numbers its packages from one generator for all its targets, so
// the TRANSFERIDs of a link grow in the order the source made its packages
// but have gaps. Each data package therefore names the data package of its
// link made right before it (PackageLink.h), and the target applies a data
// package only once that one is applied:
//   - a package that arrives before its predecessor is saved and waits; when
//     a package before it has not arrived, the source is told at once that
//     the one right after that gap did (that row's RESEND_FLAG: the next
//     answer, or an answer of its own, carries a resend block for it without
//     a processing stamp, ReceiptAnswer.h), so that it sends the missing one
//     again;
//   - a package without a link (from a writer that does not know it) has no
//     predecessor and waits for nothing.
// Either side sends a package again that the other side has not confirmed
// (STAMP_REC, from an answer, a resend block or an acknowledge2) when the
// other side confirmed a later one of the link: later by TRANSFERID, the
// order in which this side made them.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageLink.h"

namespace mirro {

class TMirrovan;
class TIBDatabase;

// The TRANSFER rows of one link in one replicated database.
struct TLinkTransfers {
    TMirrovan& Replicator;
    TIBDatabase& Database;
    std::string Table;  // the quoted TRANSFER table
    int32_t SchemaId, GroupId, DBId;

    // "SCHEMAID=<s> AND STATUS='<status>' AND GROUPID=<g> AND DBID=<d>"
    std::string Rows(char status) const;
};

// Source: the TRANSFERID of the last data package of the link, 0 when there
// is none; the package being built names it as its predecessor.
int32_t LastDataPackage(const TLinkTransfers& link);

// Sending with resend: the condition, to be joined to "STAMP_SENT IS NULL"
// with OR, that selects the packages of status kind that the other side has
// not confirmed while it confirmed a later one; "" when it confirmed none.
std::string ResendCondition(const TLinkTransfers& link, char kind);

// Target, a data package saved for the first time (transferId, its link):
// the chain of received packages not applied yet that it ends is followed
// back (linkOf gives the link of such a package) to an applied package, a
// package without a link, or a gap. At a gap the answer is the package right
// after it and the missing one; otherwise none. Each package that arrives
// while a gap is open tells the source again (its answer may be lost too).
struct TPackageGap {
    int32_t After = 0;    // received, waits
    int32_t Missing = 0;  // not received
};
std::optional<TPackageGap> FindPackageGap(const TLinkTransfers& link, int32_t transferId,
                                          const TPackageLink& packageLink,
                                          const std::function<TPackageLink(int32_t)>& linkOf);

// Target: the data package transferId of the link is applied.
bool DataPackageApplied(const TLinkTransfers& link, int32_t transferId);

// A resend block of the other side about a package of status (this side's
// 'S' rows at the source, 'T' rows at the target). With a processing stamp:
// the row takes the other side's stamps and TRANSFERID_ACK, and the package
// file (deleteFile) can go. Without one (the package arrived and was not
// processed yet): only the receiving stamp of a row not yet processed, and
// the file stays.
void TakeResendBlock(const TLinkTransfers& link, char status, const TResendBlock& block,
                     const std::function<void()>& deleteFile);

// Writes a resend block for every package of status that this side received
// more than once or that waits for its predecessor (RESEND_FLAG 'Y'), and
// clears the flags; beforeFirst runs before the first block. Returns the
// number of blocks.
int32_t WriteResendBlocks(const TLinkTransfers& link, char status, TStream& stream,
                          const std::function<void()>& beforeFirst);

// The answers ('T') of the target that the source processed but that answer
// no data package of the link (ReceiptAnswer.h): a query with the columns of
// the acknowledge2 rows (TRANSFERID, STAMP_REC, STAMP_PROC, STAMP_SENT NULL,
// TRANSFERIDS 0), so that the source confirms them like the others.
std::string ReceiptAnswersToConfirm(const TLinkTransfers& link);

// The link in the header of the package file at path; none when the file
// cannot be read (its apply then reports why).
TPackageLink ReadPackageFileLink(const std::string& path);

// Target: the order in which received data packages of one link are applied.
struct TReceivedDataPackage {
    int32_t TransferId = 0;
    TDateTime StampRec = 0;
    TPackageLink Link;
};

class TDataPackageOrder {
public:
    // received: the link's received data packages not applied yet, in
    // TRANSFERID order; appliedBefore: whether a package was applied before.
    TDataPackageOrder(std::vector<TReceivedDataPackage> received, std::function<bool(int32_t)> appliedBefore);

    // The first package, in TRANSFERID order, without a predecessor or whose
    // predecessor is applied; none when no package is.
    std::optional<TReceivedDataPackage> Next();
    // The package Next answered is applied.
    void Applied(int32_t transferId);
    // The packages left whose predecessor is not applied, each with that
    // predecessor's TRANSFERID.
    std::vector<std::pair<int32_t, int32_t>> Waiting();

private:
    bool Ready(const TReceivedDataPackage& package);

    std::vector<TReceivedDataPackage> left_;
    std::vector<int32_t> applied_;  // in this run
    std::function<bool(int32_t)> appliedBefore_;
    std::map<int32_t, bool> appliedBeforeKnown_;  // its answers so far
};

}  // namespace mirro
