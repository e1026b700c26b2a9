/*
 * Throws an EMirrovanError built from the arguments, so control never returns to the caller.
 */
#include "engine/MirrovanError.h"

namespace mirro {

void RaiseMirrovanError(const std::string& message, int32_t code, bool toManualLog) {
    throw EMirrovanError(message, code, toManualLog);
}

}  // namespace mirro
