#include <QtTest>

#include "hostlookup.h"
#include "testmain.h"

// Only names that resolve or fail on this machine alone: no query may leave it.
class TestHostLookup : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void nullName();
    void severalTogether();
    void noHosts();
};

void TestHostLookup::lookup_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("address");

    QTest::newRow("hosts file name") << QByteArray("localhost") << QStringLiteral("127.0.0.1");
    QTest::newRow("dotted quad") << QByteArray("127.0.0.2") << QStringLiteral("127.0.0.2");
    QTest::newRow("short numeric form") << QByteArray("127.1") << QStringLiteral("127.0.0.1");
    // Failures, each decided before any name server is asked.
    QTest::newRow("IPv6 literal has no IPv4 address") << QByteArray("::1") << QString();
    QTest::newRow("empty name") << QByteArray("") << QString();
    QTest::newRow("label too long for DNS")
        << QByteArray(70, 'a') + ".example" << QString();
}

void TestHostLookup::lookup()
{
    QFETCH(QByteArray, host);
    QFETCH(QString, address);

    const QString result = lookupIPv4Address(host.constData());
    QCOMPARE(result, address);
    QCOMPARE(result.isNull(), address.isNull());
}

void TestHostLookup::nullName()
{
    QVERIFY(lookupIPv4Address(nullptr).isNull());
}

void TestHostLookup::severalTogether()
{
    // Answers come back in the order asked, each failure in its own place.
    const QList<QByteArray> hosts{"localhost", QByteArray(70, 'a') + ".example", "127.0.0.2",
                                  "", "::1", "127.0.0.3"};
    const QStringList addresses =
        lookupIPv4Addresses(hosts, discoverybounds::kHostLookupWaitMs);
    QCOMPARE(addresses, (QStringList{"127.0.0.1", QString(), "127.0.0.2", QString(), QString(),
                                     "127.0.0.3"}));
    QVERIFY(addresses.at(1).isNull());
}

void TestHostLookup::noHosts()
{
    QCOMPARE(lookupIPv4Addresses({}, discoverybounds::kHostLookupWaitMs), QStringList());
}

QUORVEL_TEST_MAIN(TestHostLookup)
#include "tst_hostlookup.moc"
