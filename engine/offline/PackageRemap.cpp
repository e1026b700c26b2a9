/*
 * Turns the remap entries of one relation into vectors and uses them to put package values into
 * target order. The constructor fills the vectors; KeyValues then reorders the parts of a key
 * text, while CopyValues walks a value list and has CopyValue either store or skip each value.
 * Both paths depend on -1 meaning that there is no counterpart.
 */
#include "engine/offline/PackageRemap.h"

#include "base/Format.h"
#include "base/StrUtils.h"
#include "engine/ValueList.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageValues.h"
#include "engine/records/ReplLogField.h"

namespace mirro {

namespace {

int32_t CacheInt(const TValueList& cache, const std::string& key, int32_t missing) {
    return StrToIntDef(cache.GetValue(key), missing);
}

// Every part between separators, empty parts kept.
TStringOpenArray AllParts(const std::string& text, char separator) {
    // Positions count empty parts, so "a;;b" split at ';' gives "a", "" and "b", and an empty text
    // gives one empty part.
    TStringOpenArray parts;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return parts;
}

}  // namespace

TPackageRemap::TPackageRemap(const TValueList& cache, const std::string& prefix) : cache_(cache), prefix_(prefix) {
    targetCount_ = CacheInt(cache, prefix + "Count", 0);
    const int32_t packageCount = CacheInt(cache, prefix + "Remap_0_Count", 0);
    for (int32_t i = 0; i < packageCount; ++i)
        targetOfPackage_.push_back(CacheInt(cache, Format("{}Remap_0_{}", prefix, i), -1));
    for (int t = 1; t <= 2; ++t) {
        const int32_t count = CacheInt(cache, Format("{}Remap_{}_Count", prefix, t), 0);
        for (int32_t j = 0; j < count; ++j)
            positions_[t].push_back(CacheInt(cache, Format("{}Remap_{}S_{}", prefix, t, j), -1));
        // This runs over all package fields, not over the count of type t, because k numbers
        // package fields while the count above numbers target fields.
        for (int32_t k = 0; k < packageCount; ++k)
            typeIndexes_[t].push_back(CacheInt(cache, Format("{}Remap_{}_{}", prefix, t, k), -1));
    }
}

int32_t TPackageRemap::TypeIndex(int t, int k) const {
    if (t >= 1 && t <= 2 && k >= 0 && static_cast<size_t>(k) < typeIndexes_[t].size())
        return typeIndexes_[t][static_cast<size_t>(k)];
    // An index outside the vectors is looked up in the cache, which is why the cache reference
    // must stay valid after construction.
    return CacheInt(cache_, Format("{}Remap_{}_{}", prefix_, t, k), -1);
}

TStringOpenArray TPackageRemap::KeyValues(const std::string& text, int t, char separator) const {
    TStringOpenArray result;
    if (t < 1 || t > 2) return result;
    const TStringOpenArray parts = AllParts(text, separator);
    for (const int32_t b : positions_[t]) {
        // With positions 2, -1, 0 and the text "a;b" split at ';', the result is "" and "a": part
        // 2 does not exist, the -1 adds nothing, and part 0 is "a".
        if (b < 0) continue;
        result.push_back(static_cast<size_t>(b) < parts.size() ? parts[static_cast<size_t>(b)] : std::string());
    }
    return result;
}

void TPackageRemap::CopyValue(TStream& package, int index, TReplOffRecordBuffer& buffer, bool utf8) const {
    int32_t n = -1;
    if (index >= 0 && static_cast<size_t>(index) < targetOfPackage_.size())
        n = targetOfPackage_[static_cast<size_t>(index)];
    if (n >= 0 && static_cast<size_t>(n) < buffer.Offsets.size()) {
        // The offset is taken before the copy, so it marks where the value begins in the buffer's
        // stream.
        buffer.Offsets[static_cast<size_t>(n)] = static_cast<int32_t>(buffer.Stream->Position());
        CopyPackageValue(package, *buffer.Stream, utf8);
    } else {
        // A value without a target must still be read past, or the next one would be read from the
        // wrong place.
        SkipPackageValue(package, utf8);
    }
}

void TPackageRemap::CopyValues(TReplOffRecordBuffer& buffer, int t, TStream& package, bool utf8) const {
    buffer.Reset(targetCount_);
    buffer.Utf8 = utf8;
    const uint16_t count = ReadValueListCount(package);
    for (uint16_t k = 0; k < count; ++k) {
        // For t = 1 and k = 0, a Remap_1_0 of 3 selects package field 3, and a Remap_0_3 of 1 then
        // puts the value at target position 1.
        const int index = t == 0 ? k : TypeIndex(t, k);
        CopyValue(package, index, buffer, utf8);
    }
}

}  // namespace mirro
