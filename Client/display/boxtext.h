#ifndef BOXTEXT_H
#define BOXTEXT_H

#include <QString>

// What the client's message boxes show.
namespace boxtext {

// The title of every box of the client, and of the selection dialog's own.
constexpr char kClientTitle[] = "Quorvel Client";
constexpr char kServerTitle[] = "Quorvel Server";

// The most characters of one server text that a message box shows: laying
// out megabytes of text would hold the window for minutes, and a box with two
// texts of this length still fits on a common screen.
constexpr int kBoxTextLimit = 2000;

// `text` unchanged when it fits within `limit` characters, otherwise its start
// followed by an ellipsis, `limit` characters in all.
QString boundedBoxText(const QString &text, int limit = kBoxTextLimit);

} // namespace boxtext

#endif
