#ifndef DISCOVERYBOUNDS_H
#define DISCOVERYBOUNDS_H

#include <QtGlobal>

// How long discovery waits for one service. On a local network a resolve or
// an IPv4 look-up that answers at all does so well within half a second,
// even with the machine loaded. Nothing waits on the GUI thread: these are
// the times after which an answer is no longer expected.
namespace discoverybounds {

// From a resolve's start to its reply.
constexpr int kResolveReplyWaitMs = 1500;

// From a resolve's reply to the IPv4 address of its host; nss-mdns alone
// would wait 5 s for a host that has no IPv4 address.
constexpr int kHostLookupWaitMs = 1500;

// A service that gave no address is not tried again before this much time
// has passed, so it does not cost a bound at every change of the list.
constexpr qint64 kRetryFailedAfterMs = 30000;

// Starting a resolve asks the daemon for a connection of its own (up to
// about 10 ms with Avahi on a loaded machine); many services at once are
// started in turns of about this long, with the event loop running between
// them.
constexpr int kStartTurnMs = 8;

} // namespace discoverybounds

#endif
