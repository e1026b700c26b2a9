/*
 * Turns a column value into a comment and back, so that the text between the comment signs can
 * carry any bytes without ending the comment early. Writing escapes a memo or spells a blob in
 * hexadecimal; reading cuts table, column and key line off the front in that order, each step
 * shortening the same string, and decodes what remains. The two TMirrovanReplication methods only
 * forward to the free functions.
 */
#include "engine/targets/BlobComment.h"

#include <algorithm>
#include <cctype>

#include "base/Exception.h"
#include "base/Format.h"
#include "base/StrUtils.h"
#include "engine/Mirrovan.h"
#include "engine/logging/LogText.h"

namespace mirro {

namespace {

constexpr const char* kBinKind = "BLOB_BIN:";
constexpr const char* kTxtKind = "BLOB_TXT:";
// Both kind words have exactly this length; the reader compares and skips this many characters
// whichever kind it meets.
constexpr size_t kKindLength = 9;
constexpr size_t kHexLineDigits = 80;

std::string HexBody(const std::string& value) {
    const std::string hex = StrToHex(value);
    std::string body;
    // Room for the digits and the line breaks: 200 digits reserve 200 + 2 * 2 = 204, which is what
    // lines of 80, 80 and 40 digits with two breaks take.
    body.reserve(hex.size() + hex.size() / kHexLineDigits * 2);
    for (size_t i = 0; i < hex.size(); i += kHexLineDigits) {
        if (i > 0) body += "\r\n";
        body.append(hex, i, kHexLineDigits);
    }
    return body;
}

}  // namespace

std::string BlobToCommentText(const std::string& tableName, const std::string& fieldName,
                              const std::string& keyCondition, bool asHex, const std::string& value) {
    if (value.empty()) return std::string();
    // Backslashes are doubled first, so a value that already holds *\_/ becomes *\\_/ and cannot
    // be confused with an escaped comment end. The reader undoes the two steps in reverse order;
    // swapping them on either side would turn such a value into a plain comment end.
    std::string body = asHex ? HexBody(value) : StringReplace(StringReplace(value, "\\", "\\\\"), "*/", "*\\_/");
    return Format("/* {}{}.{} {}\r\n", asHex ? kBinKind : kTxtKind, tableName, fieldName, keyCondition) + body +
           "*/\r\n\r\n";
}

void CutIdentToken(std::string& text, std::string& token) {
    // Only what precedes the token is trimmed: the rest may end in a value.
    text = TrimLeft(text);
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '.')) ++start;
    text.erase(0, start);
    if (!text.empty() && text[0] == '"') {
        // A doubled quote is part of the name ("My""T").
        size_t close = text.find('"', 1);
        // For "My""T".COL the quote at 3 is followed by another, so the search resumes at 5 and
        // stops at 6. The token is "My""T", and the dot goes with it, leaving COL.
        while (close != std::string::npos && close + 1 < text.size() && text[close + 1] == '"')
            close = text.find('"', close + 2);
        // A name whose quote is not closed takes all the text, so the later cuts find nothing.
        if (close == std::string::npos) {
            token = text;
            text.clear();
            return;
        }
        token = text.substr(0, close + 1);
        text.erase(0, std::min(text.size(), close + 2));
        return;
    }
    size_t end = text.find_first_of(". ");
    if (end == std::string::npos) {
        token = text;
        text.clear();
        return;
    }
    token = text.substr(0, end);
    text.erase(0, end + 1);
}

void CutLine(std::string& text, std::string& line) {
    size_t cr = text.find('\r');
    if (cr == std::string::npos) {
        line = text;
        text.clear();
        return;
    }
    line = text.substr(0, cr);
    size_t next = cr + 1;
    // Only one line break is removed, so a memo that itself begins with a line break keeps it.
    if (next < text.size() && text[next] == '\n') ++next;
    text.erase(0, next);
}

// The names and the key are set before the body is decoded, so when a bad body throws they are
// already overwritten while value is untouched.
void CommentToBlobParts(const std::string& comment, std::string& tableName, std::string& fieldName,
                        std::string& keyCondition, std::string& value) {
    const bool asHex = comment.compare(0, kKindLength, kBinKind) == 0;
    std::string rest = comment.size() > kKindLength ? comment.substr(kKindLength) : std::string();
    CutIdentToken(rest, tableName);
    CutIdentToken(rest, fieldName);
    std::string line;
    CutLine(rest, line);
    keyCondition = Trim(line);
    if (asHex) {
        const std::string hex = Trim(rest);
        std::string digits;
        digits.reserve(hex.size());
        for (char c : hex) {
            // Control characters, line breaks among them, are skipped anywhere in the body, but a
            // blank between digits is refused by the next test.
            if (static_cast<unsigned char>(c) < 32) continue;
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                throw EConvertError(Format("The body of a binary blob comment holds \"{}\" after {} hexadecimal digits",
                                           std::string(1, c), digits.size()));
            digits += c;
        }
        if (digits.size() % 2 != 0)
            throw EConvertError(Format("The body of a binary blob comment has an odd number of hexadecimal digits ({})",
                                       digits.size()));
        value = HexToStr(digits);
    } else {
        // The memo's text runs to the end exactly, trailing blanks and line
        // breaks included.
        value = StringReplace(StringReplace(rest, "*\\_/", "*/"), "\\\\", "\\");
    }
}

void TMirrovanReplication::BlobToComment(const std::string& tableName, const std::string& fieldName,
                                         const std::string& keyCondition, bool asHex, const std::string& value,
                                         std::string& comment) {
    comment = BlobToCommentText(tableName, fieldName, keyCondition, asHex, value);
}

void TMirrovanReplication::CommentToBlob(const std::string& comment, std::string& tableName, std::string& fieldName,
                                         std::string& keyCondition, std::string& value) {
    CommentToBlobParts(comment, tableName, fieldName, keyCondition, value);
}

}  // namespace mirro
