/*
 * Looks relations up by schema, group and relation id and loads what is known of each one on first
 * request. Find supplies the entry that Defs, Mapped and Remap then fill in step by step, so a
 * relation costs only the reads its records ask for.
 */
#include "engine/offline/PackageRelations.h"

#include "engine/Mirrovan.h"

namespace mirro {

TPackageRelations::TRelation& TPackageRelations::Find(int32_t schemaId, int32_t groupId, int32_t relationId) {
    const auto key = std::make_tuple(schemaId, groupId, relationId);
    auto found = relations_.find(key);
    if (found != relations_.end()) return found->second;
    TRelation relation;
    relation.Defined = replicator_.CacheRelationDefs(schemaId, groupId, relationId, relation.Prefix);
    // An undefined relation is remembered too, with Defined false. Map nodes do not move, so the
    // returned reference survives later insertions.
    return relations_.emplace(key, std::move(relation)).first->second;
}

const TReplFieldDefs& TPackageRelations::Defs(TRelation& relation, int dialect) {
    // Only the latest dialect is held: asking for another one overwrites the definitions handed
    // out before.
    if (!relation.defs_ || relation.defsDialect_ != dialect) {
        TReplFieldDefs defs;
        defs.Load(relation.Prefix, replicator_.Cache, dialect);
        relation.defs_ = std::move(defs);
        relation.defsDialect_ = dialect;
    }
    return *relation.defs_;
}

bool TPackageRelations::Mapped(TRelation& relation) {
    if (!relation.mapped_) relation.mapped_ = !replicator_.Cache.GetValue(relation.Prefix + "OffRelationName").empty();
    return *relation.mapped_;
}

const TPackageRemap& TPackageRelations::Remap(TRelation& relation) {
    if (!relation.remap_) relation.remap_ = std::make_unique<TPackageRemap>(replicator_.Cache, relation.Prefix);
    return *relation.remap_;
}

}  // namespace mirro
