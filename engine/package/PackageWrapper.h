#pragma once
// The header of an encoder wrapper: a package turned by an encoder plug-in
// into a file that begins with these 29 bytes and goes on with the encoder's
// own data.
//   0  4  magic "MVPK"          4  2  version (any)      6  1  wrapper flag = 1
//   7 11  encoder name: 1 length byte and up to 10 characters (zero-filled)
//  18 11  encoder parameters: likewise
#include <cstdint>
#include <string>

#include "base/Streams.h"

namespace mirro {

inline constexpr int kWrapperHeaderSize = 29;
inline constexpr int kWrapperTextSize = 10;

struct TEncoderWrapperHeader {
    uint16_t Version = 0;
    std::string EncoderName;    // at most 10 characters
    std::string EncoderParams;  // at most 10 characters
};

// True when the stream at its position starts a wrapper: a valid package start
// (magic, flag 0 or 1) with the flag 1. The position is unchanged; fewer than
// 7 bytes give false.
bool IsEncoderWrapper(TStream& stream);

// Writes the 29 bytes; name and parameters longer than 10 characters are cut.
void WriteEncoderWrapperHeader(TStream& stream, const TEncoderWrapperHeader& header);

// Reads the 29 bytes: "Bad offline package magic number" (EMirrovanError
// code 1) for a wrong magic or a flag above 1, "Bad package" for a plain
// package (flag 0), a text length above 10 or fewer than 29 bytes.
TEncoderWrapperHeader ReadEncoderWrapperHeader(TStream& stream);

}  // namespace mirro
