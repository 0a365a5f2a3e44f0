#include "hostlookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

QString lookupIPv4Address(const char *hostName)
{
    if (!hostName)
        return QString();

    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // One entry per address rather than one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    // No AI_ADDRCONFIG: on a machine with only loopback up it would turn
    // every IPv4 name away, 127.0.0.1 included.

    addrinfo *result = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &result) != 0 || !result)
        return QString();

    QString address;
    char text[INET_ADDRSTRLEN];
    const auto *sin = reinterpret_cast<const sockaddr_in *>(result->ai_addr);
    if (result->ai_family == AF_INET
        && inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
        address = QString::fromLatin1(text);
    freeaddrinfo(result);
    return address;
}
