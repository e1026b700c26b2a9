/*
 * Walks a data package from header to end and gathers the SEQID of each record block in the order
 * met. Relation, acknowledgement and resend blocks are read only to move the stream on to the next
 * block.
 */
#include "engine/package/PackageRecordIds.h"

#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"

namespace mirro {

std::vector<int32_t> PackageRecordSeqIds(TStream& package) {
    const TPackageHeader header = ReadPackageHeader(package);
    CheckPackageMagic(header);
    if (header.Status != kPackageSource) RaiseBadPackage();
    CheckPackageCrc(header, package);
    std::vector<int32_t> seqIds;
    for (int kind = PeekBlockKind(package); kind >= 0; kind = PeekBlockKind(package)) {
        switch (kind) {
            case kBlockRelation:
                ReadRelationBlock(package);
                break;
            case kBlockRecord: {
                const TRecordBlock block = ReadRecordBlock(package);
                // The record's values follow its block head and must be passed over, or the next
                // peek would take a value's bytes for a block kind.
                SkipRecordValues(package, block);
                seqIds.push_back(block.SeqId);
                break;
            }
            case kBlockAck2:
                ReadAck2Block(package);
                break;
            case kBlockResend:
                ReadResendBlock(package);
                break;
            default:
                RaiseBadPackage();
        }
    }
    return seqIds;
}

}  // namespace mirro
