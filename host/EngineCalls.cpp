/*
 * Passes the host's calls straight on to the replicator; the password call is the one that adds
 * work of its own.
 */
#include "host/EngineCalls.h"

#include "engine/Mirrovan.h"
#include "engine/Scramble.h"

namespace mirro {

std::string HostExpandVariables(TMirrovan& replicator, const std::string& text) {
    return replicator.ExpandVariables(text, nullptr, "");
}

std::string HostExpandPassword(TMirrovan& replicator, const std::string& text) {
    // The order matters. A scrambled value can hide a variable name, which the expansion sees
    // after the first unscrambling; the variable's value may be scrambled itself, which the second
    // pass undoes.
    const std::string expanded =
        replicator.ExpandSecret(ScramblePassword(text, false), nullptr, "", "configuration database password");
    return ScramblePassword(expanded, false);
}

int HostCheckConfigVersion(TMirrovan& replicator) { return replicator.CheckConfigVersion(); }

int32_t HostGetSourceDBId(TMirrovan& replicator, int32_t schemaId) { return replicator.GetSourceDBId(schemaId); }

std::string HostGetDatabaseName(TMirrovan& replicator, int32_t dbId) { return replicator.GetDatabaseName(dbId); }

// objPrefix goes by reference, so the replicator can hand a prefix back.
void HostConnectAdminDatabase(TMirrovan& replicator, TIBDatabase& database, int32_t dbId, std::string& objPrefix) {
    replicator.ConnectAdminDatabase(database, dbId, objPrefix);
}

void HostConnectReplDatabase(TMirrovan& replicator, TIBDatabase& database, int32_t schemaId, int32_t groupId,
                             int32_t dbId, bool useOffDBId, std::string& objPrefix) {
    replicator.ConnectReplDatabase(database, schemaId, groupId, dbId, useOffDBId, objPrefix);
}

}  // namespace mirro
