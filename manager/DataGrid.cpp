/*
 * Shows a data set's rows through a model that stores no cells and reads each value when the view
 * asks. The model knows only the columns; the grid adds the link to the current row. A change in
 * the data set arrives through OnChange and moves the grid, while a move in the grid goes out
 * through currentChanged, and following_ keeps the first from setting off the second. The window's
 * handlers run inside Guarded.
 */
#include "manager/DataGrid.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

namespace mirro::man {

// ---------------------------------------------------------------- model

TDataSetModel::TDataSetModel(TGridDataSet& dataSet, std::vector<TGridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), dataSet_(dataSet), columns_(std::move(columns)) {}

TDataSetModel::~TDataSetModel() = default;

// A valid parent is a cell, and cells of a flat table have no children.
int TDataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : dataSet_.RecordCount(); }

int TDataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// The field is looked up by name for each cell, so a column whose field the data set lacks shows
// as null instead of failing. GetText receives that null too, and its text is used as it is; only
// the plain value is trimmed, at both ends.
QString TDataSetModel::CellText(int row, int column) const {
    const TGridColumn& c = columns_.at(static_cast<size_t>(column));
    const int field = dataSet_.FieldIndex(c.field);
    const TVariant value = field < 0 ? TVariant::Null() : dataSet_.Value(row, field);
    if (GetText) return GetText(dataSet_, row, c.field, value);
    return value.IsNull() ? QString() : QString::fromUtf8(value.AsString().c_str()).trimmed();
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
    // The row count is read live, so the view may still ask for a row that the data set no longer
    // has.
    if (!index.isValid() || index.row() >= dataSet_.RecordCount()) return {};
    if (role == Qt::DisplayRole) return CellText(index.row(), index.column());
    if (role == Qt::DecorationRole && GetIcon) {
        const TGridColumn& c = columns_.at(static_cast<size_t>(index.column()));
        const int field = dataSet_.FieldIndex(c.field);
        const TVariant value = field < 0 ? TVariant::Null() : dataSet_.Value(index.row(), field);
        const int icon = GetIcon(dataSet_, index.row(), c.field, value);
        // An index outside Icons, such as -1, leaves the cell without a picture.
        if (icon >= 0 && static_cast<size_t>(icon) < Icons.size()) return Icons[static_cast<size_t>(icon)];
    }
    return {};
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal && section >= 0 && static_cast<size_t>(section) < columns_.size())
        return columns_[static_cast<size_t>(section)].title;
    return {};
}

// The rows live in the data set, so there is nothing to reload here; the pair makes the view drop
// its indexes and ask again.
void TDataSetModel::Reset() {
    beginResetModel();
    endResetModel();
}

// ---------------------------------------------------------------- grid

TDataGrid::TDataGrid(const QString& name, TGridDataSet& dataSet, std::vector<TGridColumn> columns, QWidget* parent)
    : QTableView(parent) {
    setObjectName(name);
    // Worked out before the columns are moved into the model, which leaves the parameter unusable.
    // One title is enough to show the header.
    bool titles = false;
    for (const TGridColumn& c : columns) titles = titles || !c.title.isEmpty();
    model_ = new TDataSetModel(dataSet, std::move(columns), this);
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setVisible(titles);
    horizontalHeader()->setStretchLastSection(true);
    // Tab leaves the grid instead of stepping through its cells.
    setTabKeyNavigation(false);
    const int charWidth = fontMetrics().averageCharWidth();
    // A column is as wide as its display width, and never narrower than its title.
    for (size_t i = 0; i < model_->Columns().size(); ++i) {
        const int column = static_cast<int>(i);
        // With an average character width of 7, a width of 10 gives 10 * 7 + 24 = 94 pixels; a
        // title that needs 110 widens the column to 110.
        const int width = charWidth * model_->Columns()[i].width + 24;
        setColumnWidth(column, titles ? std::max(width, horizontalHeader()->sectionSizeHint(column)) : width);
    }
    // The position in the list is the grid's handle for unhooking itself in the destructor.
    observer_ = dataSet.OnChange.size();
    dataSet.OnChange.push_back([this](TGridDataSet&, TGridDataSet::TChange change) { DataSetChanged(change); });
}

TDataGrid::~TDataGrid() {
    auto& observers = DataSet().OnChange;
    // The slot is emptied, not erased, because erasing would shift the positions that other
    // observers may hold. The data set must outlive the grid, and whoever calls the list has to
    // skip empty slots.
    if (observer_ < observers.size()) observers[observer_] = nullptr;
}

std::string TDataGrid::SelectedField() const {
    const int column = currentIndex().isValid() ? currentIndex().column() : -1;
    if (column < 0 || static_cast<size_t>(column) >= model_->Columns().size()) return {};
    return model_->Columns()[static_cast<size_t>(column)].field;
}

void TDataGrid::ShowField(const std::string& field, bool visible) {
    for (size_t i = 0; i < model_->Columns().size(); ++i)
        if (model_->Columns()[i].field == field) setColumnHidden(static_cast<int>(i), !visible);
}

void TDataGrid::DataSetChanged(TGridDataSet::TChange change) {
    following_ = true;
    // Read before the reset, which clears the current index; otherwise the selection would jump to
    // the first column on each reset.
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    if (change == TGridDataSet::TChange::Reset) model_->Reset();
    const int row = DataSet().RecNo();
    // This calls currentChanged, which following_ stops from moving the data set again. A negative
    // record number selects nothing.
    if (row >= 0) setCurrentIndex(model_->index(row, column));
    following_ = false;
}

void TDataGrid::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        // Reported once the event is done, so that whatever the report does
        // (closing the data sets of a lost connection) does not pull the rows
        // from under the view's own event handling.
        QTimer::singleShot(0, this, [this, error = std::current_exception()] {
            if (OnError) OnError(error);
        });
    }
}

void TDataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // Moving sideways within row 3 changes the index but not the row, so the data set is left
    // alone.
    if (!following_ && current.isValid() && current.row() != DataSet().RecNo())
        Guarded([this, row = current.row()] { DataSet().SetRecNo(row); });
}

bool TDataGrid::event(QEvent* e) {
    // Qt sends ShortcutOverride before it matches shortcuts. Accepting it makes the key arrive as
    // an ordinary KeyPress, which the block below offers to OnKey.
    if (e->type() == QEvent::ShortcutOverride && WantsKey) {
        bool wanted = false;
        // Guarded runs the handler before it returns, so the captured references stay valid. If
        // the handler throws, wanted stays false and the key takes its usual way.
        Guarded([&] { wanted = WantsKey(*this, *static_cast<QKeyEvent*>(e)); });
        if (wanted) {
            e->accept();
            return true;
        }
    }
    // Done here and not in keyPressEvent, because QWidget::event uses Tab for focus changes before
    // keyPressEvent would see it.
    if (e->type() == QEvent::KeyPress && OnKey) {
        bool taken = false;
        Guarded([&] { taken = OnKey(*this, *static_cast<QKeyEvent*>(e)); });
        if (taken) {
            e->accept();
            return true;
        }
    }
    return QTableView::event(e);
}

void TDataGrid::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    if (OnEnter) Guarded([this] { OnEnter(*this); });
}

void TDataGrid::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    if (OnExit) Guarded([this] { OnExit(*this); });
}

void TDataGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    QTableView::mouseDoubleClickEvent(e);
    if (OnDblClick) Guarded([this] { OnDblClick(*this); });
}

// The base class is not called, so without OnPopup the request has no effect here.
void TDataGrid::contextMenuEvent(QContextMenuEvent* e) {
    if (OnPopup) Guarded([this, at = e->globalPos()] { OnPopup(*this, at); });
}

}  // namespace mirro::man
