// Placeholders of the replication runs: each raises until its run is built.
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"

namespace mirro {

}  // namespace mirro
