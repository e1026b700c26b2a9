#include "manager/GridDataSet.h"

#include <QString>
#include <algorithm>

#include "base/Exception.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"

namespace mirro::man {

TGridDataSet::TGridDataSet(std::string name, int tag) : name_(std::move(name)), tag_(tag) {}

TGridDataSet::~TGridDataSet() {
    SetMaster(nullptr);
    for (TGridDataSet* detail : details_) detail->master_ = nullptr;
}

void TGridDataSet::SetMaster(TGridDataSet* master) {
    if (master_ != nullptr) std::erase(master_->details_, this);
    master_ = master;
    if (master_ != nullptr) master_->details_.push_back(this);
}

void TGridDataSet::Open() {
    if (active_) return;
    if (BeforeOpen) BeforeOpen(*this);
    if (Database == nullptr || Transaction == nullptr) throw Exception("Data set " + name_ + " has no database");
    if (!Transaction->InTransaction()) Transaction->StartTransaction();
    TIBSQL q(Database, Transaction);
    q.SetSQL(SelectSQL);
    q.Prepare();
    for (const std::string& param : q.ParamNames()) {
        TVariant value;
        if (master_ != nullptr) value = master_->FieldValue(param);
        if (value.IsNull())
            q.ParamByName(param).SetNull();
        else
            q.ParamByName(param).SetAsVariant(value);
    }
    q.ExecQuery();
    fields_.clear();
    for (size_t i = 0; i < q.FieldCount(); ++i) fields_.push_back(q.Fields(i).AliasName());
    for (const std::string& calc : CalcFieldNames) fields_.push_back(calc);
    rows_.clear();
    while (!q.Eof()) {
        TRow row;
        row.reserve(fields_.size());
        for (size_t i = 0; i < q.FieldCount(); ++i)
            row.push_back(q.Fields(i).IsNull() ? TVariant::Null() : q.Fields(i).AsVariant());
        row.resize(fields_.size());
        if (OnCalcFields) OnCalcFields(*this, row);
        rows_.push_back(std::move(row));
        q.Next();
    }
    q.Close();
    active_ = true;
    followMaster_ = false;
    recNo_ = rows_.empty() ? -1 : 0;
    Notify(TChange::Reset);
    DetailsFollow();
}

void TGridDataSet::Close() { CloseRows(false); }

void TGridDataSet::CloseRows(bool byMaster) {
    for (TGridDataSet* detail : details_) detail->CloseRows(true);
    if (!active_) {
        if (!byMaster) followMaster_ = false;
        return;
    }
    followMaster_ = byMaster;
    active_ = false;
    rows_.clear();
    recNo_ = -1;
    Notify(TChange::Reset);
}

void TGridDataSet::Refresh() {
    const int keep = recNo_;
    active_ = false;
    rows_.clear();
    Open();
    if (keep > 0) SetRecNo(keep);
}

void TGridDataSet::Delete() {
    if (!active_ || rows_.empty()) throw Exception("Cannot perform this operation on an empty dataset");
    if (BeforeDelete) BeforeDelete(*this);
    if (rows_.empty()) return;
    if (DeleteSQL.empty()) throw Exception("Data set " + name_ + " cannot delete");
    if (!Transaction->InTransaction()) Transaction->StartTransaction();
    TIBSQL q(Database, Transaction);
    q.SetSQL(DeleteSQL);
    q.Prepare();
    for (const std::string& param : q.ParamNames()) {
        const TVariant value = FieldValue(param);
        if (value.IsNull())
            q.ParamByName(param).SetNull();
        else
            q.ParamByName(param).SetAsVariant(value);
    }
    q.ExecQuery();
    rows_.erase(rows_.begin() + recNo_);
    recNo_ = rows_.empty() ? -1 : std::min(recNo_, static_cast<int>(rows_.size()) - 1);
    Notify(TChange::Reset);
    DetailsFollow();
}

void TGridDataSet::SetRecNo(int recNo) {
    if (rows_.empty()) return;
    recNo = std::clamp(recNo, 0, static_cast<int>(rows_.size()) - 1);
    if (recNo == recNo_) return;
    recNo_ = recNo;
    Notify(TChange::Moved);
    DetailsFollow();
}

bool TGridDataSet::Locate(const std::string& field, const std::string& prefix) {
    const int column = FieldIndex(field);
    if (column < 0) return false;
    const QString wanted = QString::fromUtf8(prefix.c_str());
    for (size_t i = 0; i < rows_.size(); ++i) {
        const TVariant& v = rows_[i][static_cast<size_t>(column)];
        if (v.IsNull()) continue;
        if (QString::fromUtf8(v.AsString().c_str()).startsWith(wanted, Qt::CaseInsensitive)) {
            SetRecNo(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

bool TGridDataSet::LocateInt(const std::string& field, int64_t value) {
    const int column = FieldIndex(field);
    if (column < 0) return false;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const TVariant& v = rows_[i][static_cast<size_t>(column)];
        if (!v.IsNull() && v.AsInt64() == value) {
            SetRecNo(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

int TGridDataSet::FieldIndex(const std::string& name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i] == name) return static_cast<int>(i);
    return -1;
}

TVariant TGridDataSet::FieldValue(const std::string& name) const {
    const int column = FieldIndex(name);
    if (column < 0 || recNo_ < 0) return TVariant::Null();
    return rows_[static_cast<size_t>(recNo_)][static_cast<size_t>(column)];
}

void TGridDataSet::EnableControls() {
    if (controlsDisabled_ > 0 && --controlsDisabled_ == 0) Notify(TChange::Reset);
}

void TGridDataSet::Notify(TChange change) {
    if (controlsDisabled_ > 0) return;
    for (const TObserver& observer : std::vector<TObserver>(OnChange))
        if (observer) observer(*this, change);
}

void TGridDataSet::DetailsFollow() {
    for (TGridDataSet* detail : details_)
        if (detail->active_ || detail->followMaster_) {
            detail->active_ = false;
            detail->rows_.clear();
            detail->Open();
        }
}

}  // namespace mirro::man
