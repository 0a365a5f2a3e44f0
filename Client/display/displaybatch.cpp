/*
 * Counts nested reads and notes any change made inside one, so a Scope's show callback runs once,
 * when the outermost read ends with a change waiting.
 */
#include "displaybatch.h"

#include <utility>

DisplayBatch::Scope::Scope(DisplayBatch &owner, std::function<void()> showBatch)
    : batch(owner), show(std::move(showBatch))
{
    owner.begin();
}

DisplayBatch::Scope::~Scope()
{
    if (batch.end() && show)
        show();
}

void DisplayBatch::begin()
{
    ++depth;
}

bool DisplayBatch::end()
{
    if (depth > 0)
        --depth;
    return depth == 0 && takeWaiting();
}

bool DisplayBatch::changed()
{
    if (depth == 0)
        return true;
    waiting = true;
    return false;
}

bool DisplayBatch::takeWaiting()
{
    return std::exchange(waiting, false);
}
