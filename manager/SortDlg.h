#pragma once
// TSortDlg: the sort dialog of the main window's grids. It lists the columns
// of a data set (from a comma-separated display list) in the order of a sort
// value, each checked when it takes part in the order; the user checks,
// unchecks and moves columns. SortValue gives the edited value back: one item
// per column in the displayed order, its 0-based index, "*" before the
// checked ones. Columns that the value does not name follow unchecked.
#include <QDialog>

#include <string>

class QListWidget;

namespace mirro::man {

class TSortDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSortDlg(QWidget* parent = nullptr);
    void SetColumns(const std::string& displayList, const std::string& sortValue);
    std::string SortValue() const;
    QListWidget& List() const { return *list_; }
    void MoveCurrent(int step);

private:
    QListWidget* list_;
};

}  // namespace mirro::man
