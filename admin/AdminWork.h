#pragma once
// Helpers shared by the maintenance operations of the administration code.
//
// TConfigWork: one unit of work in the replicator's configuration
// transaction. The constructor starts the transaction when it is idle;
// Commit() commits it (retaining when it was already active before, so the
// caller's transaction stays open); a unit that was not committed is rolled
// back by the destructor (retaining likewise; errors of that rollback are
// swallowed, the error that ended the work is the one that matters).
//
// SqlString: a text as an SQL string literal, inner single quotes doubled.
// LikeEscaped: a text for a LIKE pattern with "\" as escape character.
// TriggerParts / DropTriggerWithParts: the part triggers of a relation
// trigger (RelationTriggersText.h, TriggerPartName) that exist in a database.
#include <string>
#include <string_view>
#include <vector>

namespace mirro {

class TMirrovan;
class TIBDatabase;
class TIBTransaction;

class TConfigWork {
public:
    explicit TConfigWork(TMirrovan& replicator);
    ~TConfigWork();
    TConfigWork(const TConfigWork&) = delete;
    TConfigWork& operator=(const TConfigWork&) = delete;

    void Commit();

private:
    TMirrovan& replicator_;
    bool wasActive_;
    bool done_ = false;
};

std::string SqlString(std::string_view text);
// "_", "%" and "\" escaped with "\", so that they match only themselves.
std::string LikeEscaped(const std::string& text);

// Names of the part triggers of the relation trigger triggerName that exist in
// the database (triggerName + "_" + digits), as stored.
std::vector<std::string> TriggerParts(TMirrovan& r, TIBDatabase& db, const std::string& triggerName);
// Drops the part triggers of triggerName, then triggerName itself (each when
// it exists).
void DropTriggerWithParts(TMirrovan& r, TIBDatabase& db, const std::string& triggerName);

}  // namespace mirro
