#ifndef DISCOVERYBOUNDS_H
#define DISCOVERYBOUNDS_H

#include <QtGlobal>

// How long discovery may hold the GUI thread for one service. On a local
// network a resolve or an IPv4 look-up that answers at all does so well
// within half a second, even with the machine loaded.
namespace discoverybounds {

// From the resolve calls of one pass to the last reply awaited.
constexpr int kResolveReplyWaitMs = 1500;

// How long one pass waits for replies before it lets the event loop run;
// the replies still missing are then taken as they come, until the bound
// above.
constexpr int kResolveWaitInPassMs = 200;

// For the IPv4 look-ups of one pass; nss-mdns alone would wait 5 s for a
// host that has no IPv4 address.
constexpr int kHostLookupWaitMs = 1500;

// A service that gave no address is not tried again before this much time
// has passed, so it does not cost a bound at every change of the list.
constexpr qint64 kRetryFailedAfterMs = 30000;

} // namespace discoverybounds

#endif
