#pragma once
// TRunStatistics: the statistics an online or offline run adds to the
// RELATIONS and SCHEMATA rows of the configuration database (S_INSERT,
// S_UPDATE, S_DELETE, S_CONFLICT, S_ERROR and S_MSEC), added up in memory per
// relation and per schema and written by Flush with two prepared statements,
// one execution per relation and schema touched since the last Flush. The
// columns end with the same values as if every change had been added on its
// own.
//
// Flush runs in ConfigTransaction (an idle one is started and committed, an
// active one is left as it is). A statement that fails is logged on DBLog
// channel 3 with "RELATIONS statistic update error (overflow ?) ..." or
// "SCHEMATA statistic update error (overflow ?) ..." and its amounts are
// dropped; a lost configuration connection is raised. The destructor writes
// nothing: a run flushes before it ends.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace mirro {

class TMirrovan;
class TIBSQL;

class TRunStatistics {
public:
    enum TColumn { kNone = -1, kInsert = 0, kUpdate, kDelete, kConflict, kError, kColumnCount };

    explicit TRunStatistics(TMirrovan& replicator);
    ~TRunStatistics();
    TRunStatistics(const TRunStatistics&) = delete;
    TRunStatistics& operator=(const TRunStatistics&) = delete;

    // One handled change of a relation: column counts 1 (kNone: none), msec
    // is added to S_MSEC.
    void Add(int32_t schemaId, int32_t groupId, int32_t relationId, TColumn column, int64_t msec);
    // The counter column of a change applied with action 'I', 'U' or 'D'.
    static TColumn AppliedColumn(char replType);
    // Changes added since the last Flush.
    int32_t Pending() const { return pending_; }
    void Flush();

private:
    struct TAmounts {
        int64_t Counts[kColumnCount] = {};
        int64_t Msec = 0;
    };
    void Execute(TIBSQL& statement, const TAmounts& amounts);

    TMirrovan& r_;
    std::map<std::tuple<int32_t, int32_t, int32_t>, TAmounts> relations_;  // schema, group, relation
    std::map<int32_t, TAmounts> schemata_;
    int32_t pending_ = 0;
    std::unique_ptr<TIBSQL> relationSQL_, schemaSQL_;
};

}  // namespace mirro
