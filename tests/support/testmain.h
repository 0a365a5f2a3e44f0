#ifndef TESTMAIN_H
#define TESTMAIN_H

#include <QApplication>
#include <QTest>

#include "isolatedenvironment.h"
#include "ownnetwork.h"
#include "runtimeobjects.h"

namespace testsupport {

// An isolated HOME and XDG folders, the C locale and the offscreen platform
// for the whole test process.
template<typename TestObject>
int runTest(int argc, char **argv)
{
    IsolatedEnvironment environment;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    int result = 0;
    {
        TestObject tc;
        result = QTest::qExec(&tc, argc, argv);
    }
    runtimeobjects::releaseAll();
    return result;
}

} // namespace testsupport

// Use in place of QTEST_MAIN.
#define QUORVEL_TEST_MAIN(TestObject)                                          \
    int main(int argc, char **argv)                                            \
    {                                                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        return testsupport::runTest<TestObject>(argc, argv);                   \
    }

// The same in a network namespace of its own (tests that listen on the
// standard port, which anything else on the machine may hold).
#define QUORVEL_TEST_MAIN_OWN_NETWORK(TestObject)                              \
    int main(int argc, char **argv)                                            \
    {                                                                          \
        if (const int cannot = testsupport::enterOwnNetworkForTest())          \
            return cannot;                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        return testsupport::runTest<TestObject>(argc, argv);                   \
    }

#endif
