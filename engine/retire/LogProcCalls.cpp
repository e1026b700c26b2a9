// Calls of the log procedures LOG_DELETE and MAN_DELETE of a replicated
// database: what became of a change for some of its targets.
#include <optional>

#include "db/IBDatabase.h"
#include "db/IBStoredProc.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/logging/LogText.h"
#include "engine/retire/LogProcStatements.h"

namespace mirro {

namespace {

// The whole content of a stream, read from its start; its position is kept.
std::string WholeStream(TStream& stream) {
    const int64_t position = stream.Position();
    stream.SetPosition(0);
    std::string bytes = ReadStreamRest(stream);
    stream.SetPosition(position);
    return bytes;
}

// Runs a call in the database's default transaction: an idle one is started
// here, committed on success and rolled back on an error. The call is the
// kept one of statements, else one prepared for this call alone.
template <typename SetParams>
uint8_t RunLogProc(TMirrovan& replicator, TIBDatabase& database, const std::string& procName,
                   TLogProcStatements* statements, SetParams setParams) {
    TIBTransaction& transaction = database.DefaultTransaction();
    std::optional<TIBStoredProc> own;
    TIBStoredProc* procPointer = nullptr;
    if (statements != nullptr) {
        procPointer = &statements->Get(database, procName);
        procPointer->SetTransaction(&transaction);
    } else {
        procPointer = &own.emplace(&database, &transaction);
        procPointer->SetStoredProcName(procName);
    }
    TIBStoredProc& proc = *procPointer;
    const bool started = !transaction.InTransaction();
    if (started) replicator.StartTransaction(transaction);
    try {
        proc.Prepare();
        setParams(proc);
        replicator.ExecProc(proc);
        const uint8_t result = static_cast<uint8_t>(proc.ParamByName("RESULT").AsInteger());
        if (started) replicator.Commit(transaction, false);
        return result;
    } catch (...) {
        if (started && transaction.InTransaction()) replicator.Rollback(transaction, false, true);
        throw;
    }
}

void SetCommonParams(TIBStoredProc& proc, int32_t schemaId, int32_t seqId, int32_t dbMask, int32_t actionType) {
    proc.ParamByName("SCHEMAID").SetAsInteger(schemaId);
    proc.ParamByName("SEQID").SetAsInteger(seqId);
    proc.ParamByName("DBMASK").SetAsInteger(dbMask);
    proc.ParamByName("ACTIONTYPE").SetAsInteger(actionType);
}

}  // namespace

uint8_t TMirrovanReplication::CallLogDelete(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                            int32_t seqId, int32_t dbMask, int32_t actionType,
                                            const std::string& description, TStream* conflict,
                                            TLogProcStatements* statements, const TDateTime* describedAt) {
    return RunLogProc(Self(), database, prefix + "LOG_DELETE", statements, [&](TIBStoredProc& proc) {
        SetCommonParams(proc, schemaId, seqId, dbMask, actionType);
        TIBXSQLVAR& descriptionParam = proc.ParamByName("DESCRIPTION");
        if (description.empty())
            descriptionParam.SetNull();
        else
            descriptionParam.SetAsString(LogStampText(describedAt != nullptr ? *describedAt : Now()) + ": " +
                                         description + "\r\n");
        TIBXSQLVAR& conflictParam = proc.ParamByName("CONFLICT");
        const std::string bytes = conflict == nullptr ? std::string() : WholeStream(*conflict);
        if (bytes.empty())
            conflictParam.SetNull();
        else
            conflictParam.SetAsString(bytes);
    });
}

uint8_t TMirrovanReplication::CallManDelete(TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                                            int32_t seqId, int32_t dbMask, int32_t actionType,
                                            TLogProcStatements* statements) {
    return RunLogProc(Self(), database, prefix + "MAN_DELETE", statements,
                      [&](TIBStoredProc& proc) { SetCommonParams(proc, schemaId, seqId, dbMask, actionType); });
}

}  // namespace mirro
