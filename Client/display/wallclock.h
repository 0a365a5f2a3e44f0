#ifndef WALLCLOCK_H
#define WALLCLOCK_H

#include <QDateTime>
#include <functional>

// The clock the windows read; tests put a chosen instant in its place.
namespace wallclock {

QDateTime now();

// An empty function restores the system clock.
void setSource(std::function<QDateTime()> source);

} // namespace wallclock

#endif
