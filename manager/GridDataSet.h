#pragma once
// TGridDataSet: the rows of one configuration query as the main window's
// grids show them. Open runs SelectSQL in Transaction and keeps every row in
// memory, so that a grid can show and a search can walk any row; one row is
// current (RecNo, -1 when the data set is empty).
//
// Statement texts (SelectSQL, DeleteSQL, ModifySQL, RefreshSQL) are held line
// by line as the window's templates give them ("\n" between lines); BeforeOpen
// may rewrite them before each open.
//
// Master/detail: a detail takes each parameter of its select from the field of
// the same name in its master's current row (null when the master is empty or
// closed, or has no such field) and is reopened whenever the master's current
// row changes or the master is reopened; closing a master closes its details,
// which open again when the master opens.
//
// CalcFieldNames are extra columns that OnCalcFields fills for every fetched
// row (calculated fields).
//
// Delete runs BeforeDelete, then DeleteSQL in Transaction with its parameters
// taken from the current row's fields of the same names, and drops the row;
// the next row (or the last) becomes current.
//
// Observers (OnChange) hear of every reset of the rows (open, close, delete,
// refresh) and of moves of the current row, unless DisableControls is in
// effect (detail links follow in any case).
#include <functional>
#include <string>
#include <vector>

#include "base/Variant.h"

namespace mirro {
class TIBDatabase;
class TIBTransaction;
}  // namespace mirro

namespace mirro::man {

class TGridDataSet {
public:
    enum class TChange { Reset, Moved };
    using TRow = std::vector<TVariant>;
    using TObserver = std::function<void(TGridDataSet& sender, TChange change)>;

    TGridDataSet(std::string name, int tag);
    ~TGridDataSet();
    TGridDataSet(const TGridDataSet&) = delete;
    TGridDataSet& operator=(const TGridDataSet&) = delete;

    const std::string& Name() const { return name_; }
    int Tag() const { return tag_; }

    TIBDatabase* Database = nullptr;
    TIBTransaction* Transaction = nullptr;
    std::string SelectSQL, DeleteSQL, ModifySQL, RefreshSQL;

    TGridDataSet* Master() const { return master_; }
    void SetMaster(TGridDataSet* master);

    std::vector<std::string> CalcFieldNames;
    std::function<void(TGridDataSet& sender, TRow& row)> OnCalcFields;
    std::function<void(TGridDataSet& sender)> BeforeOpen;
    std::function<void(TGridDataSet& sender)> BeforeDelete;
    std::vector<TObserver> OnChange;

    void Open();
    void Close();
    bool Active() const { return active_; }
    // Reopens (rows re-read) and keeps the current row number where possible.
    void Refresh();
    void Delete();

    bool IsEmpty() const { return rows_.empty(); }
    int RecordCount() const { return static_cast<int>(rows_.size()); }
    int RecNo() const { return recNo_; }
    void SetRecNo(int recNo);  // clamped to the rows
    void First() { SetRecNo(0); }
    // Makes the first row current whose field starts with prefix, ignoring the
    // letter case; false (nothing moves) when none does.
    bool Locate(const std::string& field, const std::string& prefix);
    // Makes the first row current whose field equals value as an integer.
    bool LocateInt(const std::string& field, int64_t value);

    const std::vector<std::string>& FieldNames() const { return fields_; }
    int FieldIndex(const std::string& name) const;  // -1 when missing
    bool HasField(const std::string& name) const { return FieldIndex(name) >= 0; }
    // The current row's value (Null when empty or the field is missing).
    TVariant FieldValue(const std::string& name) const;
    const TVariant& Value(int row, int column) const {
        return rows_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
    }

    void DisableControls() { ++controlsDisabled_; }
    void EnableControls();

private:
    void CloseRows(bool byMaster);
    void Notify(TChange change);
    void DetailsFollow();

    std::string name_;
    int tag_;
    TGridDataSet* master_ = nullptr;
    std::vector<TGridDataSet*> details_;
    bool active_ = false;
    std::vector<std::string> fields_;
    std::vector<TRow> rows_;
    int recNo_ = -1;
    int controlsDisabled_ = 0;
    bool followMaster_ = false;  // closed with its master: opens with it again
};

// RAII for DisableControls / EnableControls.
class TControlsDisabled {
public:
    explicit TControlsDisabled(TGridDataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
    ~TControlsDisabled() { dataSet_.EnableControls(); }
    TControlsDisabled(const TControlsDisabled&) = delete;
    TControlsDisabled& operator=(const TControlsDisabled&) = delete;

private:
    TGridDataSet& dataSet_;
};

}  // namespace mirro::man
