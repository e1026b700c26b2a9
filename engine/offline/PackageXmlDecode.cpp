// Undoing the encoder layers of a package file for the XML rendering.
#include "engine/offline/EncoderBinding.h"
#include "engine/package/PackageXml.h"

namespace mirro {

std::unique_ptr<TStream> UnwrapPackageLayers(TMirrovan& replicator, TStream& stream) {
    return DecodePackage(replicator, stream, AnyPlainEncoder());
}

}  // namespace mirro
