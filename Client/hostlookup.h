#ifndef HOSTLOOKUP_H
#define HOSTLOOKUP_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "discoverybounds.h"

// Dotted-quad text of the first IPv4 address of each host, in the order
// given; a null string for a host that cannot be looked up, or whose
// look-up has not ended within timeoutMs. The look-ups run side by side,
// so the whole call waits at most timeoutMs.
QStringList lookupIPv4Addresses(const QList<QByteArray> &hostNames, int timeoutMs);

// The same for one host; a null name gives a null string at once.
QString lookupIPv4Address(const char *hostName,
                          int timeoutMs = discoverybounds::kHostLookupWaitMs);

#endif
