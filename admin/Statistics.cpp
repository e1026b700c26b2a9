// Zeroing the replication statistics of the configuration tables.
#include "admin/AdminWork.h"
#include "base/Format.h"
#include "db/IBSQL.h"
#include "engine/Mirrovan.h"

namespace mirro {

namespace {

// Resets the counters in RELATIONS and SCHEMATA to zero. Both public methods only build an UPDATE;
// this helper runs it and commits through TConfigWork, so an exception while executing skips the
// commit.
void RunStatisticsUpdate(TMirrovan& replicator, const std::string& sql) {
    TConfigWork work(replicator);
    TIBSQL statement(replicator.ConfigDatabase(), &replicator.ConfigTransaction());
    statement.SetParamCheck(false);
    statement.SetSQL(sql);
    replicator.SQLExecQuery(statement);
    statement.Close();
    work.Commit();
}

}  // namespace

void TMirrovan::ClearRelationStatistics(int32_t schemaId, int32_t groupId, int32_t relationId) {
    // An id of 0 matches every value, because its \"{}=0\" test becomes true: ids 5, 0, 0 give
    // (SCHEMAID=5 OR 5=0) AND (GROUPID=0 OR 0=0) AND (RELATIONID=0 OR 0=0), which clears all
    // relations of schema 5.
    RunStatisticsUpdate(
        *this, Format("UPDATE {} SET S_INSERT=0,S_DELETE=0,S_UPDATE=0,S_ERROR=0,S_CONFLICT=0,S_MSEC=0 "
                      "WHERE (SCHEMAID={} OR {}=0) AND (GROUPID={} OR {}=0) AND (RELATIONID={} OR {}=0)",
                      ConfigTableName("RELATIONS"), schemaId, schemaId, groupId, groupId, relationId, relationId));
}

void TMirrovan::ClearSchemaStatistics(int32_t schemaId) {
    RunStatisticsUpdate(*this, Format("UPDATE {} SET S_INSERT=0,S_DELETE=0,S_UPDATE=0,S_ERROR=0,S_CONFLICT=0,S_MSEC=0 "
                                      "WHERE SCHEMAID={} OR {}=0",
                                      ConfigTableName("SCHEMATA"), schemaId, schemaId));
}

}  // namespace mirro
