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
#include <string>
#include <string_view>

namespace mirro {

class TMirrovan;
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

}  // namespace mirro
