// The manager tests run on one QApplication under the off-screen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "base/MainThread.h"
#include "host/ConfigIni.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Mirrovan Manager");
    mirro::SetProgramSuffix(".Manager");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    mirro::CloseConfigIni();
    return result;
}
