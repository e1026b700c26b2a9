/*
 * Prepares names for SQL text and for comparison with stored names, and builds trigger names that
 * fit the server's length limit. The dialect decides between folding and checking a name (dialect
 * 1) and quoting it as it is (others). Trigger names give the fixed parts their space first and
 * cut the relation name to what remains, character by character, so that no UTF-8 sequence is
 * split.
 */
#include "engine/Identifiers.h"

#include "base/Format.h"
#include "base/StrUtils.h"
#include "engine/MirrovanError.h"

namespace mirro {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool IsPlainIdentifier(std::string_view name) {
    if (name.empty() || !IsAsciiLetter(name.front())) return false;
    for (char c : name)
        if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$') return false;
    return true;
}

std::string QuoteName(int dialect, std::string_view name) {
    if (dialect == 1) {
        std::string plain = UpperCase(Trim(name));
        // The check runs on the folded text, so " abc " passes as ABC, while an empty or blank
        // name raises.
        if (!IsPlainIdentifier(plain))
            RaiseMirrovanError(Format("Name \"{}\" is not a valid identifier in SQL dialect 1", name), 1);
        return plain;
    }
    return QuotedStr(TrimRight(name), '"');
}

std::string NormalizeName(int dialect, std::string_view name) {
    if (dialect == 1) return UpperCase(Trim(name));
    return TrimRight(name);
}

namespace {

// Bytes of the UTF-8 character at pos; 1 for a byte that starts no valid
// sequence.
std::size_t Utf8CharBytes(std::string_view text, std::size_t pos) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    // The leading bits of the first byte give the length: 110 means two bytes, 1110 three, 11110
    // four.
    const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    if (pos + n > text.size()) return 1;
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
    return n;
}

}  // namespace

std::string_view LeadingCharacters(std::string_view text, std::size_t maxChars, std::size_t maxBytes) {
    std::size_t bytes = 0;
    for (std::size_t chars = 0; chars < maxChars && bytes < text.size(); ++chars) {
        const std::size_t next = Utf8CharBytes(text, bytes);
        // A character that does not fit whole ends the cut: with two bytes left, a three-byte
        // character is dropped.
        if (bytes + next > maxBytes) break;
        bytes += next;
    }
    return text.substr(0, bytes);
}

std::string TriggerNameText(int32_t schemaId, int32_t groupId, std::string_view objPrefix, std::string_view action,
                            std::string_view relationName, int32_t relationId) {
    const std::string head = Format("TG_{}_{}", action.substr(0, 1), objPrefix);
    const std::string tail = Format("_{}_{}_{}", schemaId, groupId, relationId);
    const std::size_t fixed = head.size() + tail.size();
    // The sizes are unsigned, so the test keeps the subtraction from wrapping. Head "TG_I_X_" (7)
    // and tail "_1_2_345" (8) leave 16 bytes, enough for 10 ASCII characters but only 8 two-byte
    // ones.
    const std::size_t budget = fixed < kMaxIdentifierBytes ? kMaxIdentifierBytes - fixed : 0;
    return head + std::string(LeadingCharacters(relationName, 10, budget)) + tail;
}

}  // namespace mirro
