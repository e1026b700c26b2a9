#pragma once
// TManagerApplication: the manager's application object. No exception leaves
// the event loop: an error that an event handler lets through is caught where
// the event is delivered and handed to OnError from the event loop once the
// event is done (the main window shows it). Without OnError the error is
// written to the standard error stream. The program and its tests create one.
#include <QApplication>

#include <exception>
#include <functional>

namespace mirro::man {

class TManagerApplication : public QApplication {
    Q_OBJECT
public:
    TManagerApplication(int& argc, char** argv);
    ~TManagerApplication() override;

    std::function<void(std::exception_ptr error)> OnError;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void Report(std::exception_ptr error);
};

}  // namespace mirro::man
