#pragma once
// TWindowLayout: the sizes a user gives a window, kept in a section of the
// settings file so that the next start shows them again: the window's size
// and whether it is maximized, the parts of its splitters and the widths of
// its grids' columns (but the last, which fills the grid). Keys:
//   "Window.Size"        "<width>,<height>" of the window, not maximized
//   "Window.Maximized"   "1" while maximized, "0" once it is not any more
//   "Splitter.<name>"    the sizes of a splitter's parts, comma-separated
//   "Columns.<grid>"     the widths of a grid's columns, comma-separated
// (<name> and <grid>: the object names given to AddSplitter and AddGrid).
//
// Restore applies what the file holds over the defaults the window set (a
// size no larger than the screen's free area; a list that does not match
// the splitter or grid is ignored). Save writes only what the user changed
// since: a size or a column width other than the one applied, a splitter
// the user moved, the maximized state, so that the file stays as it was
// while the user changes nothing.
#include <QSize>

#include <map>
#include <set>
#include <string>
#include <vector>

class QSplitter;
class QTableView;
class QWidget;

namespace mirro {
class TMemIniFile;
}

namespace mirro::man {

class TWindowLayout {
public:
    TWindowLayout(QWidget& window, TMemIniFile& ini, std::string section);

    void AddSplitter(QSplitter& splitter);
    void AddGrid(QTableView& grid);
    // Before the window is shown.
    void Restore(QSize defaultSize);
    void Save();

private:
    std::string Read(const std::string& key) const;
    void Write(const std::string& key, const std::string& value);
    std::vector<int> ColumnWidths(const QTableView& grid) const;

    QWidget& window_;
    TMemIniFile& ini_;
    std::string section_;
    std::vector<QSplitter*> splitters_;
    std::set<std::string> movedSplitters_;
    std::vector<QTableView*> grids_;
    QSize appliedSize_;
    bool appliedMaximized_ = false;
    std::map<std::string, std::vector<int>> appliedWidths_;  // by grid
};

// "1,2,3" and back; a list with an item that is no positive number is empty.
std::string JoinNumbers(const std::vector<int>& numbers);
std::vector<int> SplitNumbers(const std::string& text);

}  // namespace mirro::man
