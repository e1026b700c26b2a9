#pragma once
// TStatementSink: where the statement of a change goes once it is built and
// its parameters are set. The code that builds it (a target applying a plain
// table change) does not know whether it runs at once or is held to be sent
// later with others (TTargetApply's held statements, sent as blocks by
// TStatementBlocks): that is decided before the change is handed over
// (MayHoldStatement, ChangeWork.h).
//
// A statement handed to a sink is prepared on its connection, returns no
// rows, and its object outlives the held entry.
namespace mirro {

class TIBSQL;
class TMirrovan;

class TStatementSink {
public:
    virtual ~TStatementSink() = default;
    virtual void Execute(TIBSQL& statement) = 0;

protected:
    TStatementSink() = default;
    TStatementSink(const TStatementSink&) = default;
    TStatementSink& operator=(const TStatementSink&) = default;
};

// Runs each statement at once (TMirrovan::SQLExecQuery: a failure is logged
// as the replicator logs SQL errors, and raised) and closes it.
class TRunNow : public TStatementSink {
public:
    explicit TRunNow(TMirrovan& replicator) : replicator_(replicator) {}
    void Execute(TIBSQL& statement) override;

private:
    TMirrovan& replicator_;
};

}  // namespace mirro
