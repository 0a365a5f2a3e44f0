#ifndef HOSTLOOKUP_H
#define HOSTLOOKUP_H

#include <QString>

// Dotted-quad text of the first IPv4 address of a host, or a null string
// when the host cannot be looked up. Blocks until the look-up ends.
QString lookupIPv4Address(const char *hostName);

#endif
