#ifndef RECORDKEYS_H
#define RECORDKEYS_H

#include <QList>
#include <QString>
#include <QStringList>

#include "bonjourrecord.h"

namespace testsupport {

// Short names for records of the browsed type: "Name" in the default
// domain "local.", or "Name@domain." in another.
BonjourRecord recordFor(const QString &key);
QList<BonjourRecord> recordsFor(const QStringList &keys);
QString keyOf(const BonjourRecord &record);
QStringList keysOf(const QList<BonjourRecord> &list);

} // namespace testsupport

#endif
