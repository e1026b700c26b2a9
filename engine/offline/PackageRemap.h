#pragma once
// Reading a package record in the target's field order, by the remap entries
// that TMirrovan::MapPackageRelation put into the cache under the relation
// prefix P:
//   P + "Remap_0_" + i        package field i -> target position n, or -1
//   P + "Remap_0_Count"       number of package fields
//   P + "Remap_<t>_" + k      (t = 1, 2) k-th package field of type t -> its
//                             package index, only when a target field of
//                             the same type matched it
//   P + "Remap_<t>S_" + j     j-th target field of type t -> position among
//                             the package fields of type t, or -1
//   P + "Remap_<t>_Count"     number of target fields of type t
//   P + "Count"               number of target fields
//
// TPackageRemap reads these entries of one relation once, so that the
// records of the relation are read without a cache look-up per value. It
// answers exactly what the entries say at the time it is made: it must be
// made again once the relation is mapped again (a new relation block). A
// missing or unreadable entry counts as -1 (a count as 0).
#include <cstdint>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "engine/EngineText.h"

namespace mirro {

class TValueList;
struct TReplOffRecordBuffer;

class TPackageRemap {
public:
    // Reads the entries under prefix; cache must outlive the object (an
    // entry a damaged package may ask for beyond the relation's own fields
    // is looked up there).
    TPackageRemap(const TValueList& cache, const std::string& prefix);

    // The key values of a package key text in the target's order of the
    // fields of type t (1 or 2): for each j < Remap_<t>_Count with a position
    // b >= 0 the b-th separator-delimited part of text ("" when the text has
    // fewer parts); a target field with -1 gets no entry.
    TStringOpenArray KeyValues(const std::string& text, int t, char separator) const;

    // Reads one value list (uint16 count, typed values) of the package into
    // a fresh buffer with one offset per target field: list type 0 is the
    // current-row list (entry k = package field k), 1 or 2 the list of the
    // package fields of that type. Values that feed no target field are
    // skipped.
    void CopyValues(TReplOffRecordBuffer& buffer, int t, TStream& package, bool utf8) const;

    // Copies the value at the package position into the buffer at the
    // target position of package field index (when it has one) and moves
    // past it.
    void CopyValue(TStream& package, int index, TReplOffRecordBuffer& buffer, bool utf8) const;

private:
    // Remap_<t>_<k>: the package index of the k-th package field of type t.
    int32_t TypeIndex(int t, int k) const;

    const TValueList& cache_;
    std::string prefix_;
    int32_t targetCount_ = 0;               // Count
    std::vector<int32_t> targetOfPackage_;  // Remap_0_i for i < Remap_0_Count
    std::vector<int32_t> positions_[3];     // [t]: Remap_<t>S_j for j < Remap_<t>_Count
    std::vector<int32_t> typeIndexes_[3];   // [t]: Remap_<t>_k for k < Remap_0_Count
};

}  // namespace mirro
