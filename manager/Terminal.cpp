/*
 * Shows text that is queued under a lock, so that the adding threads do not touch the widget.
 * AddLine and AddChars wake the worker; Execute then posts Flush to the GUI thread and waits until
 * it is done, so text that arrives meanwhile is gathered for the next round. Flush works on a copy
 * of the lines, lets PutChar place the characters and hands the result to SetLines. The worker
 * refers to the view and must end first, which is why the view's destructor destroys it
 * explicitly.
 */
#include "manager/Terminal.h"

#include <QMetaObject>
#include <QScrollBar>
#include <QTextCursor>

namespace mirro::man {

// ---------------------------------------------------------------- thread

TTerminalThread::TTerminalThread(TTerminal& terminal) : terminal_(terminal) {
    // Started in the body, when all members exist, because Execute uses the lock at once.
    thread_ = std::thread([this] { Execute(); });
}

TTerminalThread::~TTerminalThread() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

void TTerminalThread::AddLine(const std::string& text) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        pendingLines_.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        wakeEvent_ = true;
    }
    wake_.notify_all();
}

void TTerminalThread::AddChars(const std::string& text) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        pendingChars_ += text;
        wakeEvent_ = true;
    }
    wake_.notify_all();
}

void TTerminalThread::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        terminated_ = true;
    }
    wake_.notify_all();
}

void TTerminalThread::Execute() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!terminated_) {
        wake_.wait(guard, [this] { return wakeEvent_ || terminated_; });
        if (terminated_) break;
        // Cleared before the flush, so that text added during it sets the event again and causes
        // another round.
        wakeEvent_ = false;
        flushed_ = false;
        guard.unlock();
        // The flush runs on the GUI thread; a view that is gone drops it, and
        // Stop then ends the wait.
        QMetaObject::invokeMethod(
            &terminal_,
            [this] {
                Flush();
                {
                    std::lock_guard<std::mutex> done(lock_);
                    flushed_ = true;
                }
                wake_.notify_all();
            },
            Qt::QueuedConnection);
        guard.lock();
        wake_.wait(guard, [this] { return flushed_ || terminated_; });
    }
}

void TTerminalThread::Flush() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (terminated_) return;
    }
    QStringList work = terminal_.Lines();
    for (;;) {
        std::lock_guard<std::mutex> guard(lock_);
        if (pendingLines_.isEmpty()) break;
        work.append(pendingLines_.takeFirst());
        terminal_.CursorColumn = 0;
        atLineStart_ = true;
    }
    // Trimming comes before the characters, so lines they open can exceed MaxLines until the next
    // flush. A limit of zero or less keeps none of the earlier lines.
    const int maxLines = terminal_.MaxLines > 0 ? terminal_.MaxLines : 0;
    while (work.size() > maxLines) work.removeFirst();

    std::string chars;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Copied, not taken, so the lock is free while the characters are placed. Writers only
        // append, so erasing chars.size() bytes below removes just what was placed.
        chars = pendingChars_;
    }
    if (!chars.empty()) {
        if (atLineStart_) work.append(QString());
        atLineStart_ = false;
        const QString text = QString::fromUtf8(chars.data(), static_cast<qsizetype>(chars.size()));
        for (QChar ch : text) terminal_.PutChar(ch, work);
        std::lock_guard<std::mutex> guard(lock_);
        pendingChars_.erase(0, chars.size());
    }

    if (work != terminal_.Lines()) terminal_.SetLines(work);
    // The caret goes behind the newest text so that the view scrolls there.
    const qsizetype caretLine = atLineStart_ ? work.size() : work.size() - 1;
    qsizetype offset = terminal_.CursorColumn;
    // Each line counts its length plus one for the line break: with "ab" and "cde", column 2 and
    // the caret in the last line, the offset is 2 + 3 = 5. At a line start it is 3 + 4 = 7, which
    // is cut to the document's last position, 6.
    for (qsizetype i = 0; i < caretLine && i < work.size(); ++i) offset += work[i].size() + 1;
    QTextCursor cursor = terminal_.textCursor();
    const int last = terminal_.document()->characterCount() - 1;
    const int position = static_cast<int>(std::min<qsizetype>(offset, last > 0 ? last : 0));
    if (cursor.selectionStart() != position || cursor.hasSelection()) {
        cursor.setPosition(position);
        terminal_.setTextCursor(cursor);
    }
    terminal_.ensureCursorVisible();
}

// ---------------------------------------------------------------- view

TTerminal::TTerminal(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    flushThread_ = std::make_unique<TTerminalThread>(*this);
}

TTerminal::~TTerminal() { flushThread_.reset(); }

void TTerminal::AddLine(TTerminal* view, const std::string& text) {
    if (view != nullptr) view->AddLine(text);
}

void TTerminal::AddChars(TTerminal* view, const std::string& text) {
    if (view != nullptr) view->AddChars(text);
}

// A backspace moves left without erasing, a line feed keeps the column and a carriage return goes
// to column 0 to overwrite. So "abc", 13, "X" gives "Xbc", and "ab", 10, "cd" puts "cd" at column
// 2 of a new line.
void TTerminal::PutChar(QChar ch, QStringList& lines) {
    if (lines.isEmpty()) lines.append(QString());
    switch (ch.unicode()) {
        case 8:
            if (CursorColumn > 0) --CursorColumn;
            break;
        case 10:
            lines.append(QString(CursorColumn, QChar(' ')));
            break;
        case 13:
            CursorColumn = 0;
            break;
        default: {
            QString& line = lines.last();
            if (line.size() < CursorColumn + 1) line = line.leftJustified(CursorColumn + 1, QChar(' '));
            line[CursorColumn] = ch;
            ++CursorColumn;
        }
    }
}

void TTerminal::SetLines(const QStringList& lines) {
    lines_ = lines;
    setPlainText(lines_.join(QChar('\n')));
}

// The column is reset with the lines, or the next character would be padded out to the old column.
void TTerminal::ClearLines() {
    lines_.clear();
    CursorColumn = 0;
    flushThread_->ResetLineStart();
    clear();
}

}  // namespace mirro::man
