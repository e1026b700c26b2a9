#pragma once
// TDBNavigator: the record navigator of the main window's tool bar (first,
// prior, next, last, refresh) over the data set of the focused grid; none
// disables every button.
#include <QWidget>

#include <exception>
#include <functional>

class QToolButton;

namespace mirro::man {

class TGridDataSet;

class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget* parent = nullptr);
    TGridDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TGridDataSet* dataSet);
    // Runs one button: 0 first, 1 prior, 2 next, 3 last, 4 refresh.
    void Click(int button);
    // Errors of a button go here (the window's error display), from the
    // event loop once the click is done.
    std::function<void(std::exception_ptr error)> OnError;

private:
    void UpdateButtons();
    TGridDataSet* dataSet_ = nullptr;
    QToolButton* buttons_[5] = {};
};

}  // namespace mirro::man
