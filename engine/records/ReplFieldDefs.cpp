/*
 * Turns the flat text entries of the relation cache into typed field lists and ready-made SQL
 * fragments. Load sorts the fields by type into Items while Order keeps the overall sequence, so a
 * position leads through Order to a list and an index in it. The key condition builders walk only
 * the list of type 1, so they yield nothing before Load has run. KeyParamConditions and
 * KeyValueConditions write to the same members, and the later call replaces the source and target
 * conditions of the earlier one.
 */
#include "engine/records/ReplFieldDefs.h"

#include "base/Format.h"
#include "base/StrUtils.h"
#include "engine/Identifiers.h"
#include "engine/MirrovanError.h"
#include "engine/ValueList.h"

namespace mirro {

namespace {

constexpr int32_t kOptNoInsert = 1 << 0;
constexpr int32_t kOptNoUpdate = 1 << 1;

void AppendListItem(std::string& list, const std::string& item) {
    if (!list.empty()) list += ",";
    list += item;
}

void AppendCondition(std::string& condition, const std::string& item) {
    if (!condition.empty()) condition += " AND ";
    condition += item;
}

// An empty entry counts as 0. For options that means no bit set, while a field type of 0 is then
// refused by ItemsOf.
int32_t CacheInt(const TValueList& cache, const std::string& key) {
    std::string value = cache.GetValue(key);
    return value.empty() ? 0 : StrToInt(value);
}

std::string KeyAt(const TStringOpenArray& key, size_t i) { return i < key.size() ? key[i] : std::string(); }

}  // namespace

// Types count from 1 and the array from 0, so type 3 is Items[2]. The range test comes before the
// subtraction, which keeps a type of 0 from becoming index -1.
std::vector<TReplFieldItem>& TReplFieldDefs::ItemsOf(int fieldType) {
    if (fieldType < 1 || fieldType > kReplFieldTypeCount)
        RaiseMirrovanError(Format("Invalid field type {} in relation \"{}\"", fieldType, RelationName), 1);
    return Items[fieldType - 1];
}

const std::vector<TReplFieldItem>& TReplFieldDefs::ItemsOf(int fieldType) const {
    // The cast only shares the range check. It holds as long as the other overload changes nothing
    // in the object.
    return const_cast<TReplFieldDefs*>(this)->ItemsOf(fieldType);
}

TReplFieldItem& TReplFieldDefs::ItemAt(int position) {
    if (position < 0 || position >= FieldCount())
        RaiseMirrovanError(Format("Field position {} outside relation \"{}\"", position, RelationName), 1);
    // With field types 1, 3, 1 in FIELDID order, Order is {1,0}, {3,0}, {1,1}, so position 2 is
    // the second key field.
    const TReplFieldOrder& order = Order[static_cast<size_t>(position)];
    return ItemsOf(order.FieldType).at(static_cast<size_t>(order.Index));
}

const TReplFieldItem& TReplFieldDefs::ItemAt(int position) const {
    return const_cast<TReplFieldDefs*>(this)->ItemAt(position);
}

// Everything below the relation values is appended and nothing is cleared first, so a second call
// would double the fields and the column lists.
void TReplFieldDefs::Load(const std::string& prefix, const TValueList& cache, int dialect) {
    RelationName = cache.GetValue(prefix + "RelationName");
    TargetTName = cache.GetValue(prefix + "TargetTName");
    std::string targetType = cache.GetValue(prefix + "TargetType");
    TargetType = targetType.empty() ? ' ' : targetType[0];
    Options = CacheInt(cache, prefix + "Options");

    int32_t count = CacheInt(cache, prefix + "Count");
    for (int32_t n = 0; n < count; ++n) {
        std::string num = IntToStr(n);
        int32_t fieldType = CacheInt(cache, prefix + "FieldType_" + num);
        std::vector<TReplFieldItem>& list = ItemsOf(fieldType);
        TReplFieldItem item;
        item.Index = n;
        item.Options = CacheInt(cache, prefix + "Options_" + num);
        item.FieldName = cache.GetValue(prefix + "FieldName_" + num);
        item.TargetFName = cache.GetValue(prefix + "TargetFName_" + num);
        item.FieldId = CacheInt(cache, prefix + "FieldId_" + num);
        // The size is taken before the item is added at the end of the loop, which makes it the
        // index the item will get. Adding the item earlier would shift each entry by one.
        Order.push_back({static_cast<uint8_t>(fieldType), static_cast<int32_t>(list.size())});

        std::string quoted = QuoteName(dialect, item.TargetFName);
        if ((item.Options & kOptNoInsert) == 0) {
            // Both lists grow under one condition, so the n-th parameter always belongs to the
            // n-th column.
            AppendListItem(InsertFields, quoted);
            AppendListItem(InsertParams, ":" + quoted);
        }
        if ((item.Options & kOptNoUpdate) == 0) AppendListItem(UpdateSets, quoted + "=:" + quoted);
        list.push_back(std::move(item));
    }
}

bool TReplFieldDefs::FieldApplies(int fieldType, int index, char action) const {
    // Decided before the item is looked up, so for such a target neither the type nor the index is
    // checked.
    if (TargetType == 'P') return true;
    const int32_t options = ItemsOf(fieldType).at(static_cast<size_t>(index)).Options;
    if (action == 'I') return (options & kOptNoInsert) == 0;
    if (action == 'U') return (options & kOptNoUpdate) == 0;
    return true;
}

// Marks outside the mask are cleared: a State of 6 with mask 2 becomes 2, and mask 0 clears all
// marks.
void TReplFieldDefs::MaskState(int32_t mask) {
    for (auto& list : Items)
        for (TReplFieldItem& item : list) item.State &= mask;
}

void TReplFieldDefs::KeyParamConditions(int sourceDialect, int targetDialect, const std::string& paramPrefix) {
    SourceKeyCondition.clear();
    TargetKeyCondition.clear();
    for (const TReplFieldItem& item : Items[0]) {
        std::string s = QuoteName(sourceDialect, item.FieldName);
        AppendCondition(SourceKeyCondition, Format("{}=:{}", s, s));
        // The prefix is joined to the name before quoting, so that both form one parameter name.
        // TargetNewKeyCondition is not touched here.
        AppendCondition(TargetKeyCondition, Format("{}=:{}", QuoteName(targetDialect, item.TargetFName),
                                                   QuoteName(targetDialect, paramPrefix + item.TargetFName)));
    }
}

// Returns the text without changing the condition members. Parameters are numbered by place in the
// key list, not by FIELDID position: stem K and two key fields give K0 and K1.
std::string TReplFieldDefs::KeyParamCondition(bool target, int dialect, const std::string& stem) const {
    std::string condition;
    for (size_t i = 0; i < Items[0].size(); ++i) {
        const TReplFieldItem& item = Items[0][i];
        AppendCondition(condition,
                        Format("({}=:{}{})", QuoteName(dialect, target ? item.TargetFName : item.FieldName), stem, i));
    }
    return condition;
}

void TReplFieldDefs::KeyValueConditions(int sourceDialect, int targetDialect, const TStringOpenArray& newKey,
                                        const TStringOpenArray& oldKey, char action) {
    SourceKeyCondition.clear();
    TargetKeyCondition.clear();
    TargetNewKeyCondition.clear();
    // If an update changes a key from 5 to 7, the source is searched for 7, the target for 5, and
    // the target-new condition names 7. On a delete, source and target both use the old key.
    for (size_t i = 0; i < Items[0].size(); ++i) {
        const TReplFieldItem& item = Items[0][i];
        const std::string newValue = SQLStringLiteral(KeyAt(newKey, i));
        const std::string oldValue = SQLStringLiteral(KeyAt(oldKey, i));
        const std::string target = QuoteName(targetDialect, item.TargetFName);
        AppendCondition(SourceKeyCondition, Format("({}={})", QuoteName(sourceDialect, item.FieldName),
                                                   action == 'I' || action == 'U' ? newValue : oldValue));
        AppendCondition(TargetKeyCondition, Format("({}={})", target, action == 'I' ? newValue : oldValue));
        AppendCondition(TargetNewKeyCondition, Format("({}={})", target, newValue));
    }
}

}  // namespace mirro
