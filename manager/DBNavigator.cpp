/*
 * Turns five tool buttons into moves of the current row of a borrowed data set. The button index
 * links the texts, the hints, the click connection and the switch in Click, so their orders must
 * agree. SetDataSet may swap the data set at run time, and the pointer must stay valid until it is
 * replaced.
 */
#include "manager/DBNavigator.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QToolButton>

#include <exception>

#include "manager/GridDataSet.h"

namespace mirro::man {

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    setObjectName("DBNavigator1");
    static const char* const texts[5] = {"|<", "<", ">", ">|", "R"};
    static const char* const hints[5] = {"First record", "Prior record", "Next record", "Last record", "Refresh data"};
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 5; ++i) {
        buttons_[i] = new QToolButton(this);
        buttons_[i]->setText(texts[i]);
        buttons_[i]->setToolTip(hints[i]);
        buttons_[i]->setStatusTip(hints[i]);
        buttons_[i]->setAutoRaise(true);
        layout->addWidget(buttons_[i]);
        connect(buttons_[i], &QToolButton::clicked, this, [this, i] { Click(i); });
    }
    UpdateButtons();
}

void TDBNavigator::SetDataSet(TGridDataSet* dataSet) {
    dataSet_ = dataSet;
    UpdateButtons();
}

void TDBNavigator::Click(int button) {
    if (dataSet_ == nullptr || !dataSet_->Active()) return;
    try {
        switch (button) {
            case 0:
                dataSet_->First();
                break;
            case 1:
                dataSet_->SetRecNo(dataSet_->RecNo() - 1);
                break;
            case 2:
                dataSet_->SetRecNo(dataSet_->RecNo() + 1);
                break;
            case 3:
                // Rows count from 0, so with 5 records the last is row 4.
                dataSet_->SetRecNo(dataSet_->RecordCount() - 1);
                break;
            case 4:
                dataSet_->Refresh();
                break;
            default:
                break;
        }
    } catch (...) {
        // The exception is captured here because current_exception sees it only inside the
        // handler. With this as the timer's context, the report is dropped if the navigator is
        // destroyed first.
        QTimer::singleShot(0, this, [this, error = std::current_exception()] {
            if (OnError) OnError(error);
        });
    }
}

void TDBNavigator::UpdateButtons() {
    // An inactive data set still enables the buttons; Click ignores the press then.
    for (QToolButton* b : buttons_) b->setEnabled(dataSet_ != nullptr);
}

}  // namespace mirro::man
