#pragma once
// TIBDataSet: the rows of one SELECT with statements that write them back.
//   SelectSQL   the query; its parameters through ParamByName
//   InsertSQL, ModifySQL, DeleteSQL, RefreshSQL
//               statements whose parameters are named after fields: ":NAME" gets
//               the field's current value, ":OLD_NAME" its value before the edit
//               (a field named OLD_... itself wins); parameters without a field
//               are null
//   Open        prepares, builds the fields and makes the first row current; rows
//               are fetched as the caller walks (First, Next, Eof): a forward
//               cursor with one current record buffer
//   Insert/Append, Edit, Post, Cancel, Delete, Refresh
//               Post runs InsertSQL (insert state) or ModifySQL (edit state) in the
//               data set's transaction and returns to browsing on success (the
//               state stays on error, for Cancel); Delete runs DeleteSQL and moves
//               to the next row; Edit of an empty data set inserts; Next and First
//               post a pending edit first
//   State       Inactive, Browse, Edit, Insert
// Field definitions come from InternalInitFieldDefs, which Prepare calls after
// preparing the query; subclasses override it to map column types their own way
// and use the protected accessors (QSelect, FieldDefList, MappedFieldPosition,
// CurrentRecord). The base mapping: VARCHAR/CHAR string (size = length, CHAR
// fixed), FLOAT/DOUBLE float, SMALLINT smallint, INTEGER integer, BIGINT
// largeint, NUMERIC/DECIMAL BCD (size = decimals, precision 4/9/18 by storage),
// DATE date, TIME time, TIMESTAMP datetime, BLOB subtype 1 memo, other blobs
// blob, BOOLEAN boolean; arrays and DB_KEY columns get no field.
#include <memory>
#include <string>
#include <vector>

#include "base/Variant.h"
#include "db/IBField.h"
#include "db/IBSQL.h"

namespace mirro {

class TIBDatabase;
class TIBTransaction;

enum class TDataSetState { Inactive, Browse, Edit, Insert };

// One row: a value and a null mark per result column.
struct TRecordBuffer {
    std::vector<TVariant> values;
    std::vector<bool> nulls;
    void Reset(size_t columns) {
        values.assign(columns, TVariant::Null());
        nulls.assign(columns, true);
    }
};

class TIBDataSet {
public:
    explicit TIBDataSet(TIBDatabase* database = nullptr, TIBTransaction* transaction = nullptr);
    virtual ~TIBDataSet();
    TIBDataSet(const TIBDataSet&) = delete;
    TIBDataSet& operator=(const TIBDataSet&) = delete;

    TIBDatabase* Database() const { return qSelect_.Database(); }
    void SetDatabase(TIBDatabase* database);
    TIBTransaction* Transaction() const { return qSelect_.Transaction(); }
    void SetTransaction(TIBTransaction* transaction);

    const std::string& SelectSQL() const { return qSelect_.SQL(); }
    void SetSelectSQL(const std::string& text);
    const std::string& InsertSQL() const { return qInsert_.SQL(); }
    void SetInsertSQL(const std::string& text) { qInsert_.SetSQL(text); }
    const std::string& ModifySQL() const { return qModify_.SQL(); }
    void SetModifySQL(const std::string& text) { qModify_.SetSQL(text); }
    const std::string& DeleteSQL() const { return qDelete_.SQL(); }
    void SetDeleteSQL(const std::string& text) { qDelete_.SetSQL(text); }
    const std::string& RefreshSQL() const { return qRefresh_.SQL(); }
    void SetRefreshSQL(const std::string& text) { qRefresh_.SetSQL(text); }
    // Refresh the record through RefreshSQL after every successful Post.
    bool ForcedRefresh() const { return forcedRefresh_; }
    void SetForcedRefresh(bool on) { forcedRefresh_ = on; }

    TIBXSQLVAR& ParamByName(const std::string& name) { return qSelect_.ParamByName(name); }

    void Prepare();
    bool Prepared() const { return qSelect_.Prepared() && fieldsBuilt_; }
    void Unprepare();
    void Open();
    void Close();
    bool Active() const { return state_ != TDataSetState::Inactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    TDataSetState State() const { return state_; }

    void First();
    void Next();
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return !hasRecord_; }

    void Insert();
    void Append() { Insert(); }
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void Refresh();

    size_t FieldCount() const { return fields_.size(); }
    TField& Fields(size_t index) const;
    TField& FieldByName(const std::string& name) const;  // EIBClientError when missing
    TField* FindField(const std::string& name) const;

    // True for a DB_KEY result column (RDB$DB_KEY), which gets no field.
    static bool IsDBKeyColumn(const TIBXSQLVAR& column);

protected:
    // Builds FieldDefList and MappedFieldPosition from the prepared query.
    virtual void InternalInitFieldDefs();

    TIBSQL& QSelect() { return qSelect_; }
    std::vector<TFieldDef>& FieldDefList() { return fieldDefs_; }
    // Entry FieldNo - 1 holds the 1-based result column position of that field.
    std::vector<int>& MappedFieldPosition() { return mappedPositions_; }
    TRecordBuffer& CurrentRecord() { return current_; }

private:
    friend class TField;

    void CreateFields();
    void CheckActive() const;
    void CheckBrowseMode();
    void ReadCurrentRow();
    int ColumnOf(const TField& field) const;  // 0-based column, -1 without one
    void BindParams(TIBSQL& statement);
    void ExecWrite(TIBSQL& statement, const char* what);

    TIBSQL qSelect_, qInsert_, qModify_, qDelete_, qRefresh_;
    std::vector<TFieldDef> fieldDefs_;
    std::vector<int> mappedPositions_;
    std::vector<std::unique_ptr<TField>> fields_;
    bool fieldsBuilt_ = false;
    TRecordBuffer current_, saved_, old_;
    TDataSetState state_ = TDataSetState::Inactive;
    bool eof_ = true;
    bool hasRecord_ = false;
    bool atFirst_ = false;
    bool forcedRefresh_ = false;
};

}  // namespace mirro
