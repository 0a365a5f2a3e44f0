// The "Hostname" answer to "GetHostname", on host names of our own: each row
// runs in a child process with a UTS namespace of its own (unshare -u),
// whose host name the child sets, so the machine's own name is never
// touched and a name with dots is always there to be cut.
#include <QCoreApplication>
#include <QHostInfo>
#include <QProcess>
#include <QTest>

#include <unistd.h>

#include "connectedwindow.h"
#include "patience.h"
#include "testmain.h"

using namespace testsupport;

namespace {

// Set in the child: the host name it gives its own namespace.
constexpr char kHostNameVariable[] = "QUORVEL_TEST_HOST_NAME";

} // namespace

class HostnameTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetSettings(); }
    void answerCarriesTheNameUpToItsFirstDot_data();
    void answerCarriesTheNameUpToItsFirstDot();
};

void HostnameTest::answerCarriesTheNameUpToItsFirstDot_data()
{
    QTest::addColumn<QByteArray>("hostName");
    QTest::addColumn<QString>("answer");

    QTest::newRow("three labels") << QByteArray("a.b.c") << "a";
    QTest::newRow("long labels") << QByteArray("clock-7.floor2.example.org") << "clock-7";
    QTest::newRow("no dot") << QByteArray("timeclock") << "timeclock";
    QTest::newRow("trailing dot") << QByteArray("desk.") << "desk";
}

void HostnameTest::answerCarriesTheNameUpToItsFirstDot()
{
    QFETCH(QByteArray, hostName);
    QFETCH(QString, answer);

    if (!qEnvironmentVariableIsSet(kHostNameVariable)) {
        // The parent: the same row again, in a namespace of its own.
        if (geteuid() != 0) {
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("a UTS namespace needs root, which CI has");
            QSKIP("a UTS namespace of its own needs root");
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kHostNameVariable), QString::fromLatin1(hostName));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const QString function = QString::fromLatin1(QTest::currentTestFunction());
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("-u"), QCoreApplication::applicationFilePath(),
                     function + ':' + tag});
        QVERIFY2(child.waitForStarted(kPatienceMs), qPrintable(child.errorString()));
        QVERIFY(child.waitForFinished(kPatienceMs));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        // The child ran the row and did not skip it.
        const QString passed = "PASS   : HostnameTest::" + function + '(' + tag + ')';
        QVERIFY2(output.contains(passed.toLatin1()), output.constData());
        return;
    }

    // The child, in its own UTS namespace.
    QCOMPARE(qgetenv(kHostNameVariable), hostName);
    QCOMPARE(sethostname(hostName.constData(), size_t(hostName.size())), 0);
    QCOMPARE(QHostInfo::localHostName(), QString::fromLatin1(hostName));

    ConnectedWindow c;
    c.server.send("GetHostname|");
    QVERIFY(c.server.waitForMessage("Hostname", kPatienceMs));
    QCOMPARE(c.server.messages().last(), "Hostname\n" + answer.toLatin1());
}

QUORVEL_TEST_MAIN(HostnameTest)
#include "tst_hostname.moc"
