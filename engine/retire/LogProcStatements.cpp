/*
 * Keeps one stored procedure object for each pair of database address and procedure name, and
 * hands out references that stay owned by the map.
 */
#include "engine/retire/LogProcStatements.h"

#include "db/IBDatabase.h"
#include "db/IBStoredProc.h"

namespace mirro {

TLogProcStatements::TLogProcStatements() = default;
TLogProcStatements::~TLogProcStatements() = default;

TIBStoredProc& TLogProcStatements::Get(TIBDatabase& database, const std::string& procName) {
    auto found = procs_.find({&database, procName});
    if (found != procs_.end() && found->second->Database() == &database) return *found->second;
    // Statements of destroyed connections go; the key may be reused.
    for (auto it = procs_.begin(); it != procs_.end();)
        it = it->second->Database() == nullptr ? procs_.erase(it) : std::next(it);
    auto proc = std::make_unique<TIBStoredProc>(&database, &database.DefaultTransaction());
    proc->SetStoredProcName(procName);
    TIBStoredProc& result = *proc;
    // Assignment also replaces an entry left under this key. The result reference survives the
    // move, since the object itself stays in place.
    procs_[{&database, procName}] = std::move(proc);
    return result;
}

}  // namespace mirro
