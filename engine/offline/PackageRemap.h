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
#include <string>

#include "base/Streams.h"
#include "engine/EngineText.h"

namespace mirro {

class TValueList;
struct TReplOffRecordBuffer;

// The key values of a package key text in the target's order of the fields
// of type t: for each j < Remap_<t>_Count with a position b >= 0 the b-th
// separator-delimited part of text ("" when the text has fewer parts); a
// target field with -1 gets no entry.
TStringOpenArray GetRemapIndex(const TValueList& cache, const std::string& prefix, const std::string& text, int t,
                               char separator);

// Reads one value list (uint16 count, typed values) of the package into a
// fresh buffer with one offset per target field: list type 0 is the
// current-row list (entry k = package field k), 1 or 2 the list of the
// package fields of that type. Values that feed no target field are skipped.
void CopyRemappedValues(const TValueList& cache, const std::string& prefix, TReplOffRecordBuffer& buffer, int t,
                        TStream& package, bool utf8);

// Copies the value at the package position into the buffer at the target
// position of package field index (when it has one) and moves past it.
void CopyRemappedValue(const TValueList& cache, const std::string& prefix, TStream& package, int index,
                       TReplOffRecordBuffer& buffer, bool utf8);

}  // namespace mirro
