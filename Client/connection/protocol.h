#ifndef PROTOCOL_H
#define PROTOCOL_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The server's text protocol: a keyword and its fields joined by "\n", each
// message closed by "|", Latin-1 on the wire, no escaping.
namespace protocol {

// The server's standard port: every further window connects there. The
// selection dialog's port box starts at the same number, written in its form
// (serverselector.ui) because the form is built by uic on its own.
constexpr quint16 kStandardPort = 52284;

// Builds one message; "\n" and "|" are dropped from every field so typed
// text can never end a field or the message early.
QByteArray encodeMessage(const QString &keyword, const QStringList &fields = {});

// One block as read from the connection: cut at its first NUL, Latin-1.
QString decodeBlock(const QByteArray &block);

// Drops one closing "|" and splits at every "|", empty messages kept.
QStringList splitMessages(const QString &text);

struct Message
{
    QString keyword;
    QStringList fields;
};

Message parseMessage(const QString &message);

// A field a message lacks reads as the empty text.
QString field(const QStringList &fields, int index);

// Lower-case hex MD5 of the password's Latin-1 bytes.
QString passwordDigest(const QString &password);

} // namespace protocol

#endif
