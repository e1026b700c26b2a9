#pragma once
// The field definitions of one replicated relation (TReplFieldDefs), built
// from the relation cache entries that TMirrovan::CacheRelationDefs puts into
// the replicator's Cache under the prefix "RD_<schema>_<group>_<relation>_":
//   Count, RelationName, TargetTName, TargetType, Options,
//   FieldId_n, FieldType_n, FieldName_n, TargetFName_n, Options_n (n from 0
//   to Count - 1 in FIELDID order).
// Field types (FIELDS.FIELDTYPE): 1 key field, 2 foreign or required field,
// 3 common field. Field option bits read here: bit 0 not assigned on insert,
// bit 1 not updated.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/EngineText.h"

namespace mirro {

class TValueList;

// One field definition.
struct TReplFieldItem {
    std::string FieldName;    // source column
    std::string TargetFName;  // target column
    int32_t FieldId = 0;
    int32_t Options = 0;  // field option bits
    int32_t Index = 0;    // position n in FIELDID order
    int32_t State = 0;    // marks of the target code while it applies a record
};

// Position n of the field order: item Index of the list of FieldType.
struct TReplFieldOrder {
    uint8_t FieldType = 0;  // 1..3
    int32_t Index = 0;
};

inline constexpr int kReplFieldTypeCount = 3;

class TReplFieldDefs {
public:
    // Items[t - 1] holds the fields of type t in FIELDID order.
    std::vector<TReplFieldItem> Items[kReplFieldTypeCount];
    std::vector<TReplFieldOrder> Order;  // FIELDID order
    std::string RelationName;
    std::string TargetTName;
    char TargetType = ' ';  // 'P' for a stored-procedure target; a blank when empty
    std::string SourceKeyCondition, TargetKeyCondition, TargetNewKeyCondition;
    std::string InsertFields;  // quoted target names of the fields without option bit 0, ","
    std::string InsertParams;  // ":" + quoted target name each, ","
    std::string UpdateSets;    // N=:N for the fields without option bit 1, ","
    int32_t Options = 0;       // relation option bits

    // The list of a field type 1..3; another type raises EMirrovanError code 1.
    std::vector<TReplFieldItem>& ItemsOf(int fieldType);
    const std::vector<TReplFieldItem>& ItemsOf(int fieldType) const;
    // The definition at position n of Order (EMirrovanError code 1 outside it).
    TReplFieldItem& ItemAt(int position);
    const TReplFieldItem& ItemAt(int position) const;
    int FieldCount() const { return static_cast<int>(Order.size()); }

    // Builds the definitions from the cache entries under prefix; target
    // names are quoted for dialect in the column lists. Called once per
    // object. A FIELDTYPE outside 1..3 raises EMirrovanError code 1.
    void Load(const std::string& prefix, const TValueList& cache, int dialect);

    // Whether a field takes part in a record's action ('I', 'U', 'D'): every
    // field of a stored-procedure target; otherwise not on insert with option
    // bit 0, not on update with option bit 1.
    bool FieldApplies(int fieldType, int index, char action) const;

    // State := State AND mask for every item.
    void MaskState(int32_t mask);

    // Parameter conditions over the key fields, joined with " AND ":
    // source S=:S, target T=:P with P the target name behind paramPrefix.
    void KeyParamConditions(int sourceDialect, int targetDialect, const std::string& paramPrefix);

    // Parameter conditions over the key fields in the form of the value
    // conditions below: "(C=:<stem><i>)" for each key field i (from 0),
    // joined with " AND "; C the source name (target: false) or the target
    // name, quoted for dialect. Empty for a relation without key fields.
    std::string KeyParamCondition(bool target, int dialect, const std::string& stem) const;

    // Value conditions of one record over the key fields, joined with " AND ":
    // source (S='new' for 'I'/'U', 'old' otherwise), target (T='new' for 'I',
    // 'old' otherwise), target-new (T='new'); values as SQLStringLiteral
    // (EngineText.h: quotes doubled; line breaks, NUL and other control bytes
    // and "*/" outside the quoted pieces, so the conditions hold in SQL texts
    // and scripts alike), missing values empty. A relation without key fields
    // leaves all three empty.
    void KeyValueConditions(int sourceDialect, int targetDialect, const TStringOpenArray& newKey,
                            const TStringOpenArray& oldKey, char action);
};

}  // namespace mirro
