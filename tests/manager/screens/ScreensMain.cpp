// The screenshot tests run on one manager application on the X server that
// DISPLAY names (the test run starts a virtual one).
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/MainThread.h"
#include "host/ConfigIni.h"
#include "manager/ManagerApplication.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    mirro::man::TManagerApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Mirrovan Manager");
    mirro::SetProgramSuffix(".Manager");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    mirro::CloseConfigIni();
    return result;
}
