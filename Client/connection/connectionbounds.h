#ifndef CONNECTIONBOUNDS_H
#define CONNECTIONBOUNDS_H

// How long the connection to the server may hold the window. The window and
// the tests share these, so a changed bound shows in the tests.
#include <QtGlobal>

namespace protocol {

// One connection attempt.
constexpr int kConnectTimeoutMs = 5000;

// One wait for the rest of an unfinished message.
constexpr int kCompletionWaitMs = 2000;

// How many waits may run out before an unfinished message is taken as it is.
constexpr int kMaxExpiredWaits = 5;

// All the time the reading of one unfinished message may hold the window, its
// waits and the taking in of what came. Five
// waits that run out use it up exactly; a server that keeps sending a little
// without ever ending its message uses it up too, and is then given up.
constexpr int kReplyBudgetMs = kMaxExpiredWaits * kCompletionWaitMs;

// How long a window connected through the selection dialog (or the saved
// server) waits, hidden, for the server's answer to its login request before
// the connection is given up and the dialog comes back.
constexpr int kLoginAnswerBoundMs = 10000;

// How long a punch ("NewPunch", or the "VerifyLogin" that asks for it) may
// go unanswered before the connection is taken as broken and the user told
// that the punch was not recorded.
constexpr int kPunchAnswerBoundMs = 10000;

// The longest unfinished message taken from the server: far above any real
// reply (a list of a million users is about 11 MB), and the text of one
// message in memory stays a small multiple of it.
constexpr qint64 kMaxMessageBytes = qint64(64) * 1024 * 1024;

// A connection that goes quiet is probed by the kernel: after this long idle,
// then every interval, and given up after that many unanswered probes. All of
// it ends well before the next punch-type request (every 60 s) would turn the
// probing into a wait for acknowledgement.
constexpr int kKeepAliveIdleS = 15;
constexpr int kKeepAliveIntervalS = 5;
constexpr int kKeepAliveProbes = 3;
// Data the server has not acknowledged for this long ends the connection.
constexpr int kUnacknowledgedBoundMs = 30000;

} // namespace protocol

#endif
