#ifndef RESIDENTMEMORY_H
#define RESIDENTMEMORY_H

#include <QtGlobal>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_ASAN 1
#endif
#endif

namespace testsupport {

// The resident memory of this process, in bytes; -1 when it cannot be read.
// Free heap pages go back first, so the figure follows what is held.
qint64 residentBytes();

// The most this process has held at once since the last reset (VmHWM).
qint64 peakResidentBytes();
void resetPeakResident();

} // namespace testsupport

#endif
