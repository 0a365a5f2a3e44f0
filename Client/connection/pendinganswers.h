#ifndef PENDINGANSWERS_H
#define PENDINGANSWERS_H

// Requests of one kind that still wait for their answer. The server's
// replies name no request, so a reply of that kind counts only while one is
// owed, and each request is answered once.
class PendingAnswers
{
public:
    // One more request went out.
    void expect();
    // A reply of the kind arrived: true when it answers an owed request,
    // which is then settled.
    bool take();
    // The connection that owed the answers is gone.
    void clear();
    int owed() const;

private:
    int count = 0;
};

#endif
