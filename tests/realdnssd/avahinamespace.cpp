/*
 * Builds a test world that multicast DNS cannot leave: enterPrivateNetwork moves the process into
 * new network and mount namespaces with a private /run (and optionally /etc/hosts) and loopback
 * up. Daemons::start then writes the bus and avahi configurations into a temporary folder, points
 * the system bus address at the private socket, and starts dbus-daemon and then avahi-daemon. Each
 * one runs through a Daemon, which owns a QProcess and gathers its merged output into a buffer
 * that both start and hasPrinted search. The runIp helpers add a veth link beside loopback, switch
 * it and delete it.
 */
#include "avahinamespace.h"

#include "ownnetwork.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avahins {

// Must agree with host-name and domain-name in kAvahiConfig.
const char kDaemonHost[] = "quorveltest.local";
const char kSecondLink[] = "qv0";

namespace {

// Listens on the socket path under the private /run that Daemons::start exports, and lets every
// user own and send anything.
const char kBusConfig[] =
    "<!DOCTYPE busconfig PUBLIC\n"
    " \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>system</type>\n"
    "  <listen>unix:path=/run/dbus/system_bus_socket</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow user=\"*\"/>\n"
    "    <allow own=\"*\"/>\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// allow-interfaces keeps the daemon to loopback and kSecondLink; IPv6 is off.
const char kAvahiConfig[] =
    "[server]\n"
    "host-name=quorveltest\n"
    "domain-name=local\n"
    "use-ipv4=yes\n"
    "use-ipv6=no\n"
    "allow-interfaces=lo,qv0\n"
    "enable-dbus=yes\n"
    "[wide-area]\n"
    "enable-wide-area=no\n"
    "[publish]\n"
    "publish-hinfo=no\n"
    "publish-workstation=no\n";

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change errno.
QString lastError(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ")
        + QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write or -1 counts as failure; close still runs so the descriptor is released either
    // way.
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    return ::close(fd) == 0 && ok;
}

} // namespace

QString enterPrivateNetwork(const QByteArray &hostsFile)
{
    // unshare and the mounts below need root, so a non-root run stops here with a reason instead
    // of an errno text.
    if (geteuid() != 0)
        return QStringLiteral("needs root to make a private network namespace");
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return lastError("unshare(CLONE_NEWNET | CLONE_NEWNS)");
    // Without making every mount private first, the tmpfs on /run and the bind over /etc/hosts
    // could propagate back into the parent mount namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return lastError("making the mounts private");
    // The fresh tmpfs hides the machine's /run, so the bus socket and avahi folders below are
    // created empty and belong to this namespace alone.
    if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        return lastError("mounting a private /run");
    if (mkdir("/run/dbus", 0755) != 0 || mkdir("/run/avahi-daemon", 0755) != 0)
        return lastError("making the run folders");
    if (!hostsFile.isEmpty()) {
        // The look-ups of this process alone see it.
        if (!writeAll("/run/quorvel-hosts", hostsFile))
            return lastError("writing the hosts file");
        // The hosts file lives on the private /run tmpfs, so it disappears with the namespace.
        if (mount("/run/quorvel-hosts", "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            return lastError("mounting the hosts file");
    }

    return testsupport::bringLoopbackUp();
}

namespace {

QString runIp(const QStringList &arguments)
{
    QProcess ip;
    // Merged channels put the tool's error text into the returned reason.
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(findProgram(QStringLiteral("ip")), arguments);
    // A timeout, crash or non-zero exit gives the command line, its output and QProcess's error
    // string; success gives an empty string.
    if (!ip.waitForFinished(30000) || ip.exitStatus() != QProcess::NormalExit
        || ip.exitCode() != 0)
        return QStringLiteral("ip ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(ip.readAll()) + ip.errorString();
    return QString();
}

} // namespace

QString addSecondLink()
{
    // Runs in order and stops at the first failure, since later steps need the pair created by the
    // first; the peer end qv1 is brought up as well.
    for (const QStringList &step :
         {QStringList{"link", "add", kSecondLink, "type", "veth", "peer", "name", "qv1"},
          QStringList{"addr", "add", "10.77.0.1/24", "dev", kSecondLink},
          QStringList{"link", "set", kSecondLink, "multicast", "on", "up"},
          QStringList{"link", "set", "qv1", "up"}}) {
        const QString why = runIp(step);
        if (!why.isEmpty())
            return why;
    }
    return QString();
}

QString setSecondLinkUp(bool up)
{
    return runIp({"link", "set", kSecondLink, up ? "up" : "down"});
}

QString removeSecondLink()
{
    // Deleting one end of a veth pair also removes its peer.
    return runIp({"link", "del", kSecondLink});
}

QString findProgram(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    // Falls back to the sbin folders, which a PATH may lack.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
    return path;
}

Daemon::~Daemon()
{
    stop();
}

bool Daemon::startDetached(const QString &program, const QStringList &arguments, QString *why)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Should the caller itself die, the daemon goes with it.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start();
    // Only confirms that the program was executed; start adds the wait for readiness.
    if (!process.waitForStarted(30000)) {
        *why = program + QStringLiteral(" did not start: ") + process.errorString();
        return false;
    }
    return true;
}

bool Daemon::start(const QString &program, const QStringList &arguments,
                   const QByteArray &readyText, QString *why, int readyTimeoutMs)
{
    if (!startDetached(program, arguments, why))
        return false;
    QDeadlineTimer deadline(readyTimeoutMs);
    // An empty readyText is contained in any buffer, so the loop is skipped at once.
    while (!output.contains(readyText)) {
        // On exit or timeout, reports the output gathered so far and stops the process.
        if (process.state() != QProcess::Running || deadline.hasExpired()) {
            *why = program + QStringLiteral(" not ready: ") + QString::fromLocal8Bit(output);
            stop();
            return false;
        }
        // Waits in 100 ms slices so state and deadline are rechecked even when nothing is printed.
        process.waitForReadyRead(100);
        output += process.readAll();
    }
    return true;
}

bool Daemon::hasPrinted(const QByteArray &text)
{
    // Takes only what has arrived so far; it never blocks.
    output += process.readAll();
    return output.contains(text);
}

bool Daemon::isRunning() const
{
    return process.state() == QProcess::Running;
}

void Daemon::stop()
{
    // Also covers a Daemon that was never started, which the destructor reaches.
    if (process.state() == QProcess::NotRunning)
        return;
    const pid_t pid = pid_t(process.processId());
    if (pid > 0)
        ::kill(pid, SIGTERM);
    // SIGTERM first; after 5 s without exit, SIGKILL and one more 5 s wait.
    if (!process.waitForFinished(5000) && pid > 0) {
        ::kill(pid, SIGKILL);
        process.waitForFinished(5000);
    }
}

QString Daemons::missingPrograms()
{
    if (findProgram(QStringLiteral("dbus-daemon")).isEmpty()
        || findProgram(QStringLiteral("avahi-daemon")).isEmpty()
        || findProgram(QStringLiteral("avahi-publish")).isEmpty()
        || findProgram(QStringLiteral("ip")).isEmpty())
        return QStringLiteral("needs dbus-daemon, avahi-daemon, avahi-publish and ip "
                              "(packages dbus, avahi-daemon, avahi-utils, iproute2)");
    QFile nsswitch(QStringLiteral("/etc/nsswitch.conf"));
    // The substring also matches mdns4_minimal.
    if (!nsswitch.open(QIODevice::ReadOnly) || !nsswitch.readAll().contains("mdns4"))
        return QStringLiteral("needs host look-up over multicast DNS "
                              "(package libnss-mdns, mdns4_minimal in /etc/nsswitch.conf)");
    return QString();
}

bool Daemons::writeFile(const QString &name, const QByteArray &text)
{
    QFile file(configDir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool Daemons::start(QString *why)
{
    publish = findProgram(QStringLiteral("avahi-publish"));
    // A system bus of our own, open to everyone in this namespace, and an
    // avahi-daemon on loopback alone.
    if (!configDir.isValid() || !writeFile(QStringLiteral("bus.conf"), kBusConfig)
        || !writeFile(QStringLiteral("avahi-daemon.conf"), kAvahiConfig)) {
        *why = QStringLiteral("cannot write the daemons' configuration");
        return false;
    }
    // Set before the daemons start so they and the in-process client library reach the private
    // bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket");

    bus = std::make_unique<Daemon>();
    // --print-address makes dbus-daemon print an address beginning with "unix:", taken as its
    // ready sign.
    if (!bus->start(findProgram(QStringLiteral("dbus-daemon")),
                    {QStringLiteral("--config-file=") + configDir.filePath("bus.conf"),
                     QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--print-address")},
                    "unix:", why))
        return false;
    // avahi-daemon starts only after the bus is up, since its configuration enables D-Bus.
    avahi = std::make_unique<Daemon>();
    return avahi->start(findProgram(QStringLiteral("avahi-daemon")),
                        {QStringLiteral("--file=") + configDir.filePath("avahi-daemon.conf"),
                         QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"),
                         QStringLiteral("--no-rlimits"), QStringLiteral("--no-proc-title")},
                        "Server startup complete", why);
}

void Daemons::stop()
{
    // avahi stops first, while the bus it uses still runs.
    avahi.reset();
    bus.reset();
}

} // namespace avahins
