#ifndef HOSTLOOKUP_H
#define HOSTLOOKUP_H

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>

namespace hostlookup {

// Dotted-quad text of the first IPv4 address of the host, or a null string
// when it has none or cannot be looked up. Blocks until the C library's
// look-up ends; a null name gives a null string at once.
QString lookupIPv4Address(const char *hostName);

} // namespace hostlookup

// Host look-ups off the GUI thread: each runs on a small pool of its own,
// a name already being looked up is not looked up a second time, and the
// answer comes back to this object's thread as a queued signal.
class HostLookup : public QObject
{
    Q_OBJECT

public:
    using Function = std::function<QString(const QByteArray &hostName)>;

    // At most this many look-ups run at once; the others wait their turn.
    static constexpr int kMaxThreads = 4;

    explicit HostLookup(Function lookUp = defaultLookUp(), QObject *parent = nullptr);
    // Waits for the look-ups that are running; those still waiting are dropped.
    ~HostLookup() override;

    // The one the application's dialogs share. Never destroyed, so the end
    // of the run does not wait for a look-up that hangs.
    static HostLookup &shared();
    static Function defaultLookUp();

    // Look-ups asked for from now on use this function.
    void setLookUp(Function lookUp);

    // finished() follows, once for each name however often it was asked for
    // while under way.
    void lookup(const QByteArray &hostName);

    bool isUnderWay(const QByteArray &hostName) const;
    int underWay() const;

signals:
    void finished(const QByteArray &hostName, const QString &address);

private:
    void done(const QByteArray &hostName, const QString &address);

    Function function;
    QSet<QByteArray> names;
    QThreadPool pool;
};

#endif
