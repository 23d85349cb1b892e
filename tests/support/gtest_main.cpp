#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // QProcess and QLockFile want an application object; the tests drive everything else.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
