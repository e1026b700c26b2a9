// Calls of the log procedures LOG_DELETE and MAN_DELETE of a replicated
// database: what became of a change for some of its targets.
#include "db/IBDatabase.h"
#include "db/IBStoredProc.h"
#include "db/IBTransaction.h"
#include "engine/logging/LogText.h"
#include "engine/Mirrovan.h"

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

// Runs a prepared call in the database's default transaction: an idle one is
// started here, committed on success and rolled back on an error.
template <typename SetParams>
uint8_t RunLogProc(TMirrovan& replicator, TIBDatabase& database, const std::string& procName, SetParams setParams) {
    TIBTransaction& transaction = database.DefaultTransaction();
    TIBStoredProc proc(&database, &transaction);
    const bool started = !transaction.InTransaction();
    if (started) replicator.StartTransaction(transaction);
    try {
        proc.SetStoredProcName(procName);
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

uint8_t TMirrovan::CallLogDelete(TIBDatabase& database, const std::string& prefix, int32_t schemaId, int32_t seqId,
                                 int32_t dbMask, int32_t actionType, const std::string& description,
                                 TStream* conflict) {
    return RunLogProc(*this, database, prefix + "LOG_DELETE", [&](TIBStoredProc& proc) {
        SetCommonParams(proc, schemaId, seqId, dbMask, actionType);
        TIBXSQLVAR& descriptionParam = proc.ParamByName("DESCRIPTION");
        if (description.empty())
            descriptionParam.SetNull();
        else
            descriptionParam.SetAsString(LogStampText(Now()) + ": " + description + "\r\n");
        TIBXSQLVAR& conflictParam = proc.ParamByName("CONFLICT");
        const std::string bytes = conflict == nullptr ? std::string() : WholeStream(*conflict);
        if (bytes.empty())
            conflictParam.SetNull();
        else
            conflictParam.SetAsString(bytes);
    });
}

uint8_t TMirrovan::CallManDelete(TIBDatabase& database, const std::string& prefix, int32_t schemaId, int32_t seqId,
                                 int32_t dbMask, int32_t actionType) {
    return RunLogProc(*this, database, prefix + "MAN_DELETE", [&](TIBStoredProc& proc) {
        SetCommonParams(proc, schemaId, seqId, dbMask, actionType);
    });
}

}  // namespace mirro
