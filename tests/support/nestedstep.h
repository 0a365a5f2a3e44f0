#ifndef NESTEDSTEP_H
#define NESTEDSTEP_H

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace testsupport {

// Runs `step` every few milliseconds, also inside the nested loops of boxes,
// where the test's own code is blocked.
class Driver
{
public:
    explicit Driver(std::function<void()> step)
    {
        QObject::connect(&timer, &QTimer::timeout, std::move(step));
        timer.start(10);
    }

private:
    QTimer timer;
};

} // namespace testsupport

#endif
