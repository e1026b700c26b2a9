/*
 * Carries a window's layout between its widgets and one section of the INI data. The window
 * registers its splitters and grids first, then calls Restore, and later Save. Restore applies the
 * usable stored values and remembers what was in effect afterwards; Save compares the widgets with
 * that baseline and writes the differences. Widgets and INI object are held by reference or
 * pointer, so they must still exist when Save runs.
 */
#include "manager/WindowLayout.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "base/IniFile.h"
#include "base/StrUtils.h"
#include "manager/SqlTemplates.h"

namespace mirro::man {

// The comma goes in front of each number but the first, which is recognised by the text still
// being empty: {800, 600} gives "800,600".
std::string JoinNumbers(const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
}

// All or nothing: one bad item discards the whole list, so callers see either a complete list or
// an empty one and then keep their defaults.
std::vector<int> SplitNumbers(const std::string& text) {
    std::vector<int> numbers;
    for (const std::string& item : SplitList(text, ',')) {
        const std::string trimmed = Trim(item);
        // At most six digits and no sign, so the value cannot exceed 999999 and std::stoi can
        // neither overflow nor throw.
        if (trimmed.empty() || trimmed.size() > 6 || trimmed.find_first_not_of("0123456789") != std::string::npos)
            return {};
        const int n = std::stoi(trimmed);
        if (n <= 0) return {};
        numbers.push_back(n);
    }
    return numbers;
}

TWindowLayout::TWindowLayout(QWidget& window, TMemIniFile& ini, std::string section)
    : window_(window), ini_(ini), section_(std::move(section)) {}

std::string TWindowLayout::Read(const std::string& key) const { return ini_.ReadString(section_, key, ""); }

void TWindowLayout::Write(const std::string& key, const std::string& value) { ini_.WriteString(section_, key, value); }

// The name is captured here and Save looks it up again, so the object name must be set before this
// call and stay unchanged. The handler also captures this, so the layout must live as long as the
// splitter can be dragged.
void TWindowLayout::AddSplitter(QSplitter& splitter) {
    splitters_.push_back(&splitter);
    // Emitted only when the user drags a handle.
    QObject::connect(&splitter, &QSplitter::splitterMoved, &splitter,
                     [this, name = splitter.objectName().toStdString()] { movedSplitters_.insert(name); });
}

void TWindowLayout::AddGrid(QTableView& grid) { grids_.push_back(&grid); }

// Leaves out the last column: four columns give three widths, while one column or no model gives
// an empty list.
std::vector<int> TWindowLayout::ColumnWidths(const QTableView& grid) const {
    std::vector<int> widths;
    const int count = grid.model() != nullptr ? grid.model()->columnCount() : 0;
    const auto applied = appliedWidths_.find(grid.objectName().toStdString());
    for (int column = 0; column + 1 < count; ++column) {
        // A hidden column keeps the width it had when it was shown.
        const bool hidden = grid.isColumnHidden(column);
        // Qt reports width 0 for a hidden column, which would look like a change and make
        // SplitNumbers reject the saved list; the width recorded by Restore stands in for it.
        widths.push_back(hidden && applied != appliedWidths_.end() &&
                                 static_cast<size_t>(column) < applied->second.size()
                             ? applied->second[static_cast<size_t>(column)]
                             : grid.columnWidth(column));
    }
    return widths;
}

void TWindowLayout::Restore(QSize defaultSize) {
    QSize size = defaultSize;
    const std::vector<int> stored = SplitNumbers(Read("Window.Size"));
    if (stored.size() == 2) size = QSize(stored[0], stored[1]);
    if (const QScreen* screen = window_.screen() != nullptr ? window_.screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    window_.resize(size);
    // The baseline is the size after limiting it to the screen: a stored 2560x1400 shown as
    // 1920x1040 stays in the file unless the user resizes.
    appliedSize_ = size;
    appliedMaximized_ = Read("Window.Maximized") == "1";
    // Set after resize, so that leaving the maximized state returns to the restored size.
    if (appliedMaximized_) window_.setWindowState(window_.windowState() | Qt::WindowMaximized);
    for (QSplitter* splitter : splitters_) {
        const std::vector<int> sizes = SplitNumbers(Read("Splitter." + splitter->objectName().toStdString()));
        if (!sizes.empty() && static_cast<int>(sizes.size()) == splitter->count())
            splitter->setSizes(QList<int>(sizes.begin(), sizes.end()));
    }
    for (QTableView* grid : grids_) {
        const std::string name = grid->objectName().toStdString();
        const std::vector<int> widths = SplitNumbers(Read("Columns." + name));
        if (!widths.empty() && grid->model() != nullptr &&
            static_cast<int>(widths.size()) == grid->model()->columnCount() - 1)
            for (size_t column = 0; column < widths.size(); ++column)
                grid->setColumnWidth(static_cast<int>(column), widths[column]);
        // Read back from the grid rather than taken from the file, so a grid without a usable
        // entry also gets a baseline: its default widths.
        appliedWidths_[name] = ColumnWidths(*grid);
    }
}

void TWindowLayout::Save() {
    const bool maximized = window_.isMaximized();
    if (maximized != appliedMaximized_) Write("Window.Maximized", maximized ? "1" : "0");
    // While maximized, size() would be the enlarged one; the normal geometry is what the window
    // returns to.
    const QSize size = maximized ? window_.normalGeometry().size() : window_.size();
    if (size.isValid() && size != appliedSize_) Write("Window.Size", JoinNumbers({size.width(), size.height()}));
    for (QSplitter* splitter : splitters_) {
        const std::string name = splitter->objectName().toStdString();
        // Part sizes also shift when the window is resized, so comparing them would not show a
        // user's change; only a recorded drag counts.
        if (movedSplitters_.count(name) == 0) continue;
        const QList<int> sizes = splitter->sizes();
        Write("Splitter." + name, JoinNumbers(std::vector<int>(sizes.begin(), sizes.end())));
    }
    for (QTableView* grid : grids_) {
        const std::string name = grid->objectName().toStdString();
        const std::vector<int> widths = ColumnWidths(*grid);
        if (widths != appliedWidths_[name]) Write("Columns." + name, JoinNumbers(widths));
    }
}

}  // namespace mirro::man
