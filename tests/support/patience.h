#ifndef PATIENCE_H
#define PATIENCE_H

namespace testsupport {

// How long a test waits for something it expects. Generous, for a loaded
// two-core machine: a wait whose condition comes true ends at once, so only
// a failing test ever waits this long.
constexpr int kPatienceMs = 60000;

} // namespace testsupport

#endif
