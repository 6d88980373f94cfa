// Test entry: a Qt application object first, so tests can run coroutines on a real event loop.
#include <QCoreApplication>

#include "support/without_network_admin.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    quorvane::test::dropNetworkAdminForChildren();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
