/*
 * Recognises, writes and reads the fixed header in front of an encoder's data. Reading or writing
 * it leaves the stream where that data begins, while IsEncoderWrapper only looks and puts the
 * position back.
 */
#include "engine/package/PackageWrapper.h"

#include <algorithm>
#include <cstring>

#include "engine/MirrovanError.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/package/PackageIO.h"

namespace mirro {

namespace {

// Needs 11 bytes at p, zeroed beforehand, since the rest after a shorter text is not filled here.
void PutShortText(uint8_t* p, const std::string& text) {
    size_t n = std::min<size_t>(text.size(), kWrapperTextSize);
    p[0] = static_cast<uint8_t>(n);
    std::memcpy(p + 1, text.data(), n);
}

std::string GetShortText(const uint8_t* p) {
    if (p[0] > kWrapperTextSize) RaiseBadPackage();
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

}  // namespace

bool IsEncoderWrapper(TStream& stream) {
    uint8_t b[7];
    int64_t pos = stream.Position();
    size_t n = stream.Read(b, sizeof b);
    stream.SetPosition(pos);
    // The count is tested first because a short read leaves part of b unset.
    return n == sizeof b && CheckPackageHeader(b) && b[6] == kPackageWrapped;
}

void WriteEncoderWrapperHeader(TStream& stream, const TEncoderWrapperHeader& header) {
    uint8_t b[kWrapperHeaderSize] = {};
    std::memcpy(b, kPackageMagic, 4);
    PutLE16(&b[4], header.Version);
    b[6] = kPackageWrapped;
    PutShortText(&b[7], header.EncoderName);
    PutShortText(&b[18], header.EncoderParams);
    stream.WriteBuffer(b, sizeof b);
}

TEncoderWrapperHeader ReadEncoderWrapperHeader(TStream& stream) {
    uint8_t b[kWrapperHeaderSize] = {};
    int64_t left = PackageBytesLeft(stream);
    size_t n = static_cast<size_t>(std::min<int64_t>(left, kWrapperHeaderSize));
    // A short stream is read as far as it goes and the rest of b stays zero. The magic can thus be
    // judged first, and a file that is merely cut short gets "Bad package" instead of the magic
    // error.
    stream.ReadBuffer(b, n);
    if (!CheckPackageHeader(b)) RaiseMirrovanError(kMsgBadMagic, 1);
    if (n < sizeof b || b[6] != kPackageWrapped) RaiseBadPackage();
    TEncoderWrapperHeader h;
    h.Version = GetLE16(&b[4]);
    h.EncoderName = GetShortText(&b[7]);
    h.EncoderParams = GetShortText(&b[18]);
    return h;
}

}  // namespace mirro
