#pragma once
// Shared pieces of the offline run steps (engine-internal).
#include <cstdint>
#include <string>

namespace mirro {

class TMirrovan;

// The transfer settings of one SCHEMADB row (variables not yet expanded).
struct TOfflineMethodRow {
    std::string Transfer;  // OFFTRANSFER
    std::string Params;    // OFFPARAMS
    std::string Encoders;  // OFFENCODER, "" for NULL
};

// The row of schema, group and target whose OFFTRANSFER is set;
// EMirrovanError code 1 "No offline method, SchemaId: <s>, GroupId: <g>"
// without one.
TOfflineMethodRow ReadOfflineMethod(TMirrovan& replicator, int32_t schemaId, int32_t groupId, int32_t dbId);

// Context variables SCHEMAID, GROUPID, DBID (the schema's source), DB2ID (the
// target) and OFFDIR (a status letter), the previous ones cleared.
void SetOfflineContext(TMirrovan& replicator, int32_t schemaId, int32_t groupId, int32_t sourceDBId, int32_t dbId,
                       char offDir);

}  // namespace mirro
