/*
 * Sorts exceptions met while a change is applied, by their type and server code, and turns those
 * that concern a single change into an EMirrovanError naming the record. The three predicates
 * answer false for whatever is not an EIBInterBaseError. RaiseTargetError combines them with the
 * connection test to choose between rethrowing and converting.
 */
#include "engine/targets/TargetErrors.h"

#include <ibase.h>

#include "base/Format.h"
#include "db/IBError.h"
#include "engine/MirrovanError.h"
#include "engine/ServerGuards.h"
#include "engine/records/ReplLogRecord.h"

namespace mirro {

bool IsTransientTargetError(const std::exception& e) {
    const auto* server = dynamic_cast<const EIBInterBaseError*>(&e);
    if (server == nullptr) return false;
    return server->HasGDSCode(isc_lock_conflict) || server->HasGDSCode(isc_deadlock) ||
           server->HasGDSCode(isc_update_conflict) || server->HasGDSCode(isc_lock_timeout);
}

bool IsTargetSetupError(const std::exception& e) {
    const auto* server = dynamic_cast<const EIBInterBaseError*>(&e);
    if (server == nullptr) return false;
    for (const int64_t code : {isc_no_priv, isc_dsql_relation_err, isc_dsql_field_err, isc_dsql_procedure_err,
                               isc_read_only_database, isc_read_only_rel, isc_read_only_field})
        if (server->HasGDSCode(code)) return true;
    return false;
}

bool IsValueConversionError(const std::exception& e) {
    const auto* server = dynamic_cast<const EIBInterBaseError*>(&e);
    return server != nullptr &&
           (server->HasGDSCode(isc_transliteration_failed) || server->HasGDSCode(isc_malformed_string));
}

EMirrovanError SourceValueError(const std::exception& e, const TReplLogRecord& rec) {
    return EMirrovanError(Format("Source value error \"{}\" (#{}) in source table \"{}\". PK: {}", e.what(), rec.SeqId,
                                 rec.FieldDefs.RelationName, RecordKeyText(rec)),
                          2, true);
}

[[noreturn]] void RaiseTargetError(const EIBError& e, int32_t seqId, const std::string& table,
                                   const std::string& keyText, bool relog, TIBDatabase* database) {
    // The bare throw passes on the exception being handled, not e, so this function must be called
    // from within a catch block; elsewhere it would end the program. It also keeps the exception's
    // full type, which later dynamic_cast tests need.
    if (IsConnectionLost(e, database) || IsTransientTargetError(e) || IsTargetSetupError(e)) throw;
    throw EMirrovanError(
        Format("Database error \"{}\" (#{}) on target table \"{}\". PK: {}", e.what(), seqId, table, keyText), 2,
        relog || IsValueConversionError(e));
}

// An update that changes key 5 to 7 is reported as "5", the row still to be found at the target.
std::string RecordKeyText(const TReplLogRecord& rec) {
    return JoinAll(rec.ReplType == 'I' ? rec.NewKey : rec.OldKey, "|");
}

}  // namespace mirro
