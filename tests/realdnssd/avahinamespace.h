#ifndef AVAHINAMESPACE_H
#define AVAHINAMESPACE_H

// A private network namespace with only loopback in it, a mount namespace
// whose /run (and, if asked, /etc/hosts) is private, and a system bus and
// avahi-daemon of its own in it: multicast DNS that never leaves the
// process's own namespaces. Shared by the real-daemon test and the
// discovery benchmark.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace avahins {

// The host name the daemon announces for itself (with ".local").
extern const char kDaemonHost[];

// Enters the namespaces; a non-empty hostsFile replaces /etc/hosts inside
// them. Must run before any thread exists: a mount namespace cannot be
// entered by a process whose threads share its file system attributes.
// Gives the reason when it cannot.
QString enterPrivateNetwork(const QByteArray &hostsFile = QByteArray());

QString findProgram(const QString &name);

// A second link for the daemon beside loopback: one end of a veth pair,
// with multicast and an address of its own, inside the namespace. Gives
// the reason when a step fails.
extern const char kSecondLink[];
QString addSecondLink();
QString setSecondLinkUp(bool up);
QString removeSecondLink();

// A daemon started by the caller and ended by its process id, also when the
// caller dies (the parent-death signal) or fails (the destructor).
class Daemon
{
public:
    ~Daemon();

    // Starts the program and waits until its output holds readyText;
    // an empty readyText waits only for the start.
    bool start(const QString &program, const QStringList &arguments,
               const QByteArray &readyText, QString *why, int readyTimeoutMs = 20000);
    // Starts it without waiting for anything.
    bool startDetached(const QString &program, const QStringList &arguments, QString *why);
    bool isRunning() const;
    // Whether its output so far holds the text; never waits.
    bool hasPrinted(const QByteArray &text);
    void stop();

private:
    QProcess process;
    QByteArray output;
};

// The system bus and the avahi-daemon of the namespace.
class Daemons
{
public:
    // Empty when all programs are there, else which packages are missing.
    static QString missingPrograms();

    bool start(QString *why);
    void stop();

    QString publishProgram() const { return publish; }
    // Whether the avahi-daemon's output so far holds the text; never waits.
    bool avahiHasPrinted(const QByteArray &text) { return avahi && avahi->hasPrinted(text); }

private:
    bool writeFile(const QString &name, const QByteArray &text);

    QTemporaryDir configDir;
    QString publish;
    std::unique_ptr<Daemon> bus;
    std::unique_ptr<Daemon> avahi;
};

} // namespace avahins

#endif
