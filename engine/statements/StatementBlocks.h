#pragma once
// TStatementBlocks: DML statements of one connection held back and sent many
// to a request.
//
// Add takes a prepared statement of the connection (one that returns no
// rows) with the parameter values set on it at that moment; the statement
// object must outlive the held entry. RunBlocks sends the held statements in
// the order they were added: consecutive entries of the same statement go as
// one EXECUTE BLOCK whose body repeats that statement, each copy with the
// values of its entry (pieces of 2, 4, ... up to kMaxBlockRows copies, so
// that each statement needs few block texts, each prepared once). The block
// declares its inputs with the types the server described for the
// statement's own parameters and passes the values in the form they were set
// in, so the server converts them as it would for the statement itself; a
// statement whose parameters cannot be declared alike (or whose block the
// server refuses to prepare) is never sent in a block.
//
// A block is one request: when it fails the server has undone every copy in
// it, and its entries, from the first one of the block, are left to the
// caller to run one by one (Restore, execute, Passed), so that the caller
// meets the failure of the very entry that fails, with that statement's own
// error. An entry that is alone, or whose statement cannot be blocked, is
// left to the caller in the same way. Blocks run in the statement's
// transaction; no error of a block's execution leaves this class. A block
// sends blobs as its statement does (TIBSQL::InlineBlobs): blobs that fit go
// inside the block's message, as long as it stays within the server's limit.
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/IBXSQLVar.h"

namespace mirro {

class TIBDatabase;
class TIBSQL;

class TStatementBlocks {
public:
    static constexpr size_t kMaxBlockRows = 64;

    explicit TStatementBlocks(TIBDatabase& database);
    ~TStatementBlocks();
    TStatementBlocks(const TStatementBlocks&) = delete;
    TStatementBlocks& operator=(const TStatementBlocks&) = delete;

    // Holds statement with the values of its parameters now.
    void Add(TIBSQL& statement);
    // Held entries, the ones that ran included (until Clear).
    size_t Count() const { return entries_.size(); }
    // Sends held entries as blocks, from the first one that has not run.
    // Answers the index of the entry the caller must run by itself next
    // (Restore it, execute its statement, then Passed), or Count() when every
    // entry has run.
    size_t RunBlocks();
    // The error of the last block that failed (once; null when none failed
    // since it was last taken).
    std::exception_ptr TakeBlockError() { return std::exchange(blockError_, nullptr); }
    // Puts the entry's values back into its statement and answers it.
    TIBSQL& Restore(size_t index);
    // The entry at index ran (or failed) by itself.
    void Passed(size_t index);
    // Forgets every held entry.
    void Clear();

private:
    struct TEntry {
        TIBSQL* statement = nullptr;
        std::vector<TIBParamValue> values;
    };
    // Per statement: the largest block it may go in (1: none).
    struct TStatementInfo {
        size_t maxRows = 0;              // 0: not yet worked out
        std::vector<std::string> types;  // the block's input types, one per parameter
    };

    TStatementInfo& InfoOf(TIBSQL& statement);
    // The block of rows copies of statement, prepared; null when the server
    // refuses it (the statement's block size is lowered then).
    TIBSQL* BlockOf(TIBSQL& statement, TStatementInfo& info, size_t rows);
    // The declared type of a parameter as the server described it; empty
    // when it cannot be declared.
    std::string DeclaredType(const TIBXSQLVAR& param);
    // Name and bytes per character of a character set of the connection.
    const std::pair<std::string, int>& CharacterSet(int id);

    TIBDatabase& database_;
    std::vector<TEntry> entries_;
    size_t next_ = 0;          // the first entry that has not run
    size_t singlesUntil_ = 0;  // entries before this run by the caller (their block failed)
    std::exception_ptr blockError_;
    std::map<TIBSQL*, TStatementInfo> infos_;
    std::map<std::pair<TIBSQL*, size_t>, std::unique_ptr<TIBSQL>> blocks_;
    std::map<int, std::pair<std::string, int>> characterSets_;
};

}  // namespace mirro
