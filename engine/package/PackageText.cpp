/*
 * Carries texts between the program's byte strings and the length-prefixed forms of a package.
 * Writing settles the length first, cutting a text that its length field cannot count, then writes
 * length and data; reading checks the length against the bytes left before it takes the data. The
 * UTF-16 form goes through Utf8ToUtf16 and Utf16ToUtf8, which agree on one escape range for bytes
 * that are no valid UTF-8, so both must change together.
 */
#include "engine/package/PackageText.h"

#include "base/Exception.h"
#include "engine/package/PackageIO.h"

namespace mirro {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // U+DC80..U+DCFF stand for the bytes 0x80..0xFF

bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at p (1..4) and its code point; 0 when invalid.
int DecodeUtf8(const unsigned char* p, size_t left, char32_t& cp) {
    unsigned char c = p[0];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    int n;
    char32_t min;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII
    // characters.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < static_cast<size_t>(n)) return 0;
    for (int i = 1; i < n; ++i) {
        if (!IsCont(p[i])) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 80 has the right shape but yields 0, below 0x800.
    // Encoded surrogates are refused too, so that their bytes are escaped one by one and cannot be
    // mistaken for escapes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Also the check of lengthSize: WriteLength takes every size but 1 and 2 as 4 and relies on this
// having been called first.
uint64_t MaxLength(int lengthSize) {
    switch (lengthSize) {
        case 1:
            return 0xFF;
        case 2:
            return 0xFFFF;
        case 4:
            return 0xFFFFFFFFu;
        default:
            throw Exception("Package text length size must be 1, 2 or 4");
    }
}

void WriteLength(TStream& s, uint64_t length, int lengthSize) {
    switch (lengthSize) {
        case 1:
            WritePackageU8(s, static_cast<uint8_t>(length));
            break;
        case 2:
            WritePackageU16(s, static_cast<uint16_t>(length));
            break;
        default:
            WritePackageU32(s, static_cast<uint32_t>(length));
            break;
    }
}

uint64_t ReadLength(TStream& s, int lengthSize) {
    MaxLength(lengthSize);  // validates the size
    switch (lengthSize) {
        case 1:
            return ReadPackageU8(s);
        case 2:
            return ReadPackageU16(s);
        default:
            return ReadPackageU32(s);
    }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for every input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0, n = text.size();
    while (i < n) {
        char32_t cp = 0;
        int len = DecodeUtf8(p + i, n - i, cp);
        if (len == 0) {
            // Only bytes from 0x80 up get here, so 0xFF becomes U+DCFF. Just one byte is consumed,
            // because the next one may start a valid sequence.
            out += static_cast<char16_t>(kEscapeBase + p[i]);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // For U+1F600 the rest is 0xF600, which splits into 0xD83D and 0xDE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += static_cast<size_t>(len);
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t u = text[i];
        // The low half of a pair can itself lie in U+DC80..U+DCFF, so the pair is recognised and
        // consumed whole before the escape test. Utf8ToUtf16 writes a high surrogate only together
        // with its low half, so an escape never follows a lone high one in its output.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out += static_cast<char>(u - kEscapeBase);  // an escaped byte
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);  // another lone surrogate
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

void WritePackageText(TStream& stream, std::string_view text, bool utf8, bool convert, int lengthSize) {
    uint64_t max = MaxLength(lengthSize);
    if (convert && !utf8) {
        std::u16string units = Utf8ToUtf16(text);
        uint64_t n = units.size();
        if (n > max) {
            n = max;
            // With a limit of 255 units and a high surrogate at index 254, its low half would be
            // cut off, so 254 units are written.
            if (units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;  // keep a pair whole
        }
        WriteLength(stream, n, lengthSize);
        std::string bytes(static_cast<size_t>(2 * n), '\0');
        for (size_t i = 0; i < n; ++i) PutLE16(reinterpret_cast<uint8_t*>(&bytes[2 * i]), units[i]);
        stream.WriteBuffer(bytes.data(), bytes.size());
        return;
    }
    uint64_t n = text.size();
    if (n > max) {
        n = max;
        if (convert) {  // do not split a UTF-8 sequence
            uint64_t keep = n;
            // text[keep] is the first byte dropped; while it is a continuation byte, the cut falls
            // inside a character. With a limit of 255 and a three-byte character at 254-256, keep
            // goes back to 254 and the character is dropped whole. If three steps find no lead
            // byte, the text is not valid UTF-8 there and the cut stays at the limit.
            for (int back = 0; back < 3 && keep > 0 && IsCont(static_cast<unsigned char>(text[keep])); ++back) --keep;
            if (!IsCont(static_cast<unsigned char>(text[keep]))) n = keep;
        }
    }
    WriteLength(stream, n, lengthSize);
    stream.WriteBuffer(text.data(), static_cast<size_t>(n));
}

std::string ReadPackageText(TStream& stream, int lengthSize, bool utf8, bool convert) {
    uint64_t n = ReadLength(stream, lengthSize);
    uint64_t bytes = PackageTextBytes(n, utf8, convert);
    // Comes before the read so that a damaged length cannot ask for a huge string.
    RequirePackageBytes(stream, bytes);
    std::string raw = stream.ReadString(static_cast<size_t>(bytes));
    if (!(convert && !utf8)) return raw;
    std::u16string units;
    units.reserve(static_cast<size_t>(n));
    for (size_t i = 0; i < n; ++i) {
        char16_t u = GetLE16(reinterpret_cast<const uint8_t*>(raw.data() + 2 * i));
        // The whole payload has been read already, so stopping early still leaves the stream
        // behind the text.
        if (u == 0) break;
        units += u;
    }
    return Utf16ToUtf8(units);
}

}  // namespace mirro
