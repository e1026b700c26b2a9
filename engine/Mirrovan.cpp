/*
 * Holds the state shared by a component's operations: the configuration transaction, owned
 * loggers, context variables and the hooks for status, stop and clock. The configuration database
 * is not stored separately but is the default database of that transaction, so setting one
 * redirects the other. Loggers may be owned here or merely pointed to, and releasing one has to
 * respect both cases.
 */
#include "engine/Mirrovan.h"

#include <algorithm>

#include "base/MainThread.h"
#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/Clocks.h"
#include "engine/ConfigVersion.h"
#include "engine/VariableText.h"

namespace mirro {

TMirrovanCore::TMirrovanCore() {
    Cache.SetSorted(true);
    SetContextVariables({"DUMMY"}, true, {"DUMMY"});
    utf8Strings_ = true;
    configTransaction_ = std::make_unique<TIBTransaction>();
    configTransaction_->Params() = TIBParamList{"write", "read_committed", "rec_version", "wait"};
    configTransaction_->SetDefaultAction(TTransactionAction::CommitRetaining);
}

TMirrovanCore::~TMirrovanCore() = default;

TMirrovan::TMirrovan() = default;

TMirrovan::~TMirrovan() = default;

TMirrovan& TMirrovanCore::Self() { return static_cast<TMirrovan&>(*this); }

const TMirrovan& TMirrovanCore::Self() const { return static_cast<const TMirrovan&>(*this); }

TIBDatabase* TMirrovanCore::ConfigDatabase() const { return configTransaction_->DefaultDatabase(); }

void TMirrovanCore::SetConfigDatabase(TIBDatabase* value) { configTransaction_->SetDefaultDatabase(value); }

TLogger* TMirrovanCore::AdoptLogger(std::unique_ptr<TLogger> logger) {
    TLogger* raw = logger.get();
    // A null logger is not stored and comes back as null; otherwise the object owns it until
    // FreeLogger or its own destruction.
    if (raw != nullptr) ownedLoggers_.push_back(std::move(logger));
    return raw;
}

void TMirrovanCore::FreeLogger(TLogger* logger) {
    if (logger == nullptr) return;
    // The shared pointers are cleared before the erase below destroys the logger, otherwise they
    // would dangle. A logger not owned here is only detached, not deleted.
    if (DBLog == logger) DBLog = nullptr;
    if (ReplLog == logger) ReplLog = nullptr;
    auto it = std::find_if(ownedLoggers_.begin(), ownedLoggers_.end(),
                           [logger](const std::unique_ptr<TLogger>& p) { return p.get() == logger; });
    if (it != ownedLoggers_.end()) ownedLoggers_.erase(it);
}

TDateTime TMirrovanCore::Now() const { return NowAsUTC ? GetUTCNow() : GetLocalNow(); }

void TMirrovanCore::DoUpdateStatus(uint32_t aTicks, uint32_t aCnt) {
    if (OnUpdateStatus) OnUpdateStatus(Self(), aTicks, aCnt);
}

bool TMirrovanCore::StopRequested() { return Stopping.load(); }

void TMirrovanCore::ProcessPendingSync() {
    // On any other thread the call does nothing.
    if (IsMainThread()) CheckSynchronize(0);
}

void TMirrovanCore::SetContextVariables(const TStringOpenArray& names, bool clear, const TStringOpenArray& values) {
    // Clearing comes first, so the two built-in variables are present after each call, whatever
    // the caller passes.
    if (clear) Variables.Clear();
    Variables.SetValue("_VER_", kSystemVersion);
    Variables.SetValue("_DIR_", ProgramDirectory());
    // A name without a matching value gets an empty text: names {A, B} with values {1} give A = 1
    // and B = "".
    for (size_t i = 0; i < names.size(); ++i) Variables.SetValue(names[i], i < values.size() ? values[i] : "");
}

}  // namespace mirro
