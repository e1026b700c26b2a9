// Undoing the encoder layers of a package file for the XML rendering.
#include <cstdint>

#include "base/Format.h"
#include "engine/DynamicLibrary.h"
#include "engine/EncoderBinding.h"
#include "engine/EncoderPlugin.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/PackageFormat.h"
#include "engine/PackageHeader.h"
#include "engine/PackageWrapper.h"
#include "engine/PackageXml.h"
#include "engine/TransferBinding.h"

namespace mirro {

namespace {

// One layer: the decoded data of the encoder named in the wrapper header that
// input was read up to.
std::unique_ptr<TStream> DecodeLayer(const TEncoderWrapperHeader& header, TStream& input) {
    const std::string& name = header.EncoderName;
    // Must stay in scope until the call below has returned, since process points into the loaded
    // library.
    TDynamicLibrary library;
    EncProcessFunc process = nullptr;
    // The name comes from the package file, so it has to pass IsPlainPluginName before it becomes
    // part of a library file name.
    if (IsPlainPluginName(name) && library.Load(ENCODER_LIBRARY_PREFIX + name + ENCODER_LIBRARY_SUFFIX))
        process = reinterpret_cast<EncProcessFunc>(library.Symbol(ENCODER_EXPORT_PROCESS));
    if (process == nullptr) throw EMirrovanError(Format("Cannot load encoder library \"{}\"", name), 1);
    auto output = std::make_unique<TMemoryStream>();
    TTransferStreamAdapter in(input), out(*output);
    char text[ENCODER_ERROR_BUFFER_SIZE + 1] = {};
    const int32_t ok =
        process(0, header.EncoderParams.c_str(), in.Get(), out.Get(), "", text, ENCODER_ERROR_BUFFER_SIZE);
    // The array has one byte more than the size told to the encoder, so the message is terminated
    // even if the encoder fills its whole buffer.
    text[ENCODER_ERROR_BUFFER_SIZE] = '\0';
    if (ok == 0) throw EMirrovanError(Format("Encoder error: \"{}\": \"{}\"", name, text), 1);
    output->SetPosition(0);
    return output;
}

}  // namespace

std::unique_ptr<TStream> UnwrapPackageLayers(TMirrovan& replicator, TStream& stream) {
    std::unique_ptr<TStream> current;
    for (int layer = 0;; ++layer) {
        TStream& input = current ? *current : stream;
        input.SetPosition(0);
        uint8_t first[7] = {};
        if (input.Read(first, sizeof first) != sizeof first || !CheckPackageHeader(first))
            throw EMirrovanError(kMsgBadMagic, 1);
        input.SetPosition(0);
        // A null result means that stream had no wrapper and is to be read itself. In both cases
        // the innermost package is left at position 0.
        if (first[6] != kPackageWrapped) return current;
        // Tested after the wrapped check: with a limit of 3, three layers are decoded and a fourth
        // raises.
        if (layer >= kMaxEncoderLayers) throw EMirrovanError("Too many encoder layers", 1);
        // Leaves input just behind the wrapper header, where DecodeLayer starts reading.
        const TEncoderWrapperHeader header = ReadEncoderWrapperHeader(input);
        replicator.LogDB(0, Format("Decoding: {}/{}", header.EncoderName, header.EncoderParams));
        // Input may refer to the old current, which is released only once DecodeLayer has finished
        // with it.
        current = DecodeLayer(header, input);
    }
}

}  // namespace mirro
