// TMirrovan::GetPackageName: the names of package files and listing masks.
#include "base/Format.h"
#include "base/StrUtils.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

// A number with at least digits digits (zero-padded), a sign before them.
std::string Padded(int32_t value, int digits) {
    const int64_t v = value;
    const std::string text = Format("{:0{}d}", v < 0 ? -v : v, digits);
    return v < 0 ? "-" + text : text;
}

}  // namespace

std::string TMirrovanReplication::GetPackageName(int32_t schemaId, char kind, int32_t groupId, int32_t /*sourceDBId*/,
                                                 int32_t dbId, int32_t transferId) {
    if (schemaId == 0) return std::string();
    std::string name = Padded(schemaId, 5) + "_" + std::string(1, kind) + "_";
    if (groupId != 0) {
        name += Padded(groupId, 5) + "_";
        if (dbId != 0) {
            name += Padded(dbId, 5) + "_";
            if (transferId != 0) name += Padded(transferId, 10);
        }
    }
    return LowerCase(name);
}

}  // namespace mirro
