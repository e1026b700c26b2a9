#include "manager/ManagerApplication.h"

#include <QTimer>

#include <cstdio>

namespace mirro::man {

TManagerApplication::TManagerApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TManagerApplication::~TManagerApplication() = default;

bool TManagerApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Report(std::current_exception());
        return false;
    }
}

void TManagerApplication::Report(std::exception_ptr error) {
    QTimer::singleShot(0, this, [this, error] {
        if (OnError) {
            OnError(error);
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Unknown error\n");
        }
    });
}

}  // namespace mirro::man
