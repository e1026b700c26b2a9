#pragma once
// TLogFieldRows: the logged values (the FIELD2 rows) of the log rows a run
// reads in the log's order (an online run, a package build), for all of them
// through one cursor instead of one FIELD2 execution per change.
//
// The cursor reads the rows FIELD2 would answer straight from the LOG and
// FIELD tables in one execution (FieldRowsBlock, LogRowsSql.h), for every log
// row of the run's scope that carries one of the run's target bits, in the
// log's order: by SCHEMAID, GROUPID, SEQID, and a row's values by MODE,
// FIELDID. It runs in the run's read transaction, so it sees the rows the
// run's log cursor sees.
//
// A log row is sought by its whole key (SCHEMAID, GROUPID, SEQID): the rows
// of other schemas and groups that lie between two sought rows are passed
// over, never taken for the sought row's. The cursor only moves forward: a
// key that is not after the previous one is answered as Unknown, and so is
// every later request (the change then reads its values through FIELD2 of
// its own, as it would without this cursor). So is a value the cursor does
// not carry (a long text), and any request after an error of the cursor:
// its errors are never the run's (FIELD2 of the change alone meets them
// again, where they are logged).
#include <compare>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/source/LogRowsSql.h"

namespace mirro {

class TIBDatabase;
class TIBSQL;
class TIBTransaction;
class TMirrovan;
class TReplLogField_IBSQL;

// The key of a log row.
struct TLogRowKey {
    int32_t SchemaId = 0, GroupId = 0, SeqId = 0;
    auto operator<=>(const TLogRowKey&) const = default;
};

class TLogFieldRows {
public:
    enum class TAnswer { Found, Absent, Unknown };

    // The values of the log rows of scope whose DBMASK has a bit of mask;
    // the cursor is opened by the first Seek.
    TLogFieldRows(TMirrovan& replicator, TIBDatabase& database, TIBTransaction& transaction, const std::string& prefix,
                  const TLogScope& scope, int32_t mask);
    ~TLogFieldRows();
    TLogFieldRows(const TLogFieldRows&) = delete;
    TLogFieldRows& operator=(const TLogFieldRows&) = delete;

    // Moves to the values of the log row of key: Found when it has any,
    // Absent when it has none.
    TAnswer Seek(const TLogRowKey& key);
    // The value (mode, fieldId) of the row last sought: Found with accessor
    // on its column, Absent when that row has no such value, Unknown when
    // the cursor does not carry it. Values are asked for in ascending
    // (MODE, FIELDID); one asked for out of that order is Unknown.
    TAnswer Locate(char mode, int32_t fieldId, TReplLogField_IBSQL& accessor);
    // The statement that reads the values (its connection and transaction).
    const TIBSQL& Statement() const { return *statement_; }

private:
    // The key, mode and field id of the cursor's row; false past the last row.
    bool OnRow(TLogRowKey& key, char& mode, int32_t& fieldId) const;

    TMirrovan& replicator_;
    std::unique_ptr<TIBSQL> statement_;
    bool opened_ = false;
    bool usable_ = true;
    bool sought_ = false;   // a row was sought
    TLogRowKey key_;        // the row last sought
    char lastMode_ = '\0';  // the value last located in it
    int32_t lastFieldId_ = 0;
};

}  // namespace mirro
