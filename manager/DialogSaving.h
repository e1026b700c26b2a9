#pragma once
// TDialogSaving: how a dialog that saves to a database on OK meets errors.
// Run saves; an error keeps the dialog open and goes to ShowException (the
// main window's also handles a lost connection and offers to reconnect).
// When the database is closed (its connection was lost and not opened again),
// Run first asks Reconnect to open it; without Reconnect the save meets the
// closed database and fails.
#include <exception>
#include <functional>

namespace mirro {
class TIBDatabase;
}

namespace mirro::man {

struct TDialogSaving {
    std::function<void(const std::exception& error)> ShowException;
    // Opens the closed database again when the user wants it; true when open.
    std::function<bool()> Reconnect;

    // True when the save succeeded and the dialog may close.
    bool Run(const TIBDatabase& database, const std::function<void()>& save) const;
};

}  // namespace mirro::man
