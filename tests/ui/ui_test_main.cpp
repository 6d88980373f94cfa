// Entry of the window tests: a QApplication (the window, the file dialogs and the tray back-end
// need one) on the offscreen platform.
#include "support/without_network_admin.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    quorvane::test::dropNetworkAdminForChildren();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
