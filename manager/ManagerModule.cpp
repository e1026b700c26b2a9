#include "manager/ManagerModule.h"

#include <memory>

#include "engine/Mirrovan.h"
#include "manager/FileTermLogger.h"
#include "manager/QtHostTimer.h"
#include "manager/Terminal.h"

namespace mirro::man {

TMirroDataModule2::TMirroDataModule2(TTerminal* logView) : TMirroDataModule(CreateQtTimer), logView_(logView) {}

void TMirroDataModule2::CreateLoggers(TMirrovan& replicator) {
    auto logger = std::make_unique<TFileTermLogger>();
    logger->Terminal = logView_;
    logger->OnException = [this](TLogger& sender, const std::exception& e, const std::string& text) {
        LoggerException(sender, e, text);
    };
    replicator.DBLog = replicator.AdoptLogger(std::move(logger));
    replicator.ReplLog = replicator.DBLog;
}

void TMirroDataModule2::LoggerException(TLogger& sender, const std::exception& e, const std::string&) {
    if (auto* logger = dynamic_cast<TFileTermLogger*>(&sender)) TTerminal::AddLine(logger->Terminal, e.what());
}

}  // namespace mirro::man
