/*
 * Runs a scripted TCP test server on a thread of its own. A TestServerWorker in that thread owns
 * the QTcpServer and every socket, and TestServer methods called from the test thread reach it
 * only through queued or blocking-queued invocations. Incoming bytes are split into messages at
 * '|' and recorded per connection and overall, under a mutex both threads share. Each message's
 * keyword is looked up in the script to send a reply or close the connection. Connections are
 * numbered in accept order and never renumbered, and waits poll the recorded state with
 * QTest::qWaitFor.
 */
#include "testserver.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

// Lives in the server's thread; every socket is touched only there.
class TestServerWorker : public QObject
{
public:
    explicit TestServerWorker(TestServer *owner) : owner(owner) {}

    quint16 listen(quint16 port, const QString &address)
    {
        // Runs in the worker's thread through the constructor's blocking call, so the server and
        // its sockets belong to that thread.
        server = new QTcpServer(this);
        const QHostAddress at = address.isEmpty() ? QHostAddress(QHostAddress::LocalHost)
                                                  : QHostAddress(address);
        // 0 means failure, which isListening checks. Asking for port 0 lets the system pick a free
        // port, and serverPort reports the one it chose.
        if (!server->listen(at, port))
            return 0;
        QObject::connect(server, &QTcpServer::newConnection, this, [this] { accept(); });
        return server->serverPort();
    }

    void shutdown()
    {
        // Entries are kept after a disconnect, so this walks every accepted socket. abort drops
        // each connection without flushing before the socket is deleted.
        for (QTcpSocket *socket : std::as_const(sockets)) {
            if (socket) {
                socket->abort();
                delete socket;
            }
        }
        sockets.clear();
        delete server;
        server = nullptr;
    }

    void send(int index, const QByteArray &bytes)
    {
        if (QTcpSocket *socket = socketAt(index)) {
            socket->write(bytes);
            // flush hands the bytes to the kernel now rather than on a later event-loop pass.
            socket->flush();
        }
    }

    void close(int index)
    {
        if (QTcpSocket *socket = socketAt(index)) {
            socket->flush();
            // Pending data is flushed first, and disconnectFromHost closes once its buffer is
            // empty.
            socket->disconnectFromHost();
        }
    }

private:
    QTcpSocket *socketAt(int index) const
    {
        return index >= 0 && index < sockets.size() ? sockets.at(index) : nullptr;
    }

    void accept()
    {
        // Takes every pending connection in one call, since a single newConnection signal can
        // cover several.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            int index;
            {
                // A Connection slot is appended under the lock at the same position the socket
                // takes in sockets. That index is what the lambdas below capture.
                QMutexLocker locker(&owner->lock);
                index = int(owner->connections.size());
                owner->connections.append(TestServer::Connection());
            }
            sockets.append(socket);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, index] { read(index); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, index] {
                QMutexLocker locker(&owner->lock);
                owner->connections[index].open = false;
            });
            // Reads at once, so data that arrived before the readyRead connection was made is not
            // left waiting.
            read(index);
        }
    }

    void read(int index)
    {
        QTcpSocket *socket = socketAt(index);
        if (!socket)
            return;
        const QByteArray bytes = socket->readAll();
        if (bytes.isEmpty())
            return;

        QList<TestServer::Action> actions;
        {
            QMutexLocker locker(&owner->lock);
            TestServer::Connection &connection = owner->connections[index];
            connection.bytes += bytes;
            owner->allBytes += bytes;
            connection.pending += bytes;
            qsizetype end;
            // Example: pending "A|B\nx|C" yields messages "A" and "B\nx", and keeps "C" until its
            // '|' arrives.
            while ((end = connection.pending.indexOf('|')) >= 0) {
                const QByteArray message = connection.pending.left(end);
                connection.pending.remove(0, end + 1);
                connection.messages.append(message);
                owner->allMessages.append({index, message});
                const auto found = owner->script.constFind(TestServer::keywordOf(message));
                if (found != owner->script.constEnd())
                    actions.append(found.value());
            }
        }
        for (const TestServer::Action &action : actions) {
            // Actions run only after the lock is released. A close ends this read, so replies
            // scripted for later messages in the same chunk are not sent.
            if (action.close) {
                close(index);
                return;
            }
            send(index, action.reply);
        }
    }

    TestServer *owner;
    QTcpServer *server = nullptr;
    QList<QTcpSocket *> sockets;
};

TestServer::TestServer(quint16 port, const QString &listenAddress)
{
    // The blocking call makes boundPort set before the constructor returns.
    worker = new TestServerWorker(this);
    worker->moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        worker, [this, port, listenAddress] { boundPort = worker->listen(port, listenAddress); }, Qt::BlockingQueuedConnection);
}

TestServer::~TestServer()
{
    // Shutdown and deletion run in the worker's thread, where the sockets live. The thread is
    // stopped only after that.
    QMetaObject::invokeMethod(
        worker, [this] {
            worker->shutdown();
            delete worker;
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

bool TestServer::isListening() const
{
    return boundPort != 0;
}

quint16 TestServer::port() const
{
    return boundPort;
}

void TestServer::replyTo(const QString &keyword, const QByteArray &reply)
{
    QMutexLocker locker(&lock);
    script.insert(keyword, Action{reply, false});
}

void TestServer::closeOn(const QString &keyword)
{
    QMutexLocker locker(&lock);
    script.insert(keyword, Action{QByteArray(), true});
}

void TestServer::clearScript()
{
    QMutexLocker locker(&lock);
    script.clear();
}

int TestServer::resolve(int connection) const
{
    // A negative value means the newest connection. With none yet it resolves to -1, which
    // socketAt and isConnected treat as no connection.
    return connection < 0 ? int(connections.size()) - 1 : connection;
}

void TestServer::send(const QByteArray &bytes, int connection)
{
    // Returns at once; the worker writes the bytes when its thread runs the call.
    deliver(bytes, connection, Qt::QueuedConnection);
}

void TestServer::sendNow(const QByteArray &bytes, int connection)
{
    // Blocks until the worker has written and flushed the bytes.
    deliver(bytes, connection, Qt::BlockingQueuedConnection);
}

void TestServer::deliver(const QByteArray &bytes, int connection, Qt::ConnectionType type)
{
    int index;
    {
        QMutexLocker locker(&lock);
        // The target is resolved now, so a connection accepted before the worker runs the call
        // does not change it.
        index = resolve(connection);
    }
    QMetaObject::invokeMethod(worker, [this, index, bytes] { worker->send(index, bytes); }, type);
}

void TestServer::sendAfter(int delayMs, const QByteArray &bytes, int connection)
{
    int index;
    {
        QMutexLocker locker(&lock);
        index = resolve(connection);
    }
    QMetaObject::invokeMethod(
        worker,
        [this, index, bytes, delayMs] {
            // The timer starts in the worker's thread, so it fires there, and the delay counts
            // from when the worker handles the call.
            QTimer::singleShot(delayMs, worker, [this, index, bytes] { worker->send(index, bytes); });
        },
        Qt::QueuedConnection);
}

void TestServer::closeConnection(int connection)
{
    int index;
    {
        QMutexLocker locker(&lock);
        index = resolve(connection);
    }
    QMetaObject::invokeMethod(worker, [this, index] { worker->close(index); },
                              Qt::QueuedConnection);
}

void TestServer::closeAfter(int delayMs, int connection)
{
    int index;
    {
        QMutexLocker locker(&lock);
        index = resolve(connection);
    }
    QMetaObject::invokeMethod(
        worker,
        [this, index, delayMs] {
            QTimer::singleShot(delayMs, worker, [this, index] { worker->close(index); });
        },
        Qt::QueuedConnection);
}

int TestServer::connectionCount() const
{
    QMutexLocker locker(&lock);
    return int(connections.size());
}

bool TestServer::isConnected(int connection) const
{
    QMutexLocker locker(&lock);
    const int index = resolve(connection);
    // Stays true until the worker thread has handled the socket's disconnected signal.
    return index >= 0 && index < connections.size() && connections.at(index).open;
}

QByteArray TestServer::received(int connection) const
{
    QMutexLocker locker(&lock);
    // -1 gives the bytes of all connections together. Any other negative gives an empty array
    // rather than the newest connection.
    if (connection < 0 && connection != -1)
        return QByteArray();
    if (connection == -1)
        return allBytes;
    return connection < connections.size() ? connections.at(connection).bytes : QByteArray();
}

QList<QByteArray> TestServer::messages(int connection) const
{
    QMutexLocker locker(&lock);
    QList<QByteArray> result;
    for (const auto &entry : allMessages) {
        // -1 selects every connection. Other negatives match nothing, since stored indexes are
        // never negative.
        if (connection == -1 || entry.first == connection)
            result.append(entry.second);
    }
    return result;
}

QStringList TestServer::keywords(int connection) const
{
    QStringList result;
    for (const QByteArray &message : messages(connection))
        result.append(keywordOf(message));
    return result;
}

int TestServer::countOf(const QString &keyword, int connection) const
{
    return int(keywords(connection).count(keyword));
}

void TestServer::clearReceived()
{
    QMutexLocker locker(&lock);
    allMessages.clear();
    allBytes.clear();
    // Connections, their open state and their partial pending message are kept. Indexes therefore
    // stay valid, and a message split across the clear is still completed.
    for (Connection &connection : connections) {
        connection.bytes.clear();
        connection.messages.clear();
    }
}

bool TestServer::waitForConnections(int count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return connectionCount() >= count; }, timeoutMs);
}

bool TestServer::waitForMessages(int count, int timeoutMs) const
{
    // Uses >=, so messages already received before the call count toward the total.
    return QTest::qWaitFor([&] { return messages().size() >= count; }, timeoutMs);
}

bool TestServer::waitForMessage(const QString &keyword, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return keywords().contains(keyword); }, timeoutMs);
}

bool TestServer::roundTrip(int connection)
{
    // Sends GetHostname and waits for a new Hostname message, sending again every 2 s until
    // kPatienceMs has passed.
    constexpr int kAskAgainMs = 2000;
    const int before = countOf(QStringLiteral("Hostname"), connection);
    QDeadlineTimer patience(testsupport::kPatienceMs);
    do {
        send(QByteArrayLiteral("GetHostname|"), connection);
        if (QTest::qWaitFor(
                [&] { return countOf(QStringLiteral("Hostname"), connection) > before; },
                kAskAgainMs))
            return true;
    } while (!patience.hasExpired());
    return false;
}

QStringList TestServer::requestKeywords(int connection) const
{
    QStringList asked = keywords(connection);
    // Removes the Hostname messages, so answers provoked by roundTrip do not show among the
    // keywords.
    asked.removeAll(QStringLiteral("Hostname"));
    return asked;
}

bool TestServer::waitForDisconnect(int connection, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return !isConnected(connection); }, timeoutMs);
}

QString TestServer::keywordOf(const QByteArray &message)
{
    // Example: "NewPunch\nann\nin" gives "NewPunch". A message without a newline is its own
    // keyword.
    return QString::fromLatin1(message.left(message.indexOf('\n') < 0 ? message.size()
                                                                     : message.indexOf('\n')));
}

QStringList TestServer::fieldsOf(const QByteArray &message)
{
    QStringList pieces = QString::fromLatin1(message).split(QLatin1Char('\n'));
    // Drops the keyword. An empty message splits into one empty piece, so it yields an empty list.
    pieces.removeFirst();
    return pieces;
}
