/*
 * Looks up IPv4 addresses with getaddrinfo on a thread pool owned by the HostLookup object.
 * lookup() adds the name to a set and runs the current function on a pool thread. The answer comes
 * back as a queued call to done(), which removes the name and emits finished(). A name still in
 * the set is not started a second time. The destructor drops waiting tasks and waits for running
 * ones, since each of them posts back to this object.
 */
#include "hostlookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace hostlookup {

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
    // A non-zero return or an empty result list gives a null string.
    if (getaddrinfo(hostName, nullptr, &hints, &result) != 0 || !result)
        return QString();

    QString address;
    char text[INET_ADDRSTRLEN];
    const auto *sin = reinterpret_cast<const sockaddr_in *>(result->ai_addr);
    // Only the first entry is read; a non-IPv4 entry or a failed conversion leaves the address
    // null.
    if (result->ai_family == AF_INET && inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
        address = QString::fromLatin1(text);
    freeaddrinfo(result);
    return address;
}

} // namespace hostlookup

HostLookup::HostLookup(Function lookUp, QObject *parent)
    : QObject(parent), function(std::move(lookUp))
{
    pool.setMaxThreadCount(kMaxThreads);
}

HostLookup::~HostLookup()
{
    // The running look-ups post to this object: they end before it goes.
    pool.clear();
    pool.waitForDone();
}

HostLookup &HostLookup::shared()
{
    static HostLookup *lookups = new HostLookup;
    return *lookups;
}

HostLookup::Function HostLookup::defaultLookUp()
{
    return [](const QByteArray &hostName) {
        return hostlookup::lookupIPv4Address(hostName.constData());
    };
}

void HostLookup::setLookUp(Function lookUp)
{
    function = std::move(lookUp);
}

void HostLookup::lookup(const QByteArray &hostName)
{
    if (names.contains(hostName))
        return;
    names.insert(hostName);
    // The function is captured by value, so a later setLookUp() does not change a look-up already
    // queued.
    pool.start([this, hostName, lookUp = function] {
        const QString address = lookUp(hostName);
        QMetaObject::invokeMethod(
            this, [this, hostName, address] { done(hostName, address); }, Qt::QueuedConnection);
    });
}

bool HostLookup::isUnderWay(const QByteArray &hostName) const
{
    return names.contains(hostName);
}

int HostLookup::underWay() const
{
    return int(names.size());
}

void HostLookup::done(const QByteArray &hostName, const QString &address)
{
    names.remove(hostName);
    emit finished(hostName, address);
}
