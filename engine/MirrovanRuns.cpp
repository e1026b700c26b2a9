// Placeholders of the replication runs: each raises until its run is built.
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"

namespace mirro {

void TMirrovan::ReplicateOfflineSource(TIBDatabase&, const std::string&, const TIntegerOpenArray&,
                                       const TIntegerOpenArray&, const TIntegerOpenArray&, const std::string&, bool,
                                       bool, bool, uint16_t) {
    throw EMirrovanError("Offline replication (source side) is not available in this build", 1);
}

void TMirrovan::ReplicateOfflineTarget(TIBDatabase&, const std::string&, const TIntegerOpenArray&,
                                       const TIntegerOpenArray&, const TIntegerOpenArray&, const std::string&, bool,
                                       bool, bool, uint16_t) {
    throw EMirrovanError("Offline replication (target side) is not available in this build", 1);
}

}  // namespace mirro
