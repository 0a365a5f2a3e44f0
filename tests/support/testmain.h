#ifndef TESTMAIN_H
#define TESTMAIN_H

#include <QApplication>
#include <QTest>

#include "isolatedenvironment.h"
#include "runtimeobjects.h"

// Use in place of QTEST_MAIN: an isolated HOME and XDG folders, the C locale
// and the offscreen platform for the whole test process.
#define QUORVEL_TEST_MAIN(TestObject)                                          \
    int main(int argc, char **argv)                                            \
    {                                                                          \
        testsupport::IsolatedEnvironment environment;                          \
        QApplication app(argc, argv);                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                               \
        int result = 0;                                                        \
        {                                                                      \
            TestObject tc;                                                     \
            QTEST_SET_MAIN_SOURCE_PATH                                         \
            result = QTest::qExec(&tc, argc, argv);                            \
        }                                                                      \
        runtimeobjects::releaseAll();                                          \
        return result;                                                         \
    }

#endif
