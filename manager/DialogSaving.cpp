/*
 * Turns a std::exception from reconnecting or saving into a false result; a declined reconnect
 * also gives false, but without calling ShowException.
 */
#include "manager/DialogSaving.h"

#include "db/IBDatabase.h"

namespace mirro::man {

bool TDialogSaving::Run(const TIBDatabase& database, const std::function<void()>& save) const {
    try {
        if (!database.Connected() && Reconnect && !Reconnect()) return false;
        save();
        return true;
    } catch (const std::exception& e) {
        if (ShowException) ShowException(e);
        return false;
    }
}

}  // namespace mirro::man
