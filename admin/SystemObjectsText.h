#pragma once
// The replication objects of one replicated database as texts: tables,
// generators, unique indices, the triggers on the log tables, the log
// procedures and the external function declarations, in the order in which
// they are created, each with the body that follows "CREATE <kind> <name> "
// (or "DECLARE EXTERNAL FUNCTION <name> "). Everything is a pure function of
// the object prefix, the SQL dialect (which decides how names are written)
// and a few installation options. Multi-line bodies are joined with CR LF.
//
// Besides the objects, this file lists what each generated trigger and
// procedure touches, so that the installation can grant exactly that to it
// (the server checks table, generator and function use inside triggers and
// procedures against the routine), and what the replication user (or role)
// is granted.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Identifiers.h"

namespace mirro {

// Version of the object set, stored as "_VERSION" in the ENVIRONMENT table.
inline constexpr const char* kSystemObjectsVersion = "2.0.03";

// Prefixed object names of one database.
class TObjectNames {
public:
    TObjectNames(std::string prefix, int dialect) : prefix_(std::move(prefix)), dialect_(dialect) {}
    const std::string& Prefix() const { return prefix_; }
    int Dialect() const { return dialect_; }
    // prefix + word, as stored.
    std::string Name(std::string_view word) const { return prefix_ + std::string(word); }
    // prefix + word written for the dialect (QuoteName).
    std::string Quoted(std::string_view word) const;
    // Any name written for the dialect (QuoteName); raises EMirrovanError for
    // a name that dialect 1 cannot hold.
    std::string Quote(std::string_view name) const;

private:
    std::string prefix_;
    int dialect_;
};

enum class TSysObjKind { Table, Procedure, Trigger, ExternalFunction, Generator, Role, Index };

// The kind word of the statements and messages ("TABLE", "EXTERNAL FUNCTION",
// "INDEX" ...).
const char* SysObjKindWord(TSysObjKind kind);

// One object to create. For an index, body is the statement tail after
// "CREATE UNIQUE INDEX <name> ON " (table and columns).
struct TSysObjDef {
    TSysObjKind kind;
    std::string name;  // unquoted, as stored
    std::string body;
};

struct TSysObjOptions {
    int32_t keyLength = 255;        // OLDPKEY / NEWPKEY of new LOG, MAN, HISTORY tables
    int32_t logOldKeyLength = 255;  // parameters of LOG_INSERT: the existing LOG columns
    int32_t logNewKeyLength = 255;
    bool nowAsUtc = false;  // the sequence triggers stamp rows in UTC
    bool source = false;    // the HISTORY table and its triggers
};

// Every object in creation order.
std::vector<TSysObjDef> SystemObjectDefs(const TObjectNames& names, const TSysObjOptions& options);

// Single bodies (also used by the tests).
std::string LogTableBody(int32_t keyLength);
std::string ManTableBody(int32_t keyLength);
std::string FieldTableBody();
std::string ConfigTableBody();
std::string TransferTableBody();
std::string SnapshotTableBody();
std::string EnvironmentTableBody();
// APPLIED: the log rows (SCHEMAID, GROUPID, DBID of the target, SEQID) this
// target database holds, written in the transaction that applies each one;
// TRANSFERID is the package that carried it (0 online).
std::string AppliedTableBody();
// RUNLOCK: one row per (SCHEMAID, GROUPID, target DBID) that the run serving
// that target locks for its duration.
std::string RunLockTableBody();
std::string HistoryTableBody(int32_t keyLength);
std::string SequenceTriggerBody(const TObjectNames& names, std::string_view tableWord, bool nowAsUtc, bool postEvent);
std::string LogDeleteTriggerBody(const TObjectNames& names);
std::string FieldCleanupTriggerBody(const TObjectNames& names, std::string_view tableWord, std::string_view otherWord);
std::string HistoryFieldTriggerBody(const TObjectNames& names);
std::string Log2ProcedureBody(const TObjectNames& names, int32_t keyLength);
std::string LogDeleteProcedureBody(const TObjectNames& names);
std::string ManDeleteProcedureBody(const TObjectNames& names);
std::string LogInsertProcedureBody(const TObjectNames& names, int32_t oldKeyLength, int32_t newKeyLength);
std::string FieldInsertProcedureBody(const TObjectNames& names);
std::string Field2ProcedureBody(const TObjectNames& names);

// Words (without prefix) of the objects the installation may drop, in drop
// order; functions are the upper-case entry words of the UDF table.
extern const std::vector<std::string>
    kLogProcedureWords;  // LOG2, LOG_DELETE, LOG_INSERT, MAN_DELETE, FIELD2, FIELD_INSERT
std::vector<std::string> FunctionWords();

// What one generated trigger or procedure uses.
struct TRoutineNeeds {
    std::vector<std::string> tables;      // table words, granted ALL
    bool seqGenerator = false;            // GEN_SEQID
    std::vector<std::string> functions;   // function words
    std::vector<std::string> readTables;  // table words, granted SELECT
};
// Needs of the system triggers and procedures, by unquoted object name;
// nullptr for a name that is no generated routine.
struct TRoutineGrantDef {
    TSysObjKind kind;  // Trigger or Procedure
    std::string name;
    TRoutineNeeds needs;
};
std::vector<TRoutineGrantDef> SystemRoutineGrants(const TObjectNames& names, bool source);
// Needs of a relation log trigger (history = false) or history trigger: its
// own tables and generator, and what a relation condition may use besides:
// every function of the library and reading ENVIRONMENT and SNAPSHOT.
TRoutineNeeds RelationTriggerNeeds(bool history);
// GRANT statements giving one routine its needs.
std::vector<std::string> RoutineGrantStatements(const TObjectNames& names, TSysObjKind kind, std::string_view name,
                                                const TRoutineNeeds& needs);
// GRANT statements of the replication grantee (already written as SQL: a
// quoted user or role name): ALL on the replication tables, EXECUTE on the log
// procedures and the functions, USAGE on both generators.
std::vector<std::string> ReplicationGranteeStatements(const TObjectNames& names, std::string_view quotedGrantee,
                                                      bool source);

// Every name the installation creates, for checking against the identifier
// limit before any DDL runs.
std::vector<std::string> SystemObjectNames(const TObjectNames& names, bool source);

// Joins lines with CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace mirro
