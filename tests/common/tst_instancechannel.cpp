// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/instancechannel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Runs InstanceChannel::request on another thread, as a second copy would,
// while this thread's event loop serves the channel.
struct Asker
{
    bool ok = false;
    // Neither of the expected answers 0 and 2, so an answer that was never written is noticed.
    quint32 answer = 0xffffffff;
    qint64 elapsedMs = 0;
    // Set last by the worker and polled by the test thread; the plain fields above may be read
    // once finish() has returned.
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> thread;

    void start(quint32 handle, quint32 message, int timeoutMs = InstanceChannel::DefaultTimeoutMs)
    {
        // The lambda writes through this, so the Asker must stay alive until finish() has joined
        // the thread.
        thread.reset(QThread::create([this, handle, message, timeoutMs] {
            QElapsedTimer timer;
            timer.start();
            ok = InstanceChannel::request(handle, message, &answer, timeoutMs);
            elapsedMs = timer.elapsed();
            done = true;
        }));
        thread->start();
    }
    bool finish()
    {
        // qWaitFor() keeps the event loop running, which the channel in this thread needs to
        // answer; a bare wait() would leave the request without a reply.
        const bool finished = QTest::qWaitFor([this] { return done.load(); }, 20000);
        // Has no limit of its own and relies on request() ending by its timeout.
        thread->wait();
        return finished;
    }
};

class TstInstanceChannel : public QObject
{
    Q_OBJECT

private slots:
    void activationIsAnsweredWithTwo();
    void otherRequestsAreAnsweredZero_data();
    void otherRequestsAreAnsweredZero();
    void nobodyListening();
    void silentListenerTimesOut();
    void silentPeerDoesNotBlockOthers();
    void staleSocketFileIsReplaced();
    void socketIsPrivate();
    void listenMovesToNewHandle();
};

void TstInstanceChannel::activationIsAnsweredWithTwo()
{
    InstanceChannel channel(0x3a0000b);
    QVERIFY(channel.isListening());
    QCOMPARE(channel.handle(), 0x3a0000bu);
    // The answer leaves only after the window has been raised.
    bool raised = false;
    connect(&channel, &InstanceChannel::activationRequested, this, [&raised] { raised = true; });
    QSignalSpy spy(&channel, &InstanceChannel::activationRequested);
    // Repeating shows that the channel goes on serving after an answer, and the spy count of 1, 2,
    // 3 that each request emits one signal.
    for (int i = 0; i < 3; ++i) {
        Asker asker;
        asker.start(0x3a0000b, InstanceChannel::ActivateRequest);
        QVERIFY(asker.finish());
        QVERIFY(asker.ok);
        QCOMPARE(asker.answer, 2u);
        QVERIFY(raised);
        QCOMPARE(spy.count(), i + 1);
    }
}

void TstInstanceChannel::otherRequestsAreAnsweredZero_data()
{
    QTest::addColumn<quint32>("message");
    QTest::newRow("zero") << 0u;
    QTest::newRow("neighbour") << 10135u;
    // 10134 is 0x00002796, so a channel reading the bytes in the wrong order would take this value
    // for an activation.
    QTest::newRow("byte-swapped 10134") << 0x96270000u;
}

void TstInstanceChannel::otherRequestsAreAnsweredZero()
{
    QFETCH(quint32, message);
    InstanceChannel channel(77);
    QSignalSpy spy(&channel, &InstanceChannel::activationRequested);
    Asker asker;
    asker.start(77, message);
    QVERIFY(asker.finish());
    QVERIFY(asker.ok);
    // The request succeeds with the answer 0, which differs from a timeout, where ok would be
    // false.
    QCOMPARE(asker.answer, 0u);
    QCOMPARE(spy.count(), 0);
}

void TstInstanceChannel::nobodyListening()
{
    // A marker: a failed request must leave the caller's variable as it was.
    quint32 answer = 5;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!InstanceChannel::request(0x1234, InstanceChannel::ActivateRequest, &answer));
    QVERIFY(!InstanceChannel::request(0, InstanceChannel::ActivateRequest, &answer));
    QVERIFY(timer.elapsed() < 2000); // refused at once, no waiting
    QCOMPARE(answer, 5u);

    // Handle 0 is refused on both sides, for asking above and for listening here.
    InstanceChannel zero(0);
    QVERIFY(!zero.isListening());
}

void TstInstanceChannel::silentListenerTimesOut()
{
    // A hung copy: accepts, never answers.
    QLocalServer server;
    // listen() fails when the socket file already exists, as after an aborted run.
    QLocalServer::removeServer(InstanceChannel::socketPath(99));
    QVERIFY(server.listen(InstanceChannel::socketPath(99)));
    Asker asker;
    asker.start(99, InstanceChannel::ActivateRequest, 500);
    QVERIFY(asker.finish());
    QVERIFY(!asker.ok);
    // The lower bound shows that the request really waited for its 500 ms, with some slack for
    // timing; the upper one that it gave up on that timeout.
    QVERIFY(asker.elapsedMs >= 400);
    QVERIFY(asker.elapsedMs < 5000);
}

void TstInstanceChannel::silentPeerDoesNotBlockOthers()
{
    InstanceChannel channel(42);
    QLocalSocket silent;
    // Both idle peers stay connected while the third one asks, so a channel that waited for one
    // client at a time would not reach it.
    silent.connectToServer(InstanceChannel::socketPath(42));
    QVERIFY(silent.waitForConnected(2000));
    QLocalSocket partial;
    partial.connectToServer(InstanceChannel::socketPath(42));
    QVERIFY(partial.waitForConnected(2000));
    partial.write("\x96\x27", 2); // half a request
    partial.flush();
    Asker asker;
    asker.start(42, InstanceChannel::ActivateRequest);
    QVERIFY(asker.finish());
    QVERIFY(asker.ok);
    QCOMPARE(asker.answer, 2u);
}

void TstInstanceChannel::staleSocketFileIsReplaced()
{
    // A copy that crashed leaves its bound socket file behind.
    const QByteArray path = QFile::encodeName(InstanceChannel::socketPath(0xdead));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path));
    // bind() creates the file and close() does not remove it, which leaves the same state as a
    // crash.
    QCOMPARE(::bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(QFile::decodeName(path)));

    // Binding to an existing path normally fails, so the channel has to clear the old file first.
    InstanceChannel channel(0xdead);
    QVERIFY(channel.isListening());
    Asker asker;
    asker.start(0xdead, InstanceChannel::ActivateRequest);
    QVERIFY(asker.finish());
    QVERIFY(asker.ok);
    QCOMPARE(asker.answer, 2u);
}

void TstInstanceChannel::socketIsPrivate()
{
    InstanceChannel channel(0x10);
    const QString path = InstanceChannel::socketPath(0x10);
    QVERIFY(path.startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + QLatin1Char('/')));
    // The handle is padded to eight hex digits: 0x10 becomes 00000010.
    QVERIFY(path.endsWith(QStringLiteral("-00000010.sock")));
    QVERIFY(QFileInfo::exists(path));
    // The mask 0x0077 covers the group and other bits of QFile::Permissions, none of which may be
    // set.
    QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFile::Permissions());
}

void TstInstanceChannel::listenMovesToNewHandle()
{
    InstanceChannel channel(0x100);
    // Moving has to take the old socket file away, so that a request to the old handle fails while
    // the new one is answered.
    QVERIFY(channel.listen(0x200));
    QVERIFY(!QFileInfo::exists(InstanceChannel::socketPath(0x100)));
    Asker old;
    old.start(0x100, InstanceChannel::ActivateRequest, 500);
    QVERIFY(old.finish());
    QVERIFY(!old.ok);
    Asker moved;
    moved.start(0x200, InstanceChannel::ActivateRequest);
    QVERIFY(moved.finish());
    QCOMPARE(moved.answer, 2u);
}

QTEST_GUILESS_MAIN(TstInstanceChannel)
#include "tst_instancechannel.moc"
