#pragma once
// TDataGrid: a read-only grid over a TGridDataSet (the main window's data
// grids). Its model shows the chosen columns of the data set's rows; the
// grid's current row follows the data set's current row and the other way
// round. Text of a cell comes from GetText when set (else the value as text,
// empty for null); GetIcon may choose a state picture for a cell (index into
// the window's picture strip, -1 for none), drawn at the cell's left edge.
//
// Keys first go to OnKey (the window's incremental search); a key it takes is
// consumed. OnEnter and OnExit tell of focus changes, OnDblClick of a double
// click, OnPopup of a context-menu request.
//
// No exception leaves the grid's event handlers: an error of moving the data
// set (a detail that cannot be read again) or of a handler above goes to
// OnError, which the grid calls from the event loop once the event is done.
#include <QAbstractTableModel>
#include <QIcon>
#include <QTableView>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "base/Variant.h"
#include "manager/GridDataSet.h"

namespace mirro::man {

struct TGridColumn {
    std::string field;
    QString title;
    int width = 10;  // characters
};

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TDataSetModel(TGridDataSet& dataSet, std::vector<TGridColumn> columns, QObject* parent);
    ~TDataSetModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    TGridDataSet& DataSet() const { return dataSet_; }
    const std::vector<TGridColumn>& Columns() const { return columns_; }
    // Text shown for a cell (the value's text, "" for null, unless GetText).
    QString CellText(int row, int column) const;

    std::function<QString(const TGridDataSet&, int row, const std::string& field, const TVariant& value)> GetText;
    std::function<int(const TGridDataSet&, int row, const std::string& field, const TVariant& value)> GetIcon;
    std::vector<QIcon> Icons;

    void Reset();

private:
    TGridDataSet& dataSet_;
    std::vector<TGridColumn> columns_;
};

class TDataGrid : public QTableView {
    Q_OBJECT
public:
    TDataGrid(const QString& name, TGridDataSet& dataSet, std::vector<TGridColumn> columns, QWidget* parent);
    ~TDataGrid() override;

    TGridDataSet& DataSet() const { return model_->DataSet(); }
    TDataSetModel& Model() const { return *model_; }
    // The field of the selected column ("" when none).
    std::string SelectedField() const;
    // Shows or hides the column of a field.
    void ShowField(const std::string& field, bool visible);

    std::function<bool(TDataGrid& grid, QKeyEvent& key)> OnKey;
    // Whether a key must reach OnKey before the window's shortcuts see it.
    std::function<bool(TDataGrid& grid, QKeyEvent& key)> WantsKey;
    std::function<void(TDataGrid&grid)> OnEnter, OnExit, OnDblClick;
    std::function<void(TDataGrid& grid, const QPoint& globalPos)> OnPopup;
    std::function<void(std::exception_ptr error)> OnError;

protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void DataSetChanged(TGridDataSet::TChange change);
    // Runs a handler; an error it raises is handed to OnError later.
    void Guarded(const std::function<void()>& handler);
    TDataSetModel* model_;
    bool following_ = false;
    size_t observer_ = 0;
};

}  // namespace mirro::man
