#ifndef CONNECTIONBOUNDS_H
#define CONNECTIONBOUNDS_H

// How long the connection to the server may hold the window. The window and
// the tests share these, so a changed bound shows in the tests.
namespace protocol {

// One connection attempt.
constexpr int kConnectTimeoutMs = 5000;

// One wait for the rest of an unfinished message.
constexpr int kCompletionWaitMs = 2000;

// How many waits may run out before an unfinished message is taken as it is.
constexpr int kMaxExpiredWaits = 5;

// All the time the waits of one unfinished message may hold the window. Five
// waits that run out use it up exactly; a server that keeps sending a little
// without ever ending its message uses it up too, and is then given up.
constexpr int kReplyBudgetMs = kMaxExpiredWaits * kCompletionWaitMs;

// How long a window connected through the selection dialog (or the saved
// server) waits, hidden, for the server's answer to its login request before
// the connection is given up and the dialog comes back.
constexpr int kLoginAnswerBoundMs = 10000;

} // namespace protocol

#endif
