#include "support/ChildScenario.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home and settings folders of the test program's own (and of the programs it starts),
    // made before anything reads them: a file dialog's settings, the documents folder, Qt's own
    // settings are written there, not into the user's. A child scenario keeps its parent's.
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("ZENDRIK_TEST_HOME") && home.isValid()) {
        qputenv("ZENDRIK_TEST_HOME", home.path().toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        for (const char *folder :
            { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
            qunsetenv(folder);
    }
    QApplication app(argc, argv);
    if (const int status = zendrik::testing::runChildScenarioIfAsked(argc, argv); status >= 0)
        return status;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
