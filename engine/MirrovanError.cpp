#include "engine/MirrovanError.h"

namespace mirro {

void RaiseMirrovanError(const std::string& message, int32_t code) { throw EMirrovanError(message, code); }

}  // namespace mirro
