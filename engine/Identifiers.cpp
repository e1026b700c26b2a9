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

std::string TriggerNameText(int32_t schemaId, int32_t groupId, std::string_view objPrefix, std::string_view action,
                            std::string_view relationName, int32_t relationId) {
    return Format("TG_{}_{}{}_{}_{}_{}", action.substr(0, 1), objPrefix, relationName.substr(0, 10), schemaId, groupId,
                  relationId);
}

}  // namespace mirro
