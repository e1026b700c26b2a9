/*
 * Collects change counts and times in two maps and writes them as increments to the configuration
 * tables. Add books each change twice, under its relation and under its schema. Flush sends one
 * UPDATE per map entry through Execute, then empties both maps and the pending counter. It joins a
 * transaction that is already active and otherwise starts and commits its own.
 */
#include "engine/RunStatistics.h"

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/ConfigVersion.h"
#include "engine/Mirrovan.h"
#include "engine/ServerGuards.h"

namespace mirro {

namespace {

// The columns are raised, not overwritten: a row with S_INSERT 10 and a collected count of 3 ends
// at 13. The parameter names must match those that Execute fills.
constexpr const char* kSetColumns =
    "S_INSERT=S_INSERT+:S_INSERT,S_UPDATE=S_UPDATE+:S_UPDATE,S_DELETE=S_DELETE+:S_DELETE,"
    "S_CONFLICT=S_CONFLICT+:S_CONFLICT,S_ERROR=S_ERROR+:S_ERROR,S_MSEC=S_MSEC+:S_MSEC";
// The order must follow TColumn, because Execute uses one index for both the name and the count.
constexpr const char* kColumnNames[] = {"S_INSERT", "S_UPDATE", "S_DELETE", "S_CONFLICT", "S_ERROR"};

}  // namespace

TRunStatistics::TRunStatistics(TMirrovan& replicator) : r_(replicator) {}

TRunStatistics::~TRunStatistics() = default;

TRunStatistics::TColumn TRunStatistics::AppliedColumn(char replType) {
    // A letter other than 'D' and 'I' counts as an update.
    return replType == 'D' ? kDelete : replType == 'I' ? kInsert : kUpdate;
}

void TRunStatistics::Add(int32_t schemaId, int32_t groupId, int32_t relationId, TColumn column, int64_t msec) {
    // The first access to a key creates an entry with all amounts zero.
    TAmounts& relation = relations_[{schemaId, groupId, relationId}];
    TAmounts& schema = schemata_[schemaId];
    // kNone is -1 and would index in front of the array; such a change still adds its time and
    // counts as pending.
    if (column != kNone) {
        ++relation.Counts[column];
        ++schema.Counts[column];
    }
    relation.Msec += msec;
    schema.Msec += msec;
    // Counts calls, not rows: three changes of one relation give 3 here but a single relation
    // entry.
    ++pending_;
}

void TRunStatistics::Execute(TIBSQL& statement, const TAmounts& amounts) {
    for (int c = 0; c < kColumnCount; ++c) statement.ParamByName(kColumnNames[c]).SetAsInt64(amounts.Counts[c]);
    statement.ParamByName("S_MSEC").SetAsInt64(amounts.Msec);
    r_.SQLExecQuery(statement);
}

void TRunStatistics::Flush() {
    if (relations_.empty() && schemata_.empty()) return;
    TIBDatabase& cfg = r_.CfgDatabase();
    TIBTransaction& transaction = r_.ConfigTransaction();
    // Both statements are created on the first Flush that has something to write, and reused by
    // later ones.
    if (!relationSQL_) {
        relationSQL_ = std::make_unique<TIBSQL>(&cfg, &transaction);
        relationSQL_->SetSQL(
            Format("UPDATE {} SET {} WHERE SCHEMAID=:SCHEMAID AND RELATIONID=:RELATIONID AND "
                   "GROUPID=:GROUPID",
                   r_.ConfigTableName(kCfgRelations), kSetColumns));
        schemaSQL_ = std::make_unique<TIBSQL>(&cfg, &transaction);
        schemaSQL_->SetSQL(
            Format("UPDATE {} SET {} WHERE SCHEMAID=:SCHEMAID", r_.ConfigTableName(kCfgSchemata), kSetColumns));
    }
    // Remembers who owns the transaction: one that the caller had open is neither committed nor
    // rolled back here.
    const bool started = !transaction.InTransaction();
    if (started) r_.StartTransaction(transaction);
    // Must be called from inside a catch block, since the bare throw raises the exception being
    // handled there. On a lost connection the maps and pending_ keep their contents; for any other
    // error it returns and the caller logs the row.
    auto failed = [&](const std::exception& e) {
        // This check may close the connection, so whether the transaction is still active is asked
        // afterwards.
        if (IsConnectionLost(e, &cfg)) {
            if (started && transaction.InTransaction()) r_.Rollback(transaction, false, true);
            throw;
        }
    };
    for (const auto& [key, amounts] : relations_) {
        const auto& [schemaId, groupId, relationId] = key;
        try {
            relationSQL_->ParamByName("SCHEMAID").SetAsInteger(schemaId);
            relationSQL_->ParamByName("GROUPID").SetAsInteger(groupId);
            relationSQL_->ParamByName("RELATIONID").SetAsInteger(relationId);
            Execute(*relationSQL_, amounts);
        } catch (const std::exception& e) {
            failed(e);
            r_.LogDB(3, Format("RELATIONS statistic update error (overflow ?) (SCHEMAID:{}, GROUPID{}, "
                               "RELATIONID:{})",
                               schemaId, groupId, relationId));
        }
    }
    for (const auto& [schemaId, amounts] : schemata_) {
        try {
            schemaSQL_->ParamByName("SCHEMAID").SetAsInteger(schemaId);
            Execute(*schemaSQL_, amounts);
        } catch (const std::exception& e) {
            failed(e);
            r_.LogDB(3, Format("SCHEMATA statistic update error (overflow ?) (SCHEMAID:{})", schemaId));
        }
    }
    // Rows whose update failed are cleared too, so they are not tried again by the next Flush.
    relations_.clear();
    schemata_.clear();
    pending_ = 0;
    if (started) r_.Commit(transaction, false);
}

}  // namespace mirro
