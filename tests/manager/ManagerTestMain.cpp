// The manager tests run on one manager application. The widget tests use the
// off-screen platform (unless QT_QPA_PLATFORM names another one); the
// screenshot tests are built with MIRRO_TEST_ON_X and draw on the X server
// that DISPLAY names (their test run starts a virtual one).
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/MainThread.h"
#include "host/ConfigIni.h"
#include "manager/ManagerApplication.h"

int main(int argc, char** argv) {
#ifdef MIRRO_TEST_ON_X
    setenv("QT_QPA_PLATFORM", "xcb", 1);
#else
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    mirro::man::TManagerApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Mirrovan Manager");
    mirro::SetProgramSuffix(".Manager");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    mirro::CloseConfigIni();
    return result;
}
