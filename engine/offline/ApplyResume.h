#pragma once
// TApplyResume: where the apply of a data package goes on when a run left it
// in the middle (a maximum run time, a stop, a lost connection, a kill).
//
// After each batch the target committed, the apply notes how far it got in a
// journal next to the package file ("<package file>.resume"): the package
// offset of the first record not answered yet, the offsets of the relation
// blocks before it, the result items of the answer so far and the apply's
// counters. The next apply of the package maps those relation blocks, takes
// the items over and goes on at that offset, without reading the records
// before it again.
//
// A point is noted only when every record met so far has its result item
// (the items then stand for committed work only), and never once the apply
// has met a block other than a relation or record block (its effects belong
// to the transaction that records the answer, so it must be met again).
// Records committed after the last point are met again by the next apply and
// answered as held (AppliedRecord.h), so a journal that lags behind, or none,
// is always safe; the journal only spares that work.
//
// File: a head (magic "MVRJ", the package's TRANSFERID, its data CRC and its
// size, a CRC-32 of these 20 bytes), then one entry per point, appended: a
// uint32 body length, the body, a CRC-32 of the body. Body: the int64 package
// offset, the int32 number of items so far, a uint16 count and that many
// int64 relation offsets (those met since the previous entry), a uint16 count
// and that many int32 counters (totals), the item bytes written since the
// previous entry (the rest of the body). A journal of another package, or one
// that cannot be read, is ignored; an entry that does not check (a write cut
// short) ends it and is cut off. Integers are little-endian.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "engine/package/PackageHeader.h"

namespace mirro {

// The journal of the package file at packagePath.
inline std::string ApplyResumePath(const std::string& packagePath) { return packagePath + ".resume"; }

class TApplyResume {
public:
    struct TPoint {
        int64_t PackageOffset = 0;
        std::vector<int64_t> RelationOffsets;  // in the order they were met
        int32_t ItemCount = 0;
        std::string Items;  // the result items, in order
        std::vector<int32_t> Counters;
    };

    // journalPath: "" keeps no journal (every call does nothing).
    TApplyResume(std::string journalPath, const TPackageHeader& header, int64_t packageSize);
    ~TApplyResume();
    TApplyResume(const TApplyResume&) = delete;
    TApplyResume& operator=(const TApplyResume&) = delete;

    // The point the package goes on from; none: from its start (a journal
    // that does not belong to this package is removed).
    std::optional<TPoint> Load();
    // The answer stream holds every item so far up to answerPosition (the
    // point's items appended after the acknowledge1 block); items written
    // after it are new.
    void ItemsUpTo(int64_t answerPosition) { journaled_ = answerPosition; }

    // What the apply meets, in package order.
    void Relation(int64_t offset);  // a relation block starts at offset
    void Record(int64_t offset);    // a record block starts at offset
    void Answered();                // the oldest record met got its item
    void OtherBlock();              // acknowledgements and the like: no point from here on

    // The target committed everything handed to it: notes the point when
    // every record met has its item. packagePosition: the package offset
    // after the last block read; answer: the answer stream, whose bytes from
    // the last point on are new items; counters: the apply's totals.
    void Committed(int64_t packagePosition, TStream& answer, const std::vector<int32_t>& counters);

    // The package is done: the journal goes.
    void Drop();

private:
    std::string Head() const;  // the journal's first bytes for this package
    void Append(const std::string& body);

    std::string path_;
    int32_t transferId_;
    uint32_t packageCrc_;
    int64_t packageSize_;
    std::unique_ptr<TFileStream> file_;  // open for appending once the first point is noted
    std::deque<int64_t> unanswered_;     // record offsets met without an item yet
    std::vector<int64_t> relations_;     // relation offsets not yet in the journal
    int32_t items_ = 0;
    int64_t journaled_ = -1;  // answer position up to which items are journaled
    bool closed_ = false;     // OtherBlock met
};

}  // namespace mirro
