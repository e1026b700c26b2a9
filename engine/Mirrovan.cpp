#include "engine/Mirrovan.h"

#include <algorithm>

#include "base/MainThread.h"
#include "db/IBDatabase.h"
#include "db/IBTransaction.h"
#include "engine/Clocks.h"
#include "engine/ConfigVersion.h"
#include "engine/VariableText.h"

namespace mirro {

TMirrovan::TMirrovan() {
    Cache.SetSorted(true);
    SetContextVariables({"DUMMY"}, true, {"DUMMY"});
    utf8Strings_ = true;
    configTransaction_ = std::make_unique<TIBTransaction>();
    configTransaction_->Params() = TIBParamList{"write", "read_committed", "rec_version", "wait"};
    configTransaction_->SetDefaultAction(TTransactionAction::CommitRetaining);
}

TMirrovan::~TMirrovan() = default;

TIBDatabase* TMirrovan::ConfigDatabase() const { return configTransaction_->DefaultDatabase(); }

void TMirrovan::SetConfigDatabase(TIBDatabase* value) { configTransaction_->SetDefaultDatabase(value); }

TLogger* TMirrovan::AdoptLogger(std::unique_ptr<TLogger> logger) {
    TLogger* raw = logger.get();
    if (raw != nullptr) ownedLoggers_.push_back(std::move(logger));
    return raw;
}

void TMirrovan::FreeLogger(TLogger* logger) {
    if (logger == nullptr) return;
    if (DBLog == logger) DBLog = nullptr;
    if (ReplLog == logger) ReplLog = nullptr;
    auto it = std::find_if(ownedLoggers_.begin(), ownedLoggers_.end(),
                           [logger](const std::unique_ptr<TLogger>& p) { return p.get() == logger; });
    if (it != ownedLoggers_.end()) ownedLoggers_.erase(it);
}

TDateTime TMirrovan::Now() const { return NowAsUTC ? GetUTCNow() : GetLocalNow(); }

void TMirrovan::DoUpdateStatus(uint32_t aTicks, uint32_t aCnt) {
    if (OnUpdateStatus) OnUpdateStatus(*this, aTicks, aCnt);
}

bool TMirrovan::StopRequested() { return Stopping.load(); }

void TMirrovan::ProcessPendingSync() {
    if (IsMainThread()) CheckSynchronize(0);
}

void TMirrovan::SetContextVariables(const TStringOpenArray& names, bool clear, const TStringOpenArray& values) {
    if (clear) Variables.Clear();
    Variables.SetValue("_VER_", kSystemVersion);
    Variables.SetValue("_DIR_", ProgramDirectory());
    for (size_t i = 0; i < names.size(); ++i) Variables.SetValue(names[i], i < values.size() ? values[i] : "");
}

}  // namespace mirro
