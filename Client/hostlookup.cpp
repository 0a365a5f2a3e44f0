#include "hostlookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The look-ups of one call. Shared with the threads that run them, so a
// look-up given up on can still finish and write its answer somewhere.
struct Batch
{
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<QByteArray> names;
    std::vector<QString> addresses;
    size_t left = 0;
};

QString blockingLookup(const QByteArray &name)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // One entry per address rather than one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    // No AI_ADDRCONFIG: on a machine with only loopback up it would turn
    // every IPv4 name away, 127.0.0.1 included.

    addrinfo *result = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &result) != 0 || !result)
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

} // namespace

// Each look-up runs on a thread of its own that is left to end by itself.
// The C library's own asynchronous look-up (getaddrinfo_a) was tried: its
// gai_suspend can return while a look-up that has just ended still holds a
// reference to the caller's stack, and a late notification then corrupts it.
QStringList lookupIPv4Addresses(const QList<QByteArray> &hostNames, int timeoutMs)
{
    auto batch = std::make_shared<Batch>();
    batch->names.assign(hostNames.cbegin(), hostNames.cend());
    batch->addresses.resize(batch->names.size());
    batch->left = batch->names.size();

    for (size_t i = 0; i < batch->names.size(); ++i) {
        try {
            std::thread([batch, i] {
                const QString address = blockingLookup(batch->names[i]);
                std::lock_guard<std::mutex> lock(batch->mutex);
                batch->addresses[i] = address;
                --batch->left;
                batch->finished.notify_all();
            }).detach();
        } catch (const std::system_error &) {
            // No thread to be had: this host stays without an address.
            std::lock_guard<std::mutex> lock(batch->mutex);
            --batch->left;
        }
    }

    QStringList addresses;
    std::unique_lock<std::mutex> lock(batch->mutex);
    batch->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&batch] { return batch->left == 0; });
    for (const QString &address : batch->addresses)
        addresses.append(address);
    return addresses;
}

QString lookupIPv4Address(const char *hostName, int timeoutMs)
{
    if (!hostName)
        return QString();
    return lookupIPv4Addresses({QByteArray(hostName)}, timeoutMs).value(0);
}
