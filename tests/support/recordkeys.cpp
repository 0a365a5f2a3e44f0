/*
 * Converts between short string keys and BonjourRecord values of one fixed service type. recordFor
 * splits a key at its first '@' into name and domain, and keyOf rebuilds the key. The list forms
 * map each element in order.
 */
#include "recordkeys.h"

namespace testsupport {

namespace {
const QByteArray kType("_Quorvel._tcp.");
const QByteArray kDomain("local.");
} // namespace

BonjourRecord recordFor(const QString &key)
{
    const int at = key.indexOf(QLatin1Char('@'));
    // Example: "Desk@example." gives name "Desk" and domain "example.", while "Desk" alone gets
    // the default domain.
    const QByteArray name = (at < 0 ? key : key.left(at)).toUtf8();
    const QByteArray domain = at < 0 ? kDomain : key.mid(at + 1).toUtf8();
    return BonjourRecord(name.constData(), kType.constData(), domain.constData());
}

QList<BonjourRecord> recordsFor(const QStringList &keys)
{
    QList<BonjourRecord> list;
    for (const QString &key : keys)
        list << recordFor(key);
    return list;
}

QString keyOf(const BonjourRecord &record)
{
    // Leaving out the default domain makes keyOf(recordFor(k)) return k for keys without '@'. A
    // key that names "local." explicitly comes back without it.
    if (record.replyDomain == QString::fromLatin1(kDomain))
        return record.serviceName;
    return record.serviceName + QLatin1Char('@') + record.replyDomain;
}

QStringList keysOf(const QList<BonjourRecord> &list)
{
    QStringList keys;
    for (const BonjourRecord &record : list)
        keys << keyOf(record);
    return keys;
}

} // namespace testsupport
