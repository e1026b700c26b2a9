// TMirrovan::Synchronize: the synchronization run of a schema. For every
// target of the schema's groups (SCHEMADB rows of relations that the filter
// keeps) the relations that carry SYNCACTIONS are handed to the target one
// action at a time: pass k runs action k of every relation that has one, in
// SYNCORDER. Each relation's counters go to the log and to the RELATIONS
// statistics; the run's totals replace the SCHEMATA statistics.
//
// A failing relation or target is logged on DBLog channel 3 and skipped (the
// configuration transaction is rolled back retaining its context); a target
// that cannot be connected also counts as a fault of the run; errors of
// the first steps and of the schema statistics end the run. The source
// connection is freed and the configuration transaction committed on every
// way out.
//
// The TOTAL line counts the rows of a relation's walked side once per target
// even when several actions walk it (marks per relation and side, cleared
// per target); the status event counts the walked rows of every action.
#include <map>
#include <memory>

#include "base/Format.h"
#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Clocks.h"
#include "engine/ConfigVersion.h"
#include "engine/EngineText.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"
#include "engine/sync/SyncActions.h"
#include "engine/sync/SyncLogText.h"
#include "engine/targets/ReplTarget.h"

namespace mirro {

namespace {

constexpr int32_t kWalkedTarget = 1;  // WalkedSides bit of the target side
constexpr int32_t kWalkedSource = 2;  // WalkedSides bit of the source side

// One run: the source connection, the totals and the steps per target and
// relation.
class TSyncRun {
public:
    // faults: counts the targets that could not be connected.
    TSyncRun(TMirrovan& replicator, int32_t schemaId, int32_t& faults)
        : r_(replicator), schemaId_(schemaId), faults_(faults) {}

    // Connects the source and zeroes the statistics that are not kept; the
    // filter selects the SCHEMADB rows (alias S) of the run's groups.
    void Start(const TIntegerOpenArray& groupIds, const TIntegerOpenArray& tgtDBIds) {
        filter_ = Format("S.SCHEMAID={}", schemaId_) + IdListCondition(groupIds, "S.GROUPID", " AND ");
        sourceDBId_ = r_.GetSourceDBId(schemaId_);
        source_ = std::make_unique<TIBDatabase>();
        r_.ConnectReplDatabase(*source_, schemaId_, 0, sourceDBId_, false, sourcePrefix_);
        r_.ExecSQL(r_.CfgDatabase(),
                   Format("UPDATE {} SET S_INSERT=0,S_DELETE=0,S_UPDATE=0,S_MSEC=0,S_ERROR=0,S_CONFLICT=0 WHERE "
                          "S_KEEP='N'",
                          Relations() + " S") +
                       " AND " + filter_);
        filter_ += IdListCondition(tgtDBIds, "S.DBID", " AND ");
        r_.Commit(r_.ConfigTransaction(), true);
        runStart_ = GetTickMs();
        r_.ClearCache();
    }

    void WalkTargets() {
        TIBSQL targets(&r_.CfgDatabase(), &r_.ConfigTransaction());
        targets.SetSQL("SELECT DISTINCT S.GROUPID,S.DBID FROM " + Relations() + " R INNER JOIN " +
                       r_.ConfigTableName(kCfgSchemaDb) + " S ON R.SCHEMAID=S.SCHEMAID AND R.GROUPID=S.GROUPID WHERE " +
                       filter_ + " AND S.GROUPID<>0 ORDER BY S.GROUPID,S.DBID");
        r_.SQLExecQuery(targets);
        while (!targets.Eof() && !r_.StopRequested()) {
            const int32_t groupId = targets.FieldByName("GROUPID").AsInteger();
            const int32_t dbId = targets.FieldByName("DBID").AsInteger();
            try {
                SyncTarget(groupId, dbId);
                r_.Commit(r_.ConfigTransaction(), true);
            } catch (const std::exception& e) {
                RollbackAfterError();
                r_.LogDB(3, e.what());
            }
            r_.ProcessPendingSync();
            r_.SQLNext(targets);
        }
        r_.SQLClose(targets, true);
    }

    // The schema's statistics get the run's values, then the TOTAL line.
    void Finish() {
        r_.ExecSQL(r_.CfgDatabase(),
                   Format("UPDATE {} SET S_MSEC={},S_INSERT={},S_UPDATE={},S_DELETE={},S_ERROR={},S_CONFLICT={}",
                          r_.ConfigTableName(kCfgSchemata), GetTickMs() - runStart_, inserted_, updated_, deleted_,
                          errors_, dbErrors_) +
                       " " + Format("WHERE SCHEMAID={}", schemaId_));
        r_.LogRepl(0, SyncTotalLine(walked_, deleted_, updated_, inserted_));
    }

    void FreeSource() { source_.reset(); }

private:
    std::string Relations() { return r_.ConfigTableName(kCfgRelations); }

    // Rolls the configuration transaction back retaining its context after a
    // failed relation or target; a lost connection is ignored, another
    // failure of the rollback is logged.
    void RollbackAfterError() {
        TIBTransaction& transaction = r_.ConfigTransaction();
        if (!transaction.InTransaction()) return;
        try {
            r_.Rollback(transaction, true, true);
        } catch (const std::exception& e) {
            r_.LogDB(3, e.what());
        }
    }

    // The passes over the relations of one target.
    void SyncTarget(int32_t groupId, int32_t dbId) {
        TSyncRecord sync;
        sync.SchemaId = schemaId_;
        sync.GroupId = groupId;
        sync.SourceDBId = sourceDBId_;
        sync.DBId = dbId;
        std::string targetPrefix;
        std::unique_ptr<TReplTargetDatabase> target;
        try {
            target = r_.CreateTargetDatabase(schemaId_, groupId, "DBID", dbId, sync.DBName, targetPrefix);
        } catch (const std::exception&) {
            ++faults_;
            throw;
        }
        if (!target) return;
        TIBSQL relations(&r_.CfgDatabase(), &r_.ConfigTransaction());
        relations.SetSQL(
            Format("SELECT RELATIONID,SYNCACTIONS,RELATIONNAME FROM {} WHERE SCHEMAID={} AND "
                   "GROUPID={} AND SYNCACTIONS IS NOT NULL ORDER BY SYNCORDER",
                   Relations(), schemaId_, groupId));
        walkedSides_.clear();
        bool anotherPass = true;
        for (int pass = 0; anotherPass && !r_.StopRequested(); ++pass) {
            anotherPass = false;
            r_.SQLExecQuery(relations);
            while (!relations.Eof() && !r_.StopRequested()) {
                sync.RelationId = relations.FieldByName("RELATIONID").AsInteger();
                sync.RelationName = relations.FieldByName("RELATIONNAME").AsString();
                // Known before the action runs, so that a failing action does
                // not cancel the relation's later ones.
                bool moreActions = false;
                try {
                    SyncRelation(*target, sync, relations.FieldByName("SYNCACTIONS").AsString(), pass, moreActions);
                } catch (const std::exception& e) {
                    RollbackAfterError();
                    r_.LogDB(3, e.what());
                }
                if (moreActions) anotherPass = true;
                r_.SQLNext(relations);
            }
            r_.SQLClose(relations, true);
        }
    }

    // Action number pass of one relation, when it has one; moreActions tells,
    // before the action runs, whether the relation has more actions.
    void SyncRelation(TReplTargetDatabase& target, TSyncRecord& sync, const std::string& actionsText, int pass,
                      bool& moreActions) {
        r_.SetContextVariables({"SCHEMAID", "GROUPID", "DBID", "DB2ID", "RELATIONID"}, true,
                               {IntToStr(schemaId_), IntToStr(sync.GroupId), IntToStr(sourceDBId_), IntToStr(sync.DBId),
                                IntToStr(sync.RelationId)});
        TSyncActions actions;
        TMirrovan::ParseSyncActions(actionsText, true, actions);
        const auto k = static_cast<size_t>(pass);
        if (k >= actions.Actions.size()) return;
        moreActions = actions.Actions.size() > k + 1;
        sync.Action = actions.Actions[k];
        sync.Action.WhereSrc = r_.ExpandVariables(sync.Action.WhereSrc, source_.get(), sourcePrefix_);
        sync.Action.WhereTgt = r_.ExpandVariables(sync.Action.WhereTgt, source_.get(), sourcePrefix_);
        sync.WalkedSides = walkedSides_[sync.RelationId];
        r_.LogRepl(0, SyncActionLine(sync.GroupId, sync.DBId, pass, sync.RelationName, sync.Action.Action,
                                     sync.Action.WhereSrc));

        TSyncCounters counters;
        counters.StartTicks = GetTickMs();
        target.SynchronizeRelation(sync, *source_, counters);
        const int64_t msec = GetTickMs() - counters.StartTicks;
        r_.LogRepl(0, SyncTableLine(counters, msec));
        AddCounters(sync, counters);

        try {
            r_.ExecSQL(r_.CfgDatabase(),
                       Format("UPDATE {} SET S_MSEC=S_MSEC+{},S_INSERT=S_INSERT+{},S_UPDATE=S_UPDATE+{},"
                              "S_DELETE=S_DELETE+{},S_ERROR=S_ERROR+{},S_CONFLICT=S_CONFLICT+{}",
                              Relations(), msec, counters.Inserted, counters.Updated, counters.Deleted, counters.Errors,
                              counters.DbErrors) +
                           " " +
                           Format("WHERE SCHEMAID={} AND GROUPID={} AND RELATIONID={}", schemaId_, sync.GroupId,
                                  sync.RelationId));
        } catch (const std::exception&) {
            r_.LogDB(3, Format("RELATIONS statistic update error (overflow ?) (SCHEMAID:{}, GROUPID{}, "
                               "RELATIONID:{})",
                               schemaId_, sync.GroupId, sync.RelationId));
        }
        r_.Commit(r_.ConfigTransaction(), true);
        r_.DoUpdateStatus(static_cast<uint32_t>(GetTickMs() - runStart_), static_cast<uint32_t>(statusWalked_));
    }

    // The walked rows count once per relation and side of a target.
    void AddCounters(const TSyncRecord& sync, const TSyncCounters& counters) {
        const int32_t side = (sync.Action.Action & kSyncWalkTarget) != 0 ? kWalkedTarget : kWalkedSource;
        if (counters.Walked > 0 && (sync.WalkedSides & side) == 0) {
            walked_ += counters.Walked;
            walkedSides_[sync.RelationId] = sync.WalkedSides | side;
        }
        statusWalked_ += counters.Walked;
        inserted_ += counters.Inserted;
        updated_ += counters.Updated;
        deleted_ += counters.Deleted;
        errors_ += counters.Errors;
        dbErrors_ += counters.DbErrors;
    }

    TMirrovan& r_;
    const int32_t schemaId_;
    int32_t& faults_;
    std::string filter_;
    int32_t sourceDBId_ = 0;
    std::unique_ptr<TIBDatabase> source_;
    std::string sourcePrefix_;
    int64_t runStart_ = 0;
    int64_t walked_ = 0, inserted_ = 0, updated_ = 0, deleted_ = 0, errors_ = 0, dbErrors_ = 0;
    int64_t statusWalked_ = 0;                // every action's walked rows
    std::map<int32_t, int32_t> walkedSides_;  // WalkedSides per relation of the current target
};

}  // namespace

void TMirrovanReplication::Synchronize(int32_t schemaId, const TIntegerOpenArray& groupIds,
                                       const TIntegerOpenArray& tgtDBIds) {
    runFaults_ = 0;
    if (GetSchemaType(schemaId) != 0) RaiseMirrovanError(Format("Schema {} is not replication type", schemaId), 1);
    TIBTransaction& transaction = ConfigTransaction();
    if (!transaction.InTransaction()) StartTransaction(transaction);
    TSyncRun run(Self(), schemaId, runFaults_);
    try {
        run.Start(groupIds, tgtDBIds);
        run.WalkTargets();
        run.Finish();
    } catch (...) {
        run.FreeSource();
        try {
            if (transaction.InTransaction()) Commit(transaction, false);
        } catch (const std::exception& e) {
            LogDB(3, e.what());
        }
        throw;
    }
    run.FreeSource();
    Commit(transaction, false);
}

}  // namespace mirro
