#pragma once
// The logged values (FIELD2 rows) of the log rows a run reads in the log's
// order (a package build, an online run), for all of them through one cursor
// instead of one FIELD2 execution per record.
//
// TLogFieldRows runs FIELD2 for every log row of the schema and group
// that carries the target's bit, in the log's order (LOG2 answers its rows
// by SEQID, and FIELD2 a row's values by MODE and FIELDID), in the build's
// read transaction, so it sees the rows the build's log cursor sees; or
// (TSource::Tables) it reads the rows FIELD2 would answer straight from the
// LOG and FIELD tables in one execution (FieldRowsBlock, LogRowsSql.h),
// without FIELD2's work per log row. The build asks for the records in the
// order of its log cursor and each record's values in ascending (MODE,
// FIELDID); the cursor only moves forward. A request it cannot answer so (a
// SEQID below the previous one, a value before the previous one of the
// record) is answered as Unknown, and from a SEQID below the previous one
// on, every request is: the record then executes FIELD2 on its own, as it
// would without this cursor. So is a value that the cursor over the tables
// does not carry (a long text): that record reads its values through FIELD2.
//
// TPackageLogRecord: a log record of the build whose logged values come from
// that cursor, else (Unknown) from its own FIELD2 execution.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/records/ReplLogRecord.h"

namespace mirro {

class TIBDatabase;
class TIBSQL;
class TIBTransaction;
class TMirrovan;

class TLogFieldRows {
public:
    enum class TAnswer { Found, Absent, Unknown };
    // Where the values come from: FIELD2 for each log row, or the tables.
    enum class TSource { Field2, Tables };

    // The cursor over the FIELD2 rows of the log rows of LOG2(schemaId,
    // groupId) whose DBMASK has a bit of mask (schemaId or groupId 0: of
    // every schema or group; each log row's values are those of its own
    // schema); opened on the first Seek.
    TLogFieldRows(TMirrovan& replicator, TIBDatabase& database, TIBTransaction& transaction,
                      const std::string& prefix, int32_t schemaId, int32_t groupId, int32_t mask,
                      TSource source = TSource::Field2);
    ~TLogFieldRows();
    TLogFieldRows(const TLogFieldRows&) = delete;
    TLogFieldRows& operator=(const TLogFieldRows&) = delete;

    // Moves to the values of log row seqId: Found when it has any, Absent
    // when it has none.
    TAnswer Seek(int32_t seqId);
    // The value (mode, fieldId) of the row last sought: Found with accessor
    // on its column, Absent when that row has no such value, Unknown when
    // the cursor does not carry it.
    TAnswer Locate(char mode, int32_t fieldId, TReplLogField_IBSQL& accessor);
    // The statement that reads the values (its connection and transaction).
    const TIBSQL& Statement() const { return *statement_; }

private:
    // The cursor's row: SEQID, MODE, FIELDID; false past the last row.
    bool OnRow(int32_t& seqId, char& mode, int32_t& fieldId) const;

    TMirrovan& replicator_;
    std::unique_ptr<TIBSQL> statement_;
    TSource source_;
    bool opened_ = false;
    bool usable_ = true;
    int32_t seqId_ = 0;               // the row last sought (0: none)
    char lastMode_ = '\0';            // the value last located in it
    int32_t lastFieldId_ = 0;
};

class TPackageLogRecord : public TReplLogRecord_Online {
public:
    // ownRows: executes FIELD2 for the log row of that SEQID alone and
    // answers the statement (kept open by the caller until the record is
    // written).
    TPackageLogRecord(TMirrovan& replicator, TLogFieldRows& rows, std::function<TIBSQL*(int32_t)> ownRows)
        : TReplLogRecord_Online(replicator), rows_(rows), ownRows_(std::move(ownRows)) {}

    // After LoadLogRow: finds the record's values (NoFieldData answers then).
    void AttachFieldRows();
    TReplLogField* GetLogField(char mode, int index) override;

private:
    void UseOwnRows();

    TLogFieldRows& rows_;
    std::function<TIBSQL*(int32_t)> ownRows_;
    bool own_ = false;
};

}  // namespace mirro
