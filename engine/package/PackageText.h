#pragma once
// Texts in packages. The program's own texts are byte strings in UTF-8. In a
// package a text is a length field of 1, 2 or 4 bytes followed by:
//   convert false:            the raw bytes (length = byte count);
//   convert true, utf8 true:  UTF-8 bytes (length = byte count);
//   convert true, utf8 false: UTF-16LE (length = code-unit count, 2 bytes each;
//                             the text ends at the first zero code unit).
// Bytes of the program's text that are no valid UTF-8 travel through UTF-16 as
// the lone surrogates U+DC80..U+DCFF and come back as the same bytes, so every
// text reads back unchanged.
// A text longer than its length field can count is cut to the largest length
// that fits, at a whole character for converted texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Streams.h"

namespace mirro {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// lengthSize must be 1, 2 or 4 (anything else raises mirro::Exception).
void WritePackageText(TStream& stream, std::string_view text, bool utf8, bool convert, int lengthSize);

// The inverse; bounded by the bytes left ("Bad package" when the length
// points past the end).
std::string ReadPackageText(TStream& stream, int lengthSize, bool utf8, bool convert);

// The bytes a text occupies after its length field of value length.
inline uint64_t PackageTextBytes(uint64_t length, bool utf8, bool convert) {
    return convert && !utf8 ? 2 * length : length;
}

}  // namespace mirro
