#ifndef TESTSERVER_H
#define TESTSERVER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>

#include "patience.h"

class TestServerWorker;

// A stand-in time-clock server on 127.0.0.1. It runs in a thread of its own,
// so it keeps answering while the client blocks in a connection or reading
// wait. It records every byte each connection sends, splits the stream into
// "|"-terminated messages, and answers them from a script.
class TestServer
{
public:
    // Port 0 picks a free port. Another address only inside a network
    // namespace the test made itself.
    explicit TestServer(quint16 port = 0, const QString &listenAddress = QString());
    ~TestServer();

    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    bool isListening() const;
    quint16 port() const;
    static QString address() { return QStringLiteral("127.0.0.1"); }

    // Script: whenever a message with `keyword` arrives, send `reply` back on
    // the same connection (one reply per keyword; a later call replaces it).
    void replyTo(const QString &keyword, const QByteArray &reply);
    // Close the connection whenever a message with `keyword` arrives.
    void closeOn(const QString &keyword);
    void clearScript();

    // Connections are numbered from 0 in the order accepted; -1 is the newest.
    void send(const QByteArray &bytes, int connection = -1);
    void sendAfter(int delayMs, const QByteArray &bytes, int connection = -1);
    // Returns once the bytes are written to the connection.
    void sendNow(const QByteArray &bytes, int connection = -1);
    void closeConnection(int connection = -1);
    // Closes from the server's own thread, also while the client is blocked.
    void closeAfter(int delayMs, int connection = -1);

    int connectionCount() const;
    bool isConnected(int connection = -1) const;
    // All bytes (of every connection, in arrival order when -1).
    QByteArray received(int connection = -1) const;
    // Complete messages without their "|", in arrival order.
    QList<QByteArray> messages(int connection = -1) const;
    QStringList keywords(int connection = -1) const;
    int countOf(const QString &keyword, int connection = -1) const;
    void clearReceived();

    // These keep the calling thread's event loop running while they wait.
    bool waitForConnections(int count, int timeoutMs = testsupport::kPatienceMs) const;
    bool waitForMessages(int count, int timeoutMs = testsupport::kPatienceMs) const;
    bool waitForMessage(const QString &keyword,
                        int timeoutMs = testsupport::kPatienceMs) const;
    bool waitForDisconnect(int connection = -1, int timeoutMs = testsupport::kPatienceMs) const;
    // Sends "GetHostname|" and waits for the client's "Hostname" answer: the
    // client has then read and handled everything sent before, and whatever
    // it wrote meanwhile has arrived. Needs an open connection. Bytes that
    // reach the client while a box of an earlier reply is open wait in its
    // buffer for the next bytes, so the question is asked again now and then.
    bool roundTrip(int connection = -1);
    // keywords() without the answers to roundTrip().
    QStringList requestKeywords(int connection = -1) const;

    static QString keywordOf(const QByteArray &message);
    // The fields after the keyword, as Latin-1 text.
    static QStringList fieldsOf(const QByteArray &message);

private:
    friend class TestServerWorker;

    struct Connection
    {
        QByteArray bytes;
        QByteArray pending;
        QList<QByteArray> messages;
        bool open = true;
    };
    struct Action
    {
        QByteArray reply;
        bool close = false;
    };

    int resolve(int connection) const; // call with the lock held
    void deliver(const QByteArray &bytes, int connection, Qt::ConnectionType type);

    mutable QMutex lock;
    QList<Connection> connections;
    QList<QPair<int, QByteArray>> allMessages;
    QByteArray allBytes;
    QHash<QString, Action> script;

    QThread thread;
    TestServerWorker *worker = nullptr;
    quint16 boundPort = 0;
};

#endif
