#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "isolatedenvironment.h"
#include "patience.h"
#include "runtimeobjects.h"
#include "serverselector.h"
#include "testserver.h"
#include "timeentry.h"

using testsupport::kPatienceMs;

// Everything here runs in a network namespace of its own with only loopback
// in it, so no multicast DNS leaves the test, and in a mount namespace whose
// /run is private, so the daemons' sockets shadow nothing of the machine's.

namespace {

const QString kServiceName = QStringLiteral("Quorvel Test Desk");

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

const char kAvahiConfig[] =
    "[server]\n"
    "host-name=quorveltest\n"
    "domain-name=local\n"
    "use-ipv4=yes\n"
    "use-ipv6=no\n"
    "allow-interfaces=lo\n"
    "enable-dbus=yes\n"
    "[wide-area]\n"
    "enable-wide-area=no\n"
    "[publish]\n"
    "publish-hinfo=no\n"
    "publish-workstation=no\n";

QString lastError(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Must run before any thread exists: a mount namespace cannot be entered
// by a process whose threads share its file system attributes.
QString enterPrivateNetwork()
{
    if (geteuid() != 0)
        return QStringLiteral("needs root to make a private network namespace");
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return lastError("unshare(CLONE_NEWNET | CLONE_NEWNS)");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return lastError("making the mounts private");
    if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        return lastError("mounting a private /run");
    if (mkdir("/run/dbus", 0755) != 0 || mkdir("/run/avahi-daemon", 0755) != 0)
        return lastError("making the run folders");

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return lastError("socket");
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_MULTICAST;
    up = up && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    const QString why = up ? QString() : lastError("bringing loopback up");
    close(fd);
    return why;
}

QString findProgram(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
    return path;
}

// A daemon started by the test and ended by its process id.
class Daemon
{
public:
    ~Daemon() { stop(); }

    bool start(const QString &program, const QStringList &arguments,
               const QByteArray &readyText, QString *why)
    {
        process.setProgram(program);
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Should the test itself die, the daemon goes with it.
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start();
        if (!process.waitForStarted(kPatienceMs)) {
            *why = program + QStringLiteral(" did not start: ") + process.errorString();
            return false;
        }
        QDeadlineTimer deadline(kPatienceMs);
        while (!output.contains(readyText)) {
            if (process.state() != QProcess::Running || deadline.hasExpired()) {
                *why = program + QStringLiteral(" not ready: ") + QString::fromLocal8Bit(output);
                stop();
                return false;
            }
            process.waitForReadyRead(100);
            output += process.readAll();
        }
        return true;
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        const pid_t pid = pid_t(process.processId());
        if (pid > 0)
            ::kill(pid, SIGTERM);
        if (!process.waitForFinished(5000) && pid > 0) {
            ::kill(pid, SIGKILL);
            process.waitForFinished(kPatienceMs);
        }
    }

private:
    QProcess process;
    QByteArray output;
};

// Not run where it cannot be; but CI must run it.
#define CANNOT_RUN(why)                                                        \
    do {                                                                       \
        const QByteArray reason = QString(why).toLocal8Bit();                  \
        if (qEnvironmentVariableIsSet("CI"))                                   \
            QFAIL(reason.constData());                                         \
        QSKIP(reason.constData());                                             \
    } while (0)

} // namespace

class TestRealDnsSd : public QObject
{
    Q_OBJECT

public:
    explicit TestRealDnsSd(const QString &namespaceProblem) : namespaceProblem(namespaceProblem) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void announcedServerIsListedAndConnects();

private:
    bool writeFile(const QString &name, const QByteArray &text);

    QString namespaceProblem;
    QTemporaryDir configDir;
    QString publishProgram;
    std::unique_ptr<Daemon> bus;
    std::unique_ptr<Daemon> avahi;
};

bool TestRealDnsSd::writeFile(const QString &name, const QByteArray &text)
{
    QFile file(configDir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

void TestRealDnsSd::initTestCase()
{
    if (!namespaceProblem.isEmpty())
        CANNOT_RUN(namespaceProblem);

    const QString busProgram = findProgram(QStringLiteral("dbus-daemon"));
    const QString avahiProgram = findProgram(QStringLiteral("avahi-daemon"));
    publishProgram = findProgram(QStringLiteral("avahi-publish"));
    if (busProgram.isEmpty() || avahiProgram.isEmpty() || publishProgram.isEmpty())
        CANNOT_RUN(QStringLiteral("needs dbus-daemon, avahi-daemon and avahi-publish "
                                  "(packages dbus, avahi-daemon, avahi-utils)"));

    QFile nsswitch(QStringLiteral("/etc/nsswitch.conf"));
    if (!nsswitch.open(QIODevice::ReadOnly) || !nsswitch.readAll().contains("mdns4"))
        CANNOT_RUN(QStringLiteral("needs host look-up over multicast DNS "
                                  "(package libnss-mdns, mdns4_minimal in /etc/nsswitch.conf)"));

    QVERIFY(configDir.isValid());
    // A system bus of our own, open to everyone in this namespace.
    // A system bus of our own, open to everyone in this namespace, and an
    // avahi-daemon on loopback alone.
    QVERIFY(writeFile(QStringLiteral("bus.conf"), kBusConfig));
    QVERIFY(writeFile(QStringLiteral("avahi-daemon.conf"), kAvahiConfig));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket");

    QString why;
    bus = std::make_unique<Daemon>();
    QVERIFY2(bus->start(busProgram,
                        {QStringLiteral("--config-file=") + configDir.filePath("bus.conf"),
                         QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                         QStringLiteral("--print-address")},
                        "unix:", &why),
             qPrintable(why));
    avahi = std::make_unique<Daemon>();
    QVERIFY2(avahi->start(avahiProgram,
                          {QStringLiteral("--file=") + configDir.filePath("avahi-daemon.conf"),
                           QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"),
                           QStringLiteral("--no-rlimits"), QStringLiteral("--no-proc-title")},
                          "Server startup complete", &why),
             qPrintable(why));
}

void TestRealDnsSd::cleanupTestCase()
{
    avahi.reset();
    bus.reset();
}

void TestRealDnsSd::announcedServerIsListedAndConnects()
{
    TestServer server;
    QVERIFY(server.isListening());

    TimeEntry window(nullptr, nullptr);
    auto dialog = std::make_unique<serverSelector>(nullptr);
    connect(dialog.get(), &serverSelector::serverSelected, &window, &TimeEntry::connectToServer);
    QListWidget *list = dialog->findChild<QListWidget *>(QStringLiteral("lwServers"));
    QVERIFY(list);
    QCOMPARE(list->count(), 0);

    // Announced while the dialog browses, on the daemon's own host name,
    // which the multicast name service of the C library looks up.
    QString why;
    Daemon publisher;
    QVERIFY2(publisher.start(publishProgram,
                             {QStringLiteral("--service"), kServiceName, QStringLiteral("_Quorvel._tcp"),
                              QString::number(server.port())},
                             "Established under name", &why),
             qPrintable(why));

    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, kPatienceMs);
    QListWidgetItem *item = list->item(0);
    QCOMPARE(item->text(), kServiceName);
    QCOMPARE(item->data(Qt::UserRole).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(item->data(Qt::UserRole + 1).toInt(), int(server.port()));

    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), kPatienceMs));
    const QPoint pos = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, pos);

    QVERIFY(server.waitForMessage(QStringLiteral("GetLogin")));
    QCOMPARE(server.received(0), QByteArray("GetUserList|GetLogin|"));
    // Connected: the main window hid the dialog.
    QVERIFY(!dialog->isVisible());

    publisher.stop();
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 0, kPatienceMs);

    dialog.reset();
}

int main(int argc, char **argv)
{
    const QString namespaceProblem = enterPrivateNetwork();
    testsupport::IsolatedEnvironment environment;
    QApplication app(argc, argv);
    int result = 0;
    {
        TestRealDnsSd tc(namespaceProblem);
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&tc, argc, argv);
    }
    runtimeobjects::releaseAll();
    return result;
}

#include "tst_realdnssd.moc"
