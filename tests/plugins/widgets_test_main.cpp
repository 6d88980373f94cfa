// Test entry for tests that show widgets: a QApplication instead of the usual QCoreApplication.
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
