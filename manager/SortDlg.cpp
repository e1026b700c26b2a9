/*
 * Lets the user put the columns of a data set in order and check those to sort by, with the list
 * itself as the only state. SetColumns fills it from the titles and a sort value, the two buttons
 * move the current row through MoveCurrent, and SortValue reads the rows back from top to bottom.
 * Each row carries its column's index in Qt::UserRole, so moving rows changes the order but not
 * which column a row stands for.
 */
#include "manager/SortDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <vector>

#include "manager/SqlTemplates.h"
#include "manager/TextBoxKeys.h"

namespace mirro::man {

TSortDlg::TSortDlg(QWidget* parent) : QDialog(parent) {
    CtrlTabMovesFocus(*this);
    setWindowTitle("Order by");
    list_ = new QListWidget(this);
    list_->setObjectName("Fields");
    auto* up = new QPushButton("&Up", this);
    auto* down = new QPushButton("&Down", this);
    connect(up, &QPushButton::clicked, this, [this] { MoveCurrent(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveCurrent(1); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* side = new QVBoxLayout;
    side->addWidget(up);
    side->addWidget(down);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(list_);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

// With the titles "Id,Name,Type" and the value "*2,0" the rows become Type (checked), Id and Name,
// and SortValue then gives "*2,0,1".
void TSortDlg::SetColumns(const std::string& displayList, const std::string& sortValue) {
    list_->clear();
    const std::vector<std::string> titles = SplitList(displayList, ',');
    std::vector<bool> listed(titles.size(), false);
    auto add = [&](size_t index, bool checked) {
        auto* item = new QListWidgetItem(QString::fromUtf8(titles[index].c_str()), list_);
        item->setData(Qt::UserRole, static_cast<int>(index));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        listed[index] = true;
    };
    for (std::string item : SplitList(sortValue, ',')) {
        const bool checked = !item.empty() && item[0] == '*';
        if (checked) item.erase(0, 1);
        // Only plain digits are accepted, at most nine of them so that atoi cannot overflow an
        // int.
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || item.size() > 9) continue;
        const size_t index = static_cast<size_t>(std::atoi(item.c_str()));
        // A repeated index keeps its first place and mark, and an index past the titles is
        // skipped.
        if (index < titles.size() && !listed[index]) add(index, checked);
    }
    for (size_t i = 0; i < titles.size(); ++i)
        if (!listed[i]) add(i, false);
    list_->setCurrentRow(0);
}

std::string TSortDlg::SortValue() const {
    std::string value;
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem* item = list_->item(i);
        if (!value.empty()) value += ",";
        if (item->checkState() == Qt::Checked) value += "*";
        value += std::to_string(item->data(Qt::UserRole).toInt());
    }
    return value;
}

// takeItem hands the item over with its check state and index, and insertItem gives it back to the
// list. Without a current row, or at either end, nothing moves.
void TSortDlg::MoveCurrent(int step) {
    const int row = list_->currentRow();
    const int to = row + step;
    if (row < 0 || to < 0 || to >= list_->count()) return;
    QListWidgetItem* item = list_->takeItem(row);
    list_->insertItem(to, item);
    list_->setCurrentRow(to);
}

}  // namespace mirro::man
