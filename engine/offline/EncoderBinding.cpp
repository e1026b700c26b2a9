/*
 * Runs packages through encoder plug-ins, one wrapper layer per encoder. EncodePackage applies the
 * listed encoders from left to right, each working on the output of the one before. DecodePackage
 * takes the layers off from the outside in, guided by the name in each wrapper header and not by
 * the order of the list. Both return null when there was nothing to do, and the caller's own
 * stream is then still the package. Failures of a plug-in are raised as EMirrovanError.
 */
#include "engine/offline/EncoderBinding.h"

#include <cstdint>
#include <cstring>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "engine/EngineText.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/offline/DynamicLibrary.h"
#include "engine/offline/EncoderPlugin.h"
#include "engine/offline/TransferBinding.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/package/PackageWrapper.h"

namespace mirro {

namespace {

// The name has to serve both as part of a file name and as a text in the wrapper header, so the
// stricter of the two length limits applies.
bool IsEncoderName(const std::string& name) {
    return IsPlainPluginName(name) && name.size() <= static_cast<size_t>(kWrapperTextSize);
}

// Loads "enc_<name>.so" and resolves EncProcess; null when either fails.
EncProcessFunc LoadEncoder(TDynamicLibrary& library, const std::string& name) {
    if (!IsEncoderName(name)) return nullptr;
    if (!library.Load(ENCODER_LIBRARY_PREFIX + name + ENCODER_LIBRARY_SUFFIX)) return nullptr;
    return reinterpret_cast<EncProcessFunc>(library.Symbol(ENCODER_EXPORT_PROCESS));
}

// One EncProcess call; false with text on failure (an empty one replaced when
// explainSilence).
bool RunEncoder(EncProcessFunc process, bool encode, const std::string& params, TStream& input, TStream& output,
                const std::string& transferParams, bool explainSilence, std::string& text) {
    TTransferStreamAdapter in(input), out(output);
    // One byte longer than the size told to the plug-in. The terminator set after the call
    // therefore ends the text even if the plug-in filled the whole buffer without one.
    char buffer[ENCODER_ERROR_BUFFER_SIZE + 1] = {};
    const int32_t ok = process(encode ? 1 : 0, params.c_str(), in.Get(), out.Get(), transferParams.c_str(), buffer,
                               ENCODER_ERROR_BUFFER_SIZE);
    buffer[ENCODER_ERROR_BUFFER_SIZE] = '\0';
    text = buffer;
    if (ok == 0 && text.empty() && explainSilence) text = "failed without an error text";
    return ok != 0;
}

}  // namespace

std::vector<TEncoderItem> ParseEncoderList(const std::string& list) {
    std::vector<TEncoderItem> items;
    // The first slash separates name and parameters: "a/9,b/x/y,,c" gives a with "9", b with "x/y"
    // and c without parameters, and the empty item is dropped. A comma always ends an item, so
    // parameters cannot contain one.
    for (const std::string& item : SplitStr(list, ',')) {
        if (item.empty()) continue;
        const size_t slash = item.find('/');
        TEncoderItem entry;
        entry.Name = item.substr(0, slash);
        if (slash != std::string::npos) entry.Params = item.substr(slash + 1);
        // One bad name refuses the whole list, including the items already parsed.
        if (!IsEncoderName(entry.Name)) throw EMirrovanError(Format("Bad encoder name \"{}\"", entry.Name), 1);
        items.push_back(std::move(entry));
    }
    return items;
}

std::unique_ptr<TStream> EncodePackage(TMirrovan& replicator, TStream& stream, const std::string& list,
                                       const std::string& transferParams) {
    std::unique_ptr<TStream> current;
    // The whole list is parsed before the first pass, so a bad name is reported before any encoder
    // has run.
    for (const TEncoderItem& item : ParseEncoderList(list)) {
        replicator.LogDB(0, Format("Encoding: {}{}", item.Name, item.Params.empty() ? "" : "/" + item.Params));
        // Lives for one pass of the loop; process points into it and must not be kept longer.
        TDynamicLibrary library;
        EncProcessFunc process = LoadEncoder(library, item.Name);
        if (process == nullptr) throw EMirrovanError(Format("Cannot load encoder library \"{}\"", list), 1);
        TStream& input = current ? *current : stream;
        input.SetPosition(0);
        auto output = std::make_unique<TMemoryStream>();
        std::string text;
        if (!RunEncoder(process, true, item.Params, input, *output, transferParams, true, text))
            throw EMirrovanError(Format("Encoder error: \"{}\": \"{}\"", list, text), 1);
        // The result must be a wrapper of this very encoder, or the receiver
        // could not undo it.
        output->SetPosition(0);
        bool wrapped = false;
        // An output that cannot be read as a wrapper leaves wrapped false and ends in the same
        // error as a wrapper naming another encoder.
        try {
            wrapped = ReadEncoderWrapperHeader(*output).EncoderName == item.Name;
        } catch (const EMirrovanError&) {
        }
        if (!wrapped)
            throw EMirrovanError(Format("Encoder error: \"{}\": \"{}\"", list, "no encoder wrapper written"), 1);
        output->SetPosition(0);
        // Frees the previous layer's stream, to which input may still refer, so input must not be
        // used after this.
        current = std::move(output);
    }
    return current;
}

// A broken list raises nothing here. DecodePackage can then still return for a package without a
// wrapper, since it consults the policy only for wrapped ones.
TEncoderPolicy ListedEncoders(const std::string& list) {
    TEncoderPolicy policy;
    try {
        policy.Listed = ParseEncoderList(list);
    } catch (const EMirrovanError&) {
        policy.Listed.clear();  // a broken list allows nothing
    }
    return policy;
}

TEncoderPolicy AnyPlainEncoder() {
    TEncoderPolicy policy;
    policy.AnyPlainName = true;
    // An encoder that fails without a text is then reported with an empty one instead of the
    // substitute from RunEncoder.
    policy.ExplainSilentFailure = false;
    return policy;
}

std::unique_ptr<TStream> DecodePackage(TMirrovan& replicator, TStream& stream, const TEncoderPolicy& policy) {
    std::unique_ptr<TStream> current;
    // Left only by the return for an unwrapped package or by an exception. For a package encoded
    // with the list "a,b" the first pass undoes b and the second undoes a.
    for (int layer = 0;; ++layer) {
        TStream& input = current ? *current : stream;
        input.SetPosition(0);
        // Enough for the header check and for the byte at index 6, which tells a wrapped package
        // from a plain one. Each decoded result passes this check too, so output that is no
        // package is refused before it is returned.
        uint8_t first[7] = {};
        if (input.Read(first, sizeof first) != sizeof first || !CheckPackageHeader(first))
            throw EMirrovanError(kMsgBadMagic, 1);
        input.SetPosition(0);
        if (first[6] != kPackageWrapped) return current;
        // Tested after the return above, so a package with exactly kMaxEncoderLayers layers is
        // still decoded and only a further one is refused.
        if (layer >= kMaxEncoderLayers) throw EMirrovanError("Too many encoder layers", 1);

        // The stream is not rewound after this, so the decoder starts reading where the header
        // reader stopped.
        const TEncoderWrapperHeader header = ReadEncoderWrapperHeader(input);
        replicator.LogDB(0, Format("Decoding: {}/{}", header.EncoderName, header.EncoderParams));
        // Only names are compared. The parameters used for decoding come from the wrapper, and
        // those in the list play no part here.
        bool allowed = policy.AnyPlainName;
        for (const TEncoderItem& item : policy.Listed)
            if (item.Name == header.EncoderName) allowed = true;
        if (!allowed)
            throw EMirrovanError(Format("Encoder \"{}\" is not configured for this target", header.EncoderName), 1);
        TDynamicLibrary library;
        // The name comes from the package, and LoadEncoder applies the plain-name rule to it even
        // when the policy accepts any encoder.
        EncProcessFunc process = LoadEncoder(library, header.EncoderName);
        if (process == nullptr)
            throw EMirrovanError(Format("Cannot load encoder library \"{}\"", header.EncoderName), 1);
        auto output = std::make_unique<TMemoryStream>();
        std::string text;
        if (!RunEncoder(process, false, header.EncoderParams, input, *output, std::string(),
                        policy.ExplainSilentFailure, text))
            throw EMirrovanError(Format("Encoder error: \"{}\": \"{}\"", header.EncoderName, text), 1);
        output->SetPosition(0);
        current = std::move(output);
    }
}

std::unique_ptr<TStream> DecodePackage(TMirrovan& replicator, TStream& stream, const std::string& list) {
    return DecodePackage(replicator, stream, ListedEncoders(list));
}

}  // namespace mirro
