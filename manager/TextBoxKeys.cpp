#include "manager/TextBoxKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

namespace mirro::man {

namespace {

bool IsCtrlTab(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    return (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) && modifiers == Qt::ControlModifier;
}

// Hands the widget the plain Tab (or Shift+Tab) that moves the focus.
void SendTab(QWidget& widget, const QKeyEvent& ctrlTab) {
    const bool backwards = ctrlTab.key() == Qt::Key_Backtab || (ctrlTab.modifiers() & Qt::ShiftModifier) != 0;
    QKeyEvent tab(QEvent::KeyPress, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                  backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(&widget, &tab);
}

// Ctrl+Tab in a multi-line box: the box's own Tab, which moves the focus.
class TCtrlTabLeavesBox : public QObject {
public:
    explicit TCtrlTabLeavesBox(QPlainTextEdit& memo) : QObject(&memo), memo_(memo) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &memo_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!IsCtrlTab(*key)) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            key->accept();  // the key is the box's, not a shortcut's
            return false;
        }
        SendTab(memo_, *key);
        return true;
    }

private:
    QPlainTextEdit& memo_;
};

// Ctrl+Tab that reached the dialog (no control took it): a Tab for the
// control that has the focus.
class TCtrlTabMovesOn : public QObject {
public:
    explicit TCtrlTabMovesOn(QWidget& dialog) : QObject(&dialog), dialog_(dialog) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &dialog_ || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        QWidget* focused = dialog_.focusWidget();
        if (!IsCtrlTab(*key) || focused == nullptr) return false;
        SendTab(*focused, *key);
        return true;
    }

private:
    QWidget& dialog_;
};

}  // namespace

void TabMovesFocus(QPlainTextEdit& memo) {
    memo.setTabChangesFocus(true);
    memo.installEventFilter(new TCtrlTabLeavesBox(memo));
}

void CtrlTabMovesFocus(QWidget& dialog) { dialog.installEventFilter(new TCtrlTabMovesOn(dialog)); }

}  // namespace mirro::man
