// The targets of an online run: which ones it serves and locks, their places
// by schema, group and bit, and what the run does with them at its end.
#include <exception>
#include <vector>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/ConfigVersion.h"
#include "engine/Mirrovan.h"
#include "engine/apply/TargetApply.h"
#include "engine/online/OnlineRun.h"
#include "engine/records/ReplLogRecord.h"
#include "engine/targets/ReplTarget.h"

namespace mirro {

// Reads the targets the run may serve (database targets and scripts of the
// schemas and groups asked for, filtered by the target ids) and locks each
// of them for the run; a target another run serves is logged and left out.
void TOnlineRun::LockTargets() {
    struct TRow {
        int32_t schemaId, groupId, mask, dbId;
        std::string name;
    };
    std::vector<TRow> rows;
    {
        TIBTransaction read(&m_.CfgDatabase());
        read.Params().Assign({"read", "read_committed", "rec_version"});
        m_.StartTransaction(read);
        TIBSQL q(&m_.CfgDatabase(), &read);
        q.SetSQL(Format(
            "SELECT S.SCHEMAID,S.GROUPID,S.DBMASK,D.DBID,D.NAME FROM {} D INNER JOIN {} S ON "
            "S.DBID=D.DBID WHERE S.GROUPID<>0{}{} ORDER BY S.SCHEMAID,S.GROUPID,S.DBMASK",
            m_.ConfigTableName(kCfgDatabases), m_.ConfigTableName(kCfgSchemaDb),
            IdListCondition(schemaIds_, "S.SCHEMAID", " AND "), IdListCondition(groupIds_, "S.GROUPID", " AND ")));
        m_.SQLExecQuery(q);
        while (!q.Eof()) {
            rows.push_back({q.Fields(0).AsInteger(), q.Fields(1).AsInteger(),
                            q.Fields(2).IsNull() ? 0 : q.Fields(2).AsInteger(), q.Fields(3).AsInteger(),
                            q.Fields(4).AsString()});
            m_.SQLNext(q);
        }
        q.Close();
        m_.Commit(read, false);
    }
    for (const TRow& row : rows) {
        TGroupTargets& group = locked_.try_emplace({row.schemaId, row.groupId}, TGroupTargets{}).first->second;
        for (int p = 0; p < kOnlineTargetBits; ++p) {
            if (row.mask != (int32_t(1) << p) || group[static_cast<size_t>(p)] != 0) continue;
            bool accepted = tgtDBIds_.empty();
            for (int32_t t : tgtDBIds_)
                if (t == row.dbId || t == 0) accepted = true;
            if (!accepted) continue;
            if (runLock_.Acquire(row.schemaId, row.groupId, row.dbId))
                group[static_cast<size_t>(p)] = row.dbId;
            else
                m_.LogRepl(0, Format("Target \"{}\" (SchemaId: {}, GroupId: {}, DBId: {}) is served by another run "
                                     "now: skipped",
                                     row.name, row.schemaId, row.groupId, row.dbId));
        }
    }
}

// The entry of the row's schema and group, made on its first row with the
// targets the run locked for the group.
TOnlineGroup& TOnlineRun::GroupOf(const TLogRowKey& key) {
    const std::string schemaKey = "S_" + IntToStr(key.SchemaId);
    TOnlineSchema& schema = schemas_[schemaKey];
    schema.SchemaId = key.SchemaId;
    const std::string groupKey = "G_" + schemaKey + "_" + IntToStr(key.GroupId);
    auto found = schema.Groups.find(groupKey);
    if (found != schema.Groups.end()) return found->second;
    TOnlineGroup& group = schema.Groups.emplace(groupKey, TOnlineGroup{}).first->second;
    group.GroupId = key.GroupId;
    const auto locked = locked_.find({key.SchemaId, key.GroupId});
    for (int p = 0; p < kOnlineTargetBits; ++p) {
        TOnlineTarget& target = group.Targets[static_cast<size_t>(p)];
        if (locked != locked_.end()) target.DBId = locked->second[static_cast<size_t>(p)];
        target.Schema = &schema;
        target.GroupId = key.GroupId;
        target.Bit = int32_t(1) << p;
    }
    return group;
}

// In the order of the schemas' and groups' keys, then of the bits.
void TOnlineRun::ForEachTarget(const std::function<void(TOnlineTarget&)>& action) {
    for (auto& [schemaKey, schema] : schemas_)
        for (auto& [groupKey, group] : schema.Groups)
            for (TOnlineTarget& target : group.Targets) action(target);
}

// The end of the run, also of a failed one: what the targets applied is
// committed (they record it; the source retires it in the next run), the
// statistics written, the summary logged, the read transaction ended. An
// error of the statistics is raised afterwards unless the run failed (then
// its own error counts).
void TOnlineRun::Finish(bool complete, bool failed) {
    if (failed) {
        try {
            CollectRetirement();
        } catch (const std::exception&) {
        }
        ForEachTarget([&](TOnlineTarget& target) {
            const bool waiting = target.Unit && target.Unit->Waiting() > 0;
            if (target.Retiring.empty() && !waiting) return;
            try {
                if (target.Unit) target.Unit->Commit();
            } catch (const std::exception&) {
            }
            target.Retiring.clear();
        });
    }
    std::exception_ptr statisticsError;
    try {
        statistics_.Flush();
    } catch (...) {
        statisticsError = std::current_exception();
    }
    for (auto& record : records_) record.reset();
    reader_.reset();
    ForEachTarget([&](TOnlineTarget& target) {
        if (!target.Unit) return;
        try {
            target.Unit->FinishOnlineRun(complete && !target.Halted);
        } catch (const std::exception& e) {
            m_.LogDB(3, Format("Target \"{}\": {}", target.Name, e.what()));
        }
    });
    WriteSummary();
    if (readTransaction_.InTransaction()) {
        try {
            m_.Commit(readTransaction_, false);
        } catch (const std::exception&) {
            m_.Rollback(readTransaction_, false, true);
        }
    }
    if (!failed && statisticsError) std::rethrow_exception(statisticsError);
}

// Per schema its LOG_DELETE totals, then per group each target the run tried.
void TOnlineRun::WriteSummary() {
    for (auto& [schemaKey, schema] : schemas_) {
        const TRetireTotals& t = schema.Totals;
        m_.LogRepl(0, Format("SchemaId #{}: LOG: D:{}, U:{}  MAN: I:{}, U:{}", schema.SchemaId, t.LogDeleted,
                             t.LogUpdated, t.ManInserted, t.ManUpdated));
        for (auto& [groupKey, group] : schema.Groups) {
            for (TOnlineTarget& target : group.Targets) {
                if (target.Tried)
                    m_.LogRepl(0, Format("DB: \"{}\" I: {}/{}  U: {}/{}  D: {}/{}", target.Name, target.InsApplied,
                                         target.InsHanded, target.UpdApplied, target.UpdHanded, target.DelApplied,
                                         target.DelHanded));
                target.Unit.reset();
            }
        }
    }
    schemas_.clear();
}

}  // namespace mirro
