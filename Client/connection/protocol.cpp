/*
 * Builds outgoing server messages as Latin-1 with separators stripped from fields, and turns
 * incoming blocks into keyword-and-fields messages by cutting at NUL, bars and newlines.
 */
#include "protocol.h"

#include <QCryptographicHash>

namespace protocol {

QByteArray encodeMessage(const QString &keyword, const QStringList &fields)
{
    QString text = keyword;
    for (QString value : fields) {
        value.remove(QLatin1Char('\n'));
        value.remove(QLatin1Char('|'));
        text += QLatin1Char('\n');
        text += value;
    }
    text += QLatin1Char('|');
    return text.toLatin1();
}

QString decodeBlock(const QByteArray &block)
{
    const qsizetype nul = block.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? block : block.left(nul));
}

QStringList splitMessages(const QString &text)
{
    QString body = text;
    // "A\nx|B|" chops to "A\nx|B" and splits into "A\nx" and "B"; without the chop, an empty last
    // message would appear.
    if (body.endsWith(QLatin1Char('|')))
        body.chop(1);
    return body.split(QLatin1Char('|'), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

Message parseMessage(const QString &message)
{
    QStringList pieces = message.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    Message parsed;
    // split gives at least one piece even for empty text, so takeFirst always has one. An empty
    // message yields an empty keyword and no fields.
    parsed.keyword = pieces.takeFirst();
    parsed.fields = pieces;
    return parsed;
}

QString field(const QStringList &fields, int index)
{
    return fields.value(index);
}

QString passwordDigest(const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toHex());
}

} // namespace protocol
