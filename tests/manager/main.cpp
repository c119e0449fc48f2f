/*
 * Runs the manager tests under a QApplication on the offscreen platform, using the manager's font.
 */
#include <gtest/gtest.h>
#include <QApplication>

#include "manager/ManagerWindow.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tavr::manager::UseManagerFont();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
