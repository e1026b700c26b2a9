#pragma once
// The engine operations the host calls on a replicator, in one place: variable
// expansion, the configuration-version check, the id lookups and the two
// connect operations of the configuration. Each forwards to the replicator.
#include <cstdint>
#include <string>

namespace mirro {

class TMirrovan;
class TIBDatabase;

// Variables expanded without a database of its own.
std::string HostExpandVariables(TMirrovan& replicator, const std::string& text);
// A password as stored (plain or scrambled, possibly a variable holding a
// scrambled value): unscrambled, expanded, unscrambled again.
std::string HostExpandPassword(TMirrovan& replicator, const std::string& text);
// 0 usable, 1 needs the upgrade, 2 too old to upgrade.
int HostCheckConfigVersion(TMirrovan& replicator);
int32_t HostGetSourceDBId(TMirrovan& replicator, int32_t schemaId);
std::string HostGetDatabaseName(TMirrovan& replicator, int32_t dbId);
void HostConnectAdminDatabase(TMirrovan& replicator, TIBDatabase& database, int32_t dbId, std::string& objPrefix);
void HostConnectReplDatabase(TMirrovan& replicator, TIBDatabase& database, int32_t schemaId, int32_t groupId,
                             int32_t dbId, bool useOffDBId, std::string& objPrefix);

}  // namespace mirro
