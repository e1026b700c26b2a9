#pragma once
// TPackageRelations: what a package build or apply reads about a record's
// relation from the replicator's relation cache, read once per relation
// instead of once per record: whether the configuration defines the
// relation (TMirrovan::CacheRelationDefs) and its cache prefix, its field
// definitions for a dialect (TReplFieldDefs::Load), and at the target
// whether a relation block of the package was matched with it and its remap
// (TPackageRemap).
//
// The answers are those of the cache entries when they were first read:
// Forget must be called whenever the entries change (the apply maps a
// relation block), after which every relation is read again. A relation is
// remembered only once its read succeeded, so an error is raised again by
// the next request. References it hands out are valid until Forget.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "engine/offline/PackageRemap.h"
#include "engine/records/ReplFieldDefs.h"

namespace mirro {

class TMirrovan;

class TPackageRelations {
public:
    struct TRelation {
        bool Defined = false;  // CacheRelationDefs answered true
        std::string Prefix;    // the relation's cache prefix P

    private:
        friend class TPackageRelations;
        std::optional<bool> mapped_;
        int defsDialect_ = 0;
        std::optional<TReplFieldDefs> defs_;
        std::unique_ptr<TPackageRemap> remap_;
    };

    explicit TPackageRelations(TMirrovan& replicator) : replicator_(replicator) {}

    // The relation as TMirrovan::CacheRelationDefs answers it.
    TRelation& Find(int32_t schemaId, int32_t groupId, int32_t relationId);
    // The relation's field definitions, target names quoted for dialect.
    const TReplFieldDefs& Defs(TRelation& relation, int dialect);
    // Whether a relation block was matched with it (P + "OffRelationName").
    bool Mapped(TRelation& relation);
    // Its remap entries.
    const TPackageRemap& Remap(TRelation& relation);
    // Every relation is read again from the cache from now on.
    void Forget() { relations_.clear(); }

private:
    TMirrovan& replicator_;
    std::map<std::tuple<int32_t, int32_t, int32_t>, TRelation> relations_;
};

}  // namespace mirro
