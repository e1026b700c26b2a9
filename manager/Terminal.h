#pragma once
// TTerminal: the read-only log view of the manager's "Log" page. It keeps at
// most MaxLines lines (older lines drop off the top) and takes text from any
// thread, as whole lines (AddLine) or as a character stream (AddChars) in
// which carriage return, line feed and backspace move the write position as
// on a terminal (PutChar).
//
// Threads: AddLine and AddChars only append to the pending text under the
// view's lock and wake the view's own thread (TTerminalThread); that thread
// hands the pending text to the GUI thread, where Flush merges it into the
// view and waits until it has run. The view's lines, CursorColumn and caret
// change on the GUI thread only. Several writes before one flush are merged
// by that flush.
//
// The view is read-only for the keyboard (text can still be selected and
// copied). Destroying the view stops and joins its thread; writers must not
// outlive the view.
#include <QPlainTextEdit>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mirro::man {

class TTerminal;

class TTerminalThread {
public:
    explicit TTerminalThread(TTerminal& terminal);  // starts at once
    ~TTerminalThread();                             // Stop, then join
    TTerminalThread(const TTerminalThread&) = delete;
    TTerminalThread& operator=(const TTerminalThread&) = delete;

    // Any thread.
    void AddLine(const std::string& text);
    void AddChars(const std::string& text);
    // GUI thread: terminate the thread and wake it; no flush changes the view
    // afterwards.
    void Stop();
    // GUI thread: merges the pending text into the view.
    void Flush();
    bool AtLineStart() const { return atLineStart_; }
    // GUI thread: the write position goes back to the start of an empty view.
    void ResetLineStart() { atLineStart_ = false; }

private:
    void Execute();

    TTerminal& terminal_;
    std::mutex lock_;  // Lock: pending text, the wake and flush signals
    std::condition_variable wake_;
    bool wakeEvent_ = false;
    bool flushed_ = false;
    bool terminated_ = false;
    std::string pendingChars_;
    QStringList pendingLines_;
    bool atLineStart_ = false;
    std::thread thread_;
};

class TTerminal : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TTerminal(QWidget* parent = nullptr);
    ~TTerminal() override;

    int MaxLines = 100;
    int CursorColumn = 0;

    // Any thread; a null view does nothing.
    static void AddLine(TTerminal* view, const std::string& text);
    static void AddChars(TTerminal* view, const std::string& text);
    void AddLine(const std::string& text) { flushThread_->AddLine(text); }
    void AddChars(const std::string& text) { flushThread_->AddChars(text); }

    // GUI thread: puts one character into lines at CursorColumn.
    virtual void PutChar(QChar ch, QStringList& lines);

    // GUI thread: the view's lines (the list Flush works on) and clearing them.
    const QStringList& Lines() const { return lines_; }
    void SetLines(const QStringList& lines);
    void ClearLines();
    TTerminalThread& FlushThread() { return *flushThread_; }

private:
    QStringList lines_;
    std::unique_ptr<TTerminalThread> flushThread_;
};

}  // namespace mirro::man
