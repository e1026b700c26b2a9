// The main window's behaviour: action enabling by the focused grid, the
// shared transaction with its commit and rollback prompts, opening and closing
// the configuration database, the incremental grid search, the status line
// and the grids' context menus.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <exception>

#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBTransaction.h"
#include "manager/DBNavigator.h"
#include "manager/DataGrid.h"
#include "manager/ManagerModule.h"
#include "manager/SchemaEditor.h"
#include "manager/WindowLayout.h"

namespace mirro::man {

namespace {

QString Q(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// The part of a name before the first "_" and the part after it up to the
// next "_".
void SplitControlName(const std::string& name, std::string& prefix, std::string& word) {
    // "Prefix_Sort_ToolButton" has its underscores at 6 and 11, so the prefix is "Prefix" and the
    // word is the 4 characters "Sort". A name without an underscore becomes the prefix as a whole,
    // with an empty word.
    const size_t first = name.find('_');
    prefix = name.substr(0, first);
    word.clear();
    if (first == std::string::npos) return;
    const size_t second = name.find('_', first + 1);
    word = name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

}  // namespace

void TSchemaEditor::RunAction(const std::function<void()>& work) {
    // A counter rather than a flag, since actions can run inside one another. While it is above
    // zero, event() does not refresh the statistics on window activation.
    ++busy_;
    try {
        work();
    } catch (const std::exception& e) {
        // The count is lowered before the error is shown, because ShowException may offer a
        // reconnect, which enters RunAction again.
        --busy_;
        ShowException(e);
        return;
    }
    --busy_;
}

// Errors other than a loss of the configuration connection are only displayed. For a loss, the
// current page is noted before the close, because ConfigDatabaseAfterDisconnect turns back to page
// 0 and OfferReconnect wants to return to the old one.
void TSchemaEditor::ShowException(const std::exception& error) {
    const auto* database = dynamic_cast<const EIBError*>(&error);
    TIBDatabase& config = module_->IBCfgDB();
    // Only the configuration connection's own loss closes it: a replicated
    // database that an action reached may have lost its connection alone.
    if (database == nullptr || !IsConnectionLostError(*database) || !config.Connected() || !config.ConnectionLost() ||
        destroying_) {
        ShowError(Q(error.what()));
        return;
    }
    // The server has dropped the attachment and its transaction: nothing is
    // left to commit, and every statement would fail the same way.
    lostPage_ = pageControl_->currentIndex();
    // Cleared before the close, so that no later prompt offers to commit changes that went with
    // the connection.
    Modified = false;
    config.ForceClose();
    ShowError(Q(error.what()) +
              "\n\nThe connection to the configuration database is lost; changes that were not committed are lost "
              "with it.");
    OfferReconnect();
}

// The callbacks hold the window's pointer, so a dialog that uses them must not outlive the window.
TDialogSaving TSchemaEditor::WindowSaving() {
    TDialogSaving saving;
    saving.ShowException = [this](const std::exception& error) { ShowException(error); };
    saving.Reconnect = [this] { return OfferReconnect(); };
    return saving;
}

// The database is held by reference and must exist as long as the callbacks are used, while the
// connect function is copied into them.
TDialogSaving TSchemaEditor::ConnectionSaving(TIBDatabase& database, const std::function<void()>& connect) {
    TDialogSaving saving;
    saving.Reconnect = [this, &database, connect] {
        if (Ask(QMessageBox::Question, "Connect to the database again?", QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes)
            return false;
        // RunAction displays a failure instead of passing it on, so success is read from the
        // connection's state afterwards.
        RunAction(connect);
        return database.Connected();
    };
    // The reconnect callback is copied into this one, since the local structure it comes from ends
    // with the method.
    saving.ShowException = [this, &database, reconnect = saving.Reconnect](const std::exception& error) {
        const auto* ib = dynamic_cast<const EIBError*>(&error);
        // Anything but a loss of this very connection goes to the window's handler, which in turn
        // checks whether the configuration connection was lost.
        if (ib == nullptr || !IsConnectionLostError(*ib) || !database.Connected() || !database.ConnectionLost()) {
            ShowException(error);
            return;
        }
        database.ForceClose();
        ShowError(Q(error.what()) + "\n\nThe connection to the database is lost.");
        reconnect();
    };
    return saving;
}

bool TSchemaEditor::OfferReconnect() {
    if (Ask(QMessageBox::Question, "Open the configuration database again?", QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return false;
    // Lost on page 2 and now on page 0, the switch to page 2 fires PageControl1Change, which opens
    // the database. If the page is already current no change is signalled, so the opening is
    // called directly.
    const int page = lostPage_;
    RunAction([this, page] {
        if (page > 0 && pageControl_->currentIndex() != page)
            pageControl_->setCurrentIndex(page);  // opens it
        else
            OpenDatabaseActionExecute();
    });
    return module_->IBCfgDB().Connected();
}

// The queued call runs from the event loop after the current handler has returned, and Qt drops it
// if the window is destroyed first. Rethrowing the stored exception restores its real type, which
// ShowException needs to recognise a database error.
void TSchemaEditor::ReportLater(std::exception_ptr error) {
    QMetaObject::invokeMethod(
        this,
        [this, error] {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                ShowException(e);
            } catch (...) {
                ShowError("Unknown error");
            }
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- enabling

void TSchemaEditor::Databases_DBGridEnter(QWidget* control) {
    if (destroying_) return;
    // This prefix matches no category, so without a focused control every action that has a
    // category is disabled.
    std::string prefix = " dummy ";
    std::string word;
    if (control != nullptr) SplitControlName(control->objectName().toStdString(), prefix, word);
    // Bit 1 means the grid has a row, bit 2 that a row could be added because there is no master
    // or the master has one. An action with tag 2 thus stays enabled in an empty detail grid, and
    // one with tag 1 does not.
    int flags = 0;
    auto* grid = qobject_cast<TDataGrid*>(control);
    if (grid != nullptr) {
        const TGridDataSet& ds = grid->DataSet();
        if (!ds.IsEmpty()) flags |= 1;
        if (ds.Master() == nullptr || !ds.Master()->IsEmpty()) flags |= 2;
    }
    const int page = pageControl_->currentIndex();
    for (QAction* action : actionList_) {
        const std::string category = action->property("category").toString().toStdString();
        // Actions without a category do not depend on the focused grid and keep their state.
        // EnableConnectionActions switches some of them.
        if (category.empty()) continue;
        const int tag = action->property("tag").toInt();
        const bool shown =
            (category == prefix && page == 1) || (category == "Statistics" && prefix == "Statistics" && page == 2);
        action->setEnabled(shown && (tag == 0 || (tag & flags) != 0));
    }
    for (QAction* action : actionList_) {
        if (!action->isEnabled() || action->property("category").toString().isEmpty()) continue;
        const std::string actionName = action->objectName().toStdString();
        for (auto& [buttonName, button] : toolButtons_) {
            if (buttonName.rfind("Prefix_", 0) != 0) continue;
            std::string buttonPrefix, buttonWord;
            // After "Prefix_" is cut off, the part in front is the word to look for, so the
            // outputs are passed in swapped order: "Sort_ToolButton" gives the word "Sort". The
            // button is then bound to an enabled action whose name contains it.
            SplitControlName(buttonName.substr(7), buttonWord, buttonPrefix);
            if (actionName.find(buttonWord) != std::string::npos) BindToolButton(*button, *action);
        }
    }
    if (prefix == "Statistics") {
        auto bind = [this](QToolButton& button, const std::string& actionName) {
            auto it = actions_.find(actionName);
            if (it != actions_.end()) {
                BindToolButton(button, *it->second);
            } else {
                button.setEnabled(false);
            }
        };
        // The word in the grid's name picks the action: "Group" leads to "StatClearGroupAction".
        // If no such action is registered, the button is disabled.
        bind(*toolButtons_.at("StatToolButton"), "StatClear" + word + "Action");
        bind(*toolButtons_.at("Prefix_Sort_ToolButton"), "StatSort" + word + "Action");
    }
    navigator_->SetDataSet(grid != nullptr ? &grid->DataSet() : nullptr);
}

void TSchemaEditor::DataSource1DataChange() {
    if (destroying_ || creating_) return;
    Databases_DBGridEnter(focusWidget());
}

void TSchemaEditor::DataSource2DataChange() {
    if (destroying_ || creating_) return;
    const TVariant type = DataSet("SchemaQuery").FieldValue("SCHEMATYPE");
    // A null type, as with no schema, leaves the target side visible. Only type 1 disables the
    // target grid and hides the columns about targets.
    const bool targets = type.IsNull() || type.AsInt64() != 1;
    Grid("SchemaDB2_DBGrid1").setEnabled(targets);
    for (const char* field : {"TARGETNAME", "SYNCACTIONS", "TARGETTYPE"})
        Grid("Relations_DBGrid3").ShowField(field, targets);
    for (const char* field : {"TARGETNAME", "OPTIONS"}) Grid("Fields_DBGrid4").ShowField(field, targets);
    DataSource1DataChange();
}

void TSchemaEditor::PageControl1Change() {
    if (destroying_) return;
    statRefreshTimer_->stop();
    // This must be read before the database is opened below, which opens the statistics queries as
    // well. Sets that were open already may show old rows and are refreshed; freshly opened ones
    // only need their fingerprint taken.
    const bool statisticsWereOpen = DataSet("StatSchemaQuery").Active();
    if (pageControl_->currentIndex() > 0) OpenDatabaseActionExecute();
    if (pageControl_->currentIndex() == 2) {
        if (statisticsWereOpen)
            RefreshStatistics();
        else
            statFingerprint_ = StatisticsFingerprint();
        statRefreshTimer_->start();
    }
    // With nothing focused the page control stands in. It is not a grid, so no row flags are set
    // and the navigator gets no data set.
    Databases_DBGridEnter(focusWidget() != nullptr ? focusWidget() : pageControl_);
}

// ---------------------------------------------------------------- connection and transaction

void TSchemaEditor::EnableConnectionActions(bool connected) {
    // Names that are not registered are skipped. Opening, creating and restoring get the opposite
    // state, as they need the database closed.
    for (const char* name :
         {"CommitAction", "RollbackAction", "CloseDatabaseAction", "ConfigEnvironmentAction", "BackupDatabaseAction"})
        if (actions_.count(name) != 0) actions_.at(name)->setEnabled(connected);
    for (const char* name : {"CreateDatabaseAction", "OpenDatabaseAction", "RestoreDatabaseAction"})
        if (actions_.count(name) != 0) actions_.at(name)->setEnabled(!connected);
}

void TSchemaEditor::OpenDatabaseActionExecute() {
    TIBDatabase& config = module_->IBCfgDB();
    // This also runs on page changes, so connecting and starting a transaction are skipped when
    // already done. If opening throws, the actions keep their disconnected state. Page 0 opens no
    // queries.
    if (!config.Connected()) config.Open();
    ShowStatus();
    if (!transaction_->InTransaction()) transaction_->StartTransaction();
    EnableConnectionActions(true);
    const int page = pageControl_->currentIndex();
    if (page == 1) {
        for (const char* name :
             {"DatabasesQuery", "SchemaQuery", "SchemaDB1Query", "SchemaDB2Query", "RelationsQuery", "FieldsQuery"})
            DataSet(name).Open();
    } else if (page == 2) {
        for (const char* name : {"StatSchemaQuery", "StatSchemaDB1Query", "StatRelationsQuery"}) DataSet(name).Open();
    }
}

void TSchemaEditor::CloseDatabaseActionExecute() {
    if (!AskCommit()) return;
    module_->IBCfgDB().Close();
}

void TSchemaEditor::ConfigDatabaseAfterDisconnect() {
    // The rows of a closed connection are gone with it.
    for (const char* name : {"DatabasesQuery", "SchemaQuery", "StatSchemaQuery"}) DataSet(name).Close();
    ShowStatus();
    // Page 0 is the one PageControl1Change does not open the database for. Staying on another page
    // would leave grids without a connection behind them.
    pageControl_->setCurrentIndex(0);
    EnableConnectionActions(false);
}

void TSchemaEditor::CommitActionExecute() {
    // A retaining commit keeps the transaction context, so the window can go on working without
    // starting a new one.
    if (transaction_->InTransaction()) transaction_->CommitRetaining();
    Modified = false;
}

void TSchemaEditor::RollbackActionExecute() {
    if (Modified && Ask(QMessageBox::Question, "Rollback all configuration changes. Are you sure?",
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    if (transaction_->InTransaction()) transaction_->RollbackRetaining();
    Modified = false;
    // The sets are closed and opened again because their rows may still show the changes that were
    // rolled back.
    for (const char* name : {"DatabasesQuery", "SchemaQuery", "StatSchemaQuery"}) DataSet(name).Close();
    OpenDatabaseActionExecute();
}

bool TSchemaEditor::AskCommit() {
    if (!Modified) return true;
    // Yes and No both settle the changes and return true, so the caller goes on in either case.
    // Only Cancel returns false and leaves the transaction and the flag as they are.
    const auto answer =
        Ask(QMessageBox::Question, "Commit changes?", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) {
        if (transaction_->InTransaction()) transaction_->CommitRetaining();
    } else if (answer == QMessageBox::No) {
        if (transaction_->InTransaction()) transaction_->RollbackRetaining();
    } else {
        return false;
    }
    // Committed or rolled back: nothing is left to ask about.
    Modified = false;
    return true;
}

void TSchemaEditor::closeEvent(QCloseEvent* e) {
    bool close = false;
    // The flag starts as false, so if the commit fails, RunAction shows the error and the window
    // stays open with its changes. The layout is saved only when the window really closes.
    RunAction([&] { close = AskCommit(); });
    if (!close) {
        e->ignore();
        return;
    }
    layout_->Save();
    e->accept();
}

// ---------------------------------------------------------------- status

void TSchemaEditor::ShowStatus() {
    if (statusPanel_ == nullptr || destroying_) return;
    QString text;
    // A menu or button hint comes first, then the text of a running search, then the database
    // name. When the hint or search ends, the next in line appears again.
    if (!hint_.isEmpty())
        text = hint_;
    else if (!SearchText.empty())
        text = Q(SearchText);
    else if (module_ && module_->IBCfgDB().Connected())
        text = Q(module_->IBCfgDB().DatabaseName());
    statusPanel_->setText(text);
}

bool TSchemaEditor::event(QEvent* e) {
    if (e->type() == QEvent::StatusTip) {
        hint_ = static_cast<QStatusTipEvent*>(e)->tip();
        ShowStatus();
        return true;
    }
    // Back in the window (from a terminal that ran a task, say): the
    // statistics as they are now.
    if (e->type() == QEvent::WindowActivate && busy_ == 0 && StatisticsShown())
        RunAction([this] { RefreshStatistics(); });
    return QMainWindow::event(e);
}

// ---------------------------------------------------------------- incremental search

bool TSchemaEditor::GridKey(TDataGrid& grid, int key, const QString& text, Qt::KeyboardModifiers modifiers) {
    // Characters below 32, such as Tab, Return and Escape, are not search text even though they
    // arrive with a text. Shift is allowed, so capitals can be typed.
    const bool plainText = !text.isEmpty() && text[0].unicode() >= 32 &&
                           (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    if (plainText) {
        const std::string field = grid.SelectedField();
        if (field.empty() || !grid.DataSet().HasField(field)) return false;
        const std::string candidate = SearchText + text.toStdString();
        // The text grows only if a row is found: with "mi" typed, an "x" that matches nothing
        // leaves "mi". The key counts as handled either way and restarts the timer.
        if (grid.DataSet().Locate(field, candidate)) SearchText = candidate;
        incSearchTimer_->start();
        ShowStatus();
        return true;
    }
    // Without a running search, Tab, Return and Escape are left to the grid and keep their usual
    // meaning.
    if (SearchText.empty()) return false;
    if (key == Qt::Key_Tab) {
        // Tab shortens the search text without locating again, so the current row stays. When
        // nothing is left the search ends.
        SearchText.pop_back();
        if (!SearchText.empty()) {
            incSearchTimer_->start();
            ShowStatus();
        } else {
            EndSearch();
        }
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        EndSearch();
        return true;
    }
    return false;
}

void TSchemaEditor::IncSearchTimerTimer() { EndSearch(); }

void TSchemaEditor::EndSearch() {
    // The text must be cleared before the status line is redrawn, otherwise the old search would
    // still be shown.
    SearchText.clear();
    ShowStatus();
    incSearchTimer_->stop();
}

// ---------------------------------------------------------------- context menus

void TSchemaEditor::FillPopupFromMenu(QMenu& menu, QMenu& popup) {
    // Clearing deletes only what the popup itself owns, such as its separators. The menu's actions
    // are shared and not copied, so they survive this and show the same enabled state in both
    // places.
    popup.clear();
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            popup.addSeparator();
        else
            popup.addAction(action);
    }
}

}  // namespace mirro::man
