#include "manager/TextBoxKeys.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

namespace mirro::man {

namespace {

// Turns Ctrl+Tab into a typed tab character.
class TCtrlTabTypesTab : public QObject {
public:
    explicit TCtrlTabTypesTab(QPlainTextEdit& memo) : QObject(&memo), memo_(memo) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &memo_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Tab || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            key->accept();  // the key is the text box's, not a shortcut's
            return false;
        }
        if (!memo_.isReadOnly()) memo_.insertPlainText("\t");
        return true;
    }

private:
    QPlainTextEdit& memo_;
};

}  // namespace

void TabMovesFocus(QPlainTextEdit& memo) {
    memo.setTabChangesFocus(true);
    memo.installEventFilter(new TCtrlTabTypesTab(memo));
}

}  // namespace mirro::man
