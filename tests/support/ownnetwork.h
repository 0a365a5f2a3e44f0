#ifndef OWNNETWORK_H
#define OWNNETWORK_H

#include <QString>

namespace testsupport {

// Moves this process into a network namespace of its own that holds only
// loopback, brought up: whatever listens on the machine's own 127.0.0.1 (a
// time-clock server on the standard port, another test run) is not seen
// there, and every port is free. As root the network namespace alone is
// made; otherwise a user namespace too, mapping the user onto itself, and
// the capabilities it brings are dropped again once loopback is up, so the
// process keeps exactly the rights it had. Must run before any thread
// exists. Gives the reason when it cannot.
QString enterOwnNetwork();

// Brings the loopback interface of the current network namespace up, with
// multicast. Gives the reason when it cannot.
QString bringLoopbackUp();

// The exit code ctest counts as a skip for the tests that run in a network
// of their own (SKIP_RETURN_CODE in tests/CMakeLists.txt).
constexpr int kCannotRunExitCode = 77;

// For a test whose whole run needs a network of its own: 0 once it is in
// one; otherwise the reason is printed and the code to end with is given:
// a failure in CI, which must run it, a skip elsewhere.
int enterOwnNetworkForTest();

} // namespace testsupport

#endif
