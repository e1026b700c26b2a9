#pragma once
// A logged change as the targets see it (TReplLogRecord): its ids, action,
// keys and stamp, its field definitions, the current-row values (Fields) and
// the logged old and new values (GetLogField). Two forms:
//   TReplLogRecord_Online  a row of the source's log with its logged values
//                          (FIELD2's rows) and its current row, read when
//                          first asked for (SourceReader.h);
//   TReplLogRecord_Offline a record block of a package, its values copied into
//                          three record buffers by the package reader.
//
// Online calling order: LoadLogRow; TMirrovan::CacheRelationDefs into
// CacheKey; FieldDefs.Load; key conditions; the deferred reads of its
// values (TSourceReader::Attach).
// Offline: fill the buffers (and keys); CacheRelationDefs; FieldDefs.Load;
// LoadPackageRecord; key conditions.
//
// The accessor that GetLogField answers is reused by the next GetLogField of
// the same record: keep at most one logged value at a time. The statements
// given to an online record are not owned; its accessors point into their
// result columns and stay valid while the statements stay prepared.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "engine/EngineText.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageHeader.h"
#include "engine/records/ReplFieldDefs.h"
#include "engine/records/ReplLogField.h"

namespace mirro {

class TMirrovan;
class TIBSQL;
class TLogFieldRows;

// Items of a key text: separators + 1; 0 for an empty text.
int KeyTextParts(const std::string& text, char separator);

class TReplLogRecord {
public:
    explicit TReplLogRecord(TMirrovan& replicator) : Replicator(&replicator) {}
    virtual ~TReplLogRecord() = default;
    TReplLogRecord(const TReplLogRecord&) = delete;
    TReplLogRecord& operator=(const TReplLogRecord&) = delete;

    // Current-row accessor per definition position (an entry may be absent).
    std::vector<std::unique_ptr<TReplLogField>> Fields;
    TMirrovan* Replicator;  // not owned
    int32_t SchemaId = 0, GroupId = 0, SeqId = 0, RelationId = 0;
    std::string CacheKey;  // relation cache prefix
    char ReplType = ' ';   // 'I', 'U', 'D'; a blank when empty
    TStringOpenArray OldKey, NewKey;
    TStringOpenArray ThirdKey;  // filled by the package reader only
    char Separator = ' ';
    // Items of the raw OLDPKEY / NEWPKEY texts (separators + 1, 0 for an empty
    // text); -1 when the reader does not know them.
    int OldKeyParts = -1, NewKeyParts = -1;
    TDateTime Stamp = 0;
    TReplFieldDefs FieldDefs;

    int FieldCount() const { return static_cast<int>(Fields.size()); }
    bool HasField(int index) const;
    // The current-row accessor of position index; EMirrovanError code 1
    // "Field "<source field>" not found in source relation "<relation>"" when
    // the record has none.
    TReplLogField& GetRecordField(int index) const;
    // Refuses a record whose key texts the action reads hold more items than
    // the relation has key fields: a key value contains the separator, and
    // the split values would address another row. EMirrovanError code 2,
    // ToManualLog.
    void CheckKeyParts() const;

    // The record carries no current-row values.
    virtual bool NoRecordData() const = 0;
    // The logged value of position index, mode 'O' (old) or 'N' (new); null
    // when the field was not logged.
    virtual TReplLogField* GetLogField(char mode, int index) = 0;
    // The record carries no logged values.
    virtual bool NoFieldData() const = 0;

protected:
    // Called before the current-row values are looked at: a record that
    // reads its current row only when it is needed reads it here.
    virtual void NeedRecord() const {}
};

class TReplLogRecord_Online : public TReplLogRecord {
public:
    explicit TReplLogRecord_Online(TMirrovan& replicator) : TReplLogRecord(replicator) {}

    TIBSQL* FieldSQL = nullptr;  // the record's FIELD2 rows; not owned
    TReplLogField_IBSQL Accessor;
    bool FieldDataEof = true;
    bool RecordEof = true;

    // From the current row of a log statement with LOG2's columns: SEQID,
    // SCHEMAID, GROUPID, RELATIONID, REPLTYPE, SEPARATOR, STAMP, OLDPKEY and
    // NEWPKEY (split at the separator).
    void LoadLogRow(const TIBSQL& statement);
    // Attaches the executed FIELD2 statement; answers whether it has no row.
    bool SetFieldSQL(TIBSQL* statement);
    // Attaches the executed current-row statement: Fields gets one entry per
    // definition position, an accessor on the column named like the source
    // field (and on the column that carries its blob, CarriedBlobs.h, when
    // the statement has one), absent when the statement has no such column.
    void SetRecordSQL(const TIBSQL& statement);
    // The record has no current row: every current-row value is absent.
    void SetNoRecord();
    // Defers the current row: read is called (once) when the record is
    // first asked about its current-row values, and attaches the row
    // (SetRecordSQL with an executed statement, or a cursor that stands on
    // it). A change whose values were all logged so never reads its row.
    void DeferRecordSQL(std::function<void()> read);
    // Defers the logged values the same way: read executes the FIELD2
    // statement for SetFieldSQL when a logged value is first asked for (a
    // plain delete never asks). With cursor, a forward cursor over the
    // FIELD2 rows of many log rows (LogFieldRows.h), the record's row is
    // sought there by its key (SCHEMAID, GROUPID, SEQID) when first asked
    // for, and the values come from there as long as it can answer; read
    // runs only for what it cannot.
    void DeferFieldSQL(std::function<TIBSQL&()> read, TLogFieldRows* cursor = nullptr);

    bool NoRecordData() const override {
        NeedRecord();
        return RecordEof;
    }
    TReplLogField* GetLogField(char mode, int index) override;
    bool NoFieldData() const override {
        NeedFields();
        return FieldDataEof;
    }

protected:
    void NeedRecord() const override;

private:
    // Seeks the record's row in the cursor, or runs the deferred read.
    void NeedFields() const;
    // Runs the deferred FIELD2 read.
    void ReadOwnFields() const;
    mutable std::function<void()> deferredRead_;
    mutable std::function<TIBSQL&()> deferredFields_;
    mutable TLogFieldRows* cursor_ = nullptr;     // given, not yet sought
    mutable TLogFieldRows* fieldRows_ = nullptr;  // the cursor answering this record, if any
};

class TReplLogRecord_Offline : public TReplLogRecord {
public:
    explicit TReplLogRecord_Offline(TMirrovan& replicator) : TReplLogRecord(replicator) {}

    TReplOffRecordBuffer RecordValues, OldValues, NewValues;
    TReplLogField_Offline Accessor;

    // SEQID, RELATIONID, REPLTYPE, separator and stamp from the record block,
    // SCHEMAID and GROUPID from the header; Fields gets an accessor on
    // RecordValues for every position that has a value there.
    void LoadPackageRecord(const TPackageHeader& header, const TRecordBlock& block);

    bool NoRecordData() const override { return !RecordValues.HasStream(); }
    // Null when the buffer of the mode has no value at index, or its letter
    // is a blank (a field without a logged value).
    TReplLogField* GetLogField(char mode, int index) override;
    bool NoFieldData() const override { return !OldValues.HasStream() && !NewValues.HasStream(); }
};

}  // namespace mirro
