#ifndef DISPLAYBATCH_H
#define DISPLAYBATCH_H

#include <functional>

// Showing what the replies of one read ask for once, when the read ends:
// what a caption, a colour or a status text shows, the next message of the
// same read may replace, and a flood would otherwise lay out every one.
// Outside a read, a change is shown at once.
class DisplayBatch
{
public:
    // Open while a read is handled; reads may nest (a box opened by one
    // handler runs the event loop).
    class Scope
    {
    public:
        Scope(DisplayBatch &batch, std::function<void()> show);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        DisplayBatch &batch;
        std::function<void()> show;
    };

    void begin();
    // True when the outermost read ended with a change not yet shown.
    bool end();
    // A handler changed what is to be shown: true when it is to be shown
    // now, false when it waits for the read's end.
    bool changed();
    // Before a box whose own loop paints the window: true when a change
    // waits, which is then taken as shown.
    bool takeWaiting();

    bool isOpen() const { return depth > 0; }

private:
    int depth = 0;
    bool waiting = false;
};

#endif
