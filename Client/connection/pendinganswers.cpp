/*
 * Counts owed replies; take refuses one when none is owed, so the count stays non-negative.
 */
#include "pendinganswers.h"

void PendingAnswers::expect()
{
    ++count;
}

bool PendingAnswers::take()
{
    if (count == 0)
        return false;
    --count;
    return true;
}

void PendingAnswers::clear()
{
    count = 0;
}

int PendingAnswers::owed() const
{
    return count;
}
