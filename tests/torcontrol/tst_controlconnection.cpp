// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture.h"
#include "debuglog.h"
#include "faketorserver.h"

#include "torcontrol/controlconnection.h"
#include "torcontrol/controlsocket.h"
#include "torcontrol/torevents.h"

#include <QFile>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Upper limit for one wait, not a delay: the waits end as soon as their condition holds. Running
// out of attempts takes four pauses of 2000 ms, so that test sets a longer limit of its own.
const int waitMs = 15000;

// Signals of a connection, counted where they are emitted (the control
// thread), so that the count does not wait for the test's event loop.
struct Watch
{
    // Atomic because the control thread raises them while the test thread reads them.
    std::atomic<int> connected{0};
    std::atomic<int> disconnected{0};

    // Call this before connect(), or an early signal goes uncounted. The lambdas keep a pointer to
    // this Watch, so it has to outlive the connection; the tests declare the Watch first, which
    // destroys it last.
    void attach(ControlConnection *conn)
    {
        QObject::connect(
            conn, &ControlConnection::connected, conn, [this] { ++connected; }, Qt::DirectConnection);
        QObject::connect(
            conn, &ControlConnection::disconnected, conn, [this] { ++disconnected; }, Qt::DirectConnection);
        // Direct like the two above, so the lambda runs on the emitting thread. A string list
        // can't be atomic, hence the lock around the append.
        QObject::connect(
            conn, &ControlConnection::connectFailed, conn,
            [this](const QString &e) {
                std::lock_guard<std::mutex> lock(mutex);
                failures << e;
            },
            Qt::DirectConnection);
    }
    // Returns a copy made under the lock, so a caller can take size() or first() from it while the
    // control thread appends to the original.
    QStringList connectFailed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return failures;
    }

private:
    std::mutex mutex;
    QStringList failures;
};

// Builds a request that goes out as one line, for example "GETINFO version" and CR LF.
ControlRequest getinfo(const QString &key)
{
    return ControlRequest(QStringLiteral("GETINFO"), key);
}

// A capture file as tor sent it, CR LF line ends.
QByteArray capture(const QString &name)
{
    // The server's script takes bytes while captureText gives a QString, so the text is turned
    // back with the locale's codec.
    return captureText(name).toLocal8Bit();
}

} // namespace

class TstControlConnection : public QObject
{
    Q_OBJECT

private:
    // Attaches the watch, starts the server if the test has not done so, connects and waits for
    // the first connected signal. Returns false when listening fails or the connection is not up
    // in time.
    bool connectTo(ControlConnection &conn, FakeTorServer &server, Watch &watch)
    {
        watch.attach(&conn);
        // A port that is already set means the server is listening, so it is left as it is.
        if (!server.port() && !server.listen())
            return false;
        conn.connect(QHostAddress::LocalHost, server.port());
        QDeadlineTimer deadline(waitMs);
        // qWait keeps this thread's event loop running between two looks at the counter. Failures
        // are not looked at here, so a failed attempt returns false only after the full limit.
        while (watch.connected == 0 && !deadline.hasExpired())
            QTest::qWait(10);
        // Comparing with exactly 1 also catches a connected signal that was emitted twice.
        return watch.connected == 1 && conn.isConnected();
    }

private slots:
    // Both the awaited and the unawaited way to send must fail at once when connect() was never
    // called. The status stays Unset, so a failed send does not start a connection either.
    void sendWithoutConnectionFails()
    {
        ControlConnection conn;
        ControlResponse reply;
        QString err;
        QVERIFY(!conn.send(getinfo("version"), reply, &err));
        QCOMPARE(err, QStringLiteral("Control socket is not connected."));
        QVERIFY(!conn.sendCommand(getinfo("version"), &err));
        QCOMPARE(conn.status(), ControlConnection::Unset);
    }

    void unconnectedSocketWritesNothing()
    {
        ControlSocket socket;
        QString err;
        QVERIFY(!socket.sendCommand(getinfo("version"), &err));
        QCOMPARE(err, QStringLiteral("Control socket is not connected."));
        QList<ControlResponse> replies;
        QCOMPARE(socket.readAvailable(replies), ControlSocket::ReadClosed);
        QVERIFY(replies.isEmpty());
    }

    // The codes are the numeric values of QAbstractSocket::SocketError. The last two rows, 11 and
    // -1, check that codes without a text of their own get the general one.
    void socketErrorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << 0 << "Connection refused by peer.";
        QTest::newRow("closed") << 1 << "Remote host closed the connection.";
        QTest::newRow("not found") << 2 << "Host address not found.";
        QTest::newRow("timeout") << 5 << "Socket operation timed out.";
        QTest::newRow("unsupported") << 10 << "The requested operation is not supported.";
        QTest::newRow("proxy") << 11 << "An unidentified error occurred.";
        QTest::newRow("unknown") << -1 << "An unidentified error occurred.";
    }
    void socketErrorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        // The column holds a plain int, which lets a row carry -1 as easily as the others, so the
        // cast to the enum is done here.
        QCOMPARE(ControlSocket::socketErrorText(static_cast<QAbstractSocket::SocketError>(code)), text);
    }

    // The server echoes the key it was asked for, so a reply given to the wrong command shows up
    // as a wrong value. For "GETINFO k3" it answers "250-k3=value of k3" and then "250 OK", which
    // gives a reply of two lines whose first message holds the value.
    void repliesMatchCommandsInOrder()
    {
        FakeTorServer server;
        server.setResponder([](const QByteArray &line) {
            const QByteArray key = line.mid(line.indexOf(' ') + 1);
            return "250-" + key + "=value of " + key + "\r\n250 OK\r\n";
        });
        Watch watch;
        ControlConnection conn;
        QVERIFY(connectTo(conn, server, watch));
        for (int i = 0; i < 50; ++i) {
            ControlResponse reply;
            QString key = QStringLiteral("k%1").arg(i);
            QVERIFY(conn.send(getinfo(key), reply));
            QCOMPARE(reply.count(), 2);
            QCOMPARE(reply.getMessage(), key + "=value of " + key);
        }
        // The server records the command without its line end, so the comparison has no CR LF.
        QCOMPARE(server.received().first(), QByteArray("GETINFO k0"));
    }

    // bytes go out exactly as written. statuses has one entry for each reply line, while
    // firstMessage, dataLines and lastData describe the first line and its data block. lastData is
    // not compared when dataLines is 0.
    void replyShapes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("firstMessage");
        QTest::addColumn<int>("dataLines");
        QTest::addColumn<QString>("lastData");

        // The shortest complete reply: the blank after the status marks the last line, so nothing
        // more is awaited.
        QTest::newRow("one line") << QByteArray("250 OK\r\n") << QStringList{"250"} << "OK" << 0 << "";
        QTest::newRow("empty message") << QByteArray("250 \r\n") << QStringList{"250"} << "" << 0 << "";
        // The separator of "250" CR LF is the CR: more lines follow.
        QTest::newRow("three characters")
            << QByteArray("250\r\n250 OK\r\n") << QStringList{"250", "250"} << "" << 0 << "";
        // The dot still ends the block with blanks around it, so the data is "r a" and "s b" and
        // the dot line is not counted.
        QTest::newRow("dot between blanks ends data") << QByteArray("250+ns/all=\r\nr a\r\ns b\r\n . \r\n250 OK\r\n")
                                                      << QStringList{"250", "250"} << "ns/all=" << 2 << "s b";
        // A data line that begins with a dot is sent with a second one in front. "..x" therefore
        // arrives as ".x" and does not end the block.
        QTest::newRow("escaped leading dot")
            << QByteArray("250+x=\r\n..x\r\n.\r\n250 OK\r\n") << QStringList{"250", "250"} << "x=" << 1 << ".x";
        // Its first line has the plus sign that otherwise opens a data block. Taken that way, the
        // following lines would become data, and the four statuses would not be found.
        QTest::newRow("protocolinfo has no data block")
            << capture("protocolinfo.txt") << QStringList{"250", "250", "250", "250"} << "PROTOCOLINFO 1" << 0 << "";
        QTest::newRow("microdescriptor capture") << capture("getinfo-md-id.txt") << QStringList{"250", "250"}
                                                 << "md/id/BD6083FA6C5D3E0826F6E53116BC7DB21F115C78=" << 8
                                                 << "id ed25519 abLxB73y0WLsh6CUZZ2PFamM7sWixOfeIPQVG7+DDo4";
        // An error status still makes a complete reply, so send() succeeds and the caller has to
        // look at the status.
        QTest::newRow("error reply") << QByteArray("552 Unrecognized key \"nope\"\r\n") << QStringList{"552"}
                                     << "Unrecognized key \"nope\"" << 0 << "";

        // With "250-key=" in front the line has 5008 characters before CR LF, so a reader that
        // took it in pieces of 1023 bytes would see several broken lines.
        const QByteArray longValue(5000, 'x');
        QTest::newRow("line longer than 1023 bytes")
            << QByteArray("250-key=" + longValue + "\r\n250 OK\r\n") << QStringList{"250", "250"}
            << QString("key=" + longValue) << 0 << "";

        // Adds relay lines of a little over 100 bytes until 5 MB is reached, which takes about
        // 50000 of them. n ends as the number of lines, so the last one carries n - 1.
        QByteArray big = "250+ns/all=\r\n";
        int n = 0;
        while (big.size() < 5 * 1024 * 1024)
            big += "r relay" + QByteArray::number(n++) + " " + QByteArray(90, 'a') + "\r\n";
        big += ".\r\n250 OK\r\n";
        QTest::newRow("5 MB reply") << big << QStringList{"250", "250"} << "ns/all=" << n
                                    << QString("r relay%1 %2").arg(n - 1).arg(QString(90, 'a'));
    }
    // Sends two commands on one connection: the first gets the row's bytes, the second a fixed
    // reply. Bytes left unread, or read too far, would spoil the second.
    void replyShapes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, statuses);
        QFETCH(QString, firstMessage);
        QFETCH(int, dataLines);
        QFETCH(QString, lastData);

        FakeTorServer server;
        server.addReply(bytes);
        server.addReply("250-after=1\r\n250 OK\r\n");
        Watch watch;
        ControlConnection conn;
        QVERIFY(connectTo(conn, server, watch));

        ControlResponse reply;
        QString err;
        QVERIFY2(conn.send(getinfo("x"), reply, &err), qPrintable(err));
        QStringList got;
        for (int i = 0; i < reply.count(); ++i)
            got << reply.line(i).getStatus();
        QCOMPARE(got, statuses);
        QCOMPARE(reply.getMessage(), firstMessage);
        QCOMPARE(reply.getData().size(), dataLines);
        // last() must not be called on an empty list, so rows without data skip this check.
        if (dataLines)
            QCOMPARE(reply.getData().last(), lastData);
        // Nothing of this reply spills into the next one.
        QVERIFY(conn.send(getinfo("after"), reply));
        QCOMPARE(reply.getMessage(), QStringLiteral("after=1"));
    }

    // Status 650 marks an asynchronous event, which can arrive at any point between replies. The
    // script puts one before the reply, one in the same chunk as its first line and one right
    // after its last line.
    void eventBetweenCommandAndReplyGoesToEvents()
    {
        TorEvents events;
        std::mutex mutex;
        QList<QPair<quint64, quint64>> bandwidth;
        // Counted on the control thread, where the events are parsed.
        connect(
            &events, &TorEvents::bandwidthUpdate, &events,
            [&](quint64 r, quint64 w) {
                std::lock_guard<std::mutex> lock(mutex);
                bandwidth << qMakePair(r, w);
            },
            Qt::DirectConnection);
        // Copies the list under the lock, since the control thread may be appending while the test
        // compares.
        auto seen = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return bandwidth;
        };

        FakeTorServer server;
        FakeTorServer::Step step;
        step.chunks << FakeTorServer::Chunk{0, "650 BW 1024 2048\r\n"}
                    << FakeTorServer::Chunk{200, "650 BW 1 2\r\n250-version=0.4.9.11\r\n"}
                    << FakeTorServer::Chunk{100, "250 OK\r\n650 BW 3 4\r\n"};
        server.addStep(step);
        Watch watch;
        // Declared after events, the mutex and the list, so it is destroyed before the objects
        // that the event handler writes to.
        ControlConnection conn(0, &events);
        QVERIFY(connectTo(conn, server, watch));

        ControlResponse reply;
        QVERIFY(conn.send(getinfo("version"), reply));
        QCOMPARE(reply.getStatus(), QStringLiteral("250"));
        QCOMPARE(reply.getMessage(), QStringLiteral("version=0.4.9.11"));
        // Two lines are "250-version" and "250 OK"; a higher count would mean that an event line
        // was taken into the reply.
        QCOMPARE(reply.count(), 2);
        // The third event follows the final reply line, so send() may return before it is parsed
        // and the test has to wait for it.
        QTRY_COMPARE_WITH_TIMEOUT(seen().size(), 3, waitMs);
        QCOMPARE(seen().at(0), qMakePair(quint64(1024), quint64(2048)));
        QCOMPARE(seen().at(2), qMakePair(quint64(3), quint64(4)));
    }

    // Senders read their own replies; once they are done the control thread
    // must take the socket back, or events and the end of the link would
    // wait for the next command.
    void readingReturnsAfterSenders_data()
    {
        QTest::addColumn<bool>("mainThread");
        QTest::newRow("sender on a thread of its own") << false;
        QTest::newRow("sender on the main thread, its events running") << true;
    }
    void readingReturnsAfterSenders()
    {
        QFETCH(bool, mainThread);
        TorEvents events;
        std::atomic<int> bandwidth{0};
        connect(
            &events, &TorEvents::bandwidthUpdate, &events, [&](quint64, quint64) { ++bandwidth; },
            Qt::DirectConnection);
        FakeTorServer server;
        FakeTorServer::Step step;
        // The reply in two pieces: the control thread sees data while the
        // sender reads.
        step.chunks << FakeTorServer::Chunk{0, "250-version=0.4.9.11\r\n"} << FakeTorServer::Chunk{100, "250 OK\r\n"}
                    << FakeTorServer::Chunk{300, "650 BW 5 6\r\n"} << FakeTorServer::Chunk{300, QByteArray()};
        step.close = true;
        server.addStep(step);
        Watch watch;
        ControlConnection conn(0, &events);
        conn.setKeepsCallerResponsive(mainThread);
        QStringList failures;
        connect(&conn, &ControlConnection::linkFailed, this, [&](const QString &why) { failures << why; });
        QVERIFY(connectTo(conn, server, watch));
        bool ok = false;
        if (mainThread) {
            ControlResponse reply;
            ok = conn.send(getinfo("version"), reply);
        } else {
            std::thread sender([&] {
                ControlResponse reply;
                ok = conn.send(getinfo("version"), reply);
            });
            sender.join();
        }
        QVERIFY(ok);
        QTRY_COMPARE_WITH_TIMEOUT(bandwidth.load(), 1, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(watch.disconnected.load(), 1, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(failures, QStringList{"Tor closed the control connection."}, waitMs);
        QCOMPARE(conn.status(), ControlConnection::Disconnected);
    }

    // "5" is too short to hold a status. The line is logged and dropped, and the waiting command
    // gets the valid reply behind it.
    void invalidReplyIsSkipped()
    {
        DebugLog log;
        FakeTorServer server;
        server.addReply("5\r\n250-a=b\r\n250 OK\r\n");
        Watch watch;
        ControlConnection conn;
        QVERIFY(connectTo(conn, server, watch));
        ControlResponse reply;
        QVERIFY(conn.send(getinfo("a"), reply));
        QCOMPARE(reply.getMessage(), QStringLiteral("a=b"));
        // The logged text includes the raw CR LF of the bad line, so the expected text has it too.
        QCOMPARE(log.count("Unable to read control reply: Invalid control reply. [5\r\n]"), 1);
    }

    void closeMidReplyFailsTheCommand()
    {
        DebugLog log;
        FakeTorServer server;
        server.addReply("250+ns/all=\r\nr a\r\n", true);
        Watch watch;
        ControlConnection conn;
        QVERIFY(connectTo(conn, server, watch));
        ControlResponse reply;
        QString err;
        QVERIFY(!conn.send(getinfo("ns/all"), reply, &err));
        QCOMPARE(err, QStringLiteral("Tor closed the control connection in the middle of a reply."));
        QTRY_COMPARE_WITH_TIMEOUT(watch.disconnected, 1, waitMs);
        QCOMPARE(conn.status(), ControlConnection::Disconnected);
        QVERIFY(conn.wait(waitMs));
        QCOMPARE(conn.faultText(), err);
        QVERIFY(!conn.send(getinfo("version"), reply, &err));
        QCOMPARE(err, QStringLiteral("Control socket is not connected."));
    }

    void lostConnectionFailsWaitingCommand()
    {
        FakeTorServer server;
        FakeTorServer::Step silentClose;
        silentClose.chunks << FakeTorServer::Chunk{300, QByteArray()};
        silentClose.close = true;
        server.addStep(silentClose);
        Watch watch;
        ControlConnection conn;
        QVERIFY(connectTo(conn, server, watch));
        ControlResponse reply;
        QString err;
        QVERIFY(!conn.send(getinfo("version"), reply, &err));
        QCOMPARE(err, QStringLiteral("Tor closed the control connection before it answered."));
        QTRY_COMPARE_WITH_TIMEOUT(watch.disconnected, 1, waitMs);
        QCOMPARE(conn.status(), ControlConnection::Disconnected);
    }

    // Nobody listens on the port for the first two attempts, and the server starts during the
    // second pause, so the third attempt succeeds.
    void refusedAttemptsAreRetried()
    {
        DebugLog log;
        FakeTorServer server;
        const quint16 port = FakeTorServer::freePort();
        Watch watch;
        ControlConnection conn;
        watch.attach(&conn);
        QElapsedTimer clock;
        clock.start();
        conn.connect(QHostAddress::LocalHost, port);
        QCOMPARE(conn.status(), ControlConnection::Connecting);
        // The message is logged as a pause begins. A count of 2 leaves up to 2000 ms to start
        // listening before the third attempt.
        QTRY_VERIFY_WITH_TIMEOUT(log.count("Control connection refused. Retrying in 2000ms.") == 2, waitMs);
        QVERIFY(server.listen(port));
        QTRY_COMPARE_WITH_TIMEOUT(watch.connected, 1, waitMs);
        // Two pauses of 2000 ms make 4000 ms; the bound leaves 100 ms for timers that fire early.
        QVERIFY(clock.elapsed() >= 3900);
        QCOMPARE(conn.status(), ControlConnection::Connected);
        // A refusal that is followed by another attempt must not be reported as a failure.
        QVERIFY(watch.connectFailed().isEmpty());
        QCOMPARE(log.count("Connecting to Tor (Attempt 1 of 5)"), 1);
    }

    void fifthRefusalFails()
    {
        DebugLog log;
        const quint16 port = FakeTorServer::freePort();
        Watch watch;
        ControlConnection conn;
        watch.attach(&conn);
        conn.connect(QHostAddress::LocalHost, port);
        QTRY_COMPARE_WITH_TIMEOUT(watch.connectFailed().size(), 1, 30000);
        QCOMPARE(watch.connectFailed().first(),
                 QStringLiteral("Corvane Proxy Chain was unable to connect to Tor. (Connection refused by peer.)"));
        QCOMPARE(log.count("Control connection refused. Retrying in 2000ms."), 4);
        QCOMPARE(log.count("Connecting to Tor (Attempt 5 of 5)"), 1);
        QVERIFY(conn.wait(waitMs));
        QCOMPARE(conn.status(), ControlConnection::Disconnected);

        // A new connect starts a fresh thread.
        FakeTorServer server;
        QVERIFY(server.listen(port));
        conn.connect(QHostAddress::LocalHost, port);
        QTRY_COMPARE_WITH_TIMEOUT(watch.connected, 1, waitMs);
    }

    void otherErrorFailsAtOnce()
    {
        DebugLog log;
        Watch watch;
        ControlConnection conn;
        watch.attach(&conn);
        conn.connect(QHostAddress(), 9);
        QTRY_COMPARE_WITH_TIMEOUT(watch.connectFailed().size(), 1, waitMs);
        QCOMPARE(watch.connectFailed().first(),
                 QStringLiteral("Corvane Proxy Chain was unable to connect to Tor. (Host address not found.)"));
        QCOMPARE(log.count("Connecting to Tor (Attempt"), 1);
        QVERIFY(conn.wait(waitMs));
        QCOMPARE(conn.status(), ControlConnection::Disconnected);
    }

    // Cancels while the thread sits in the pause between two attempts. The pause must end early
    // and the thread with it, without a further attempt.
    void cancelConnectDuringPause()
    {
        DebugLog log;
        ControlConnection conn;
        conn.connect(QHostAddress::LocalHost, FakeTorServer::freePort());
        QTRY_VERIFY_WITH_TIMEOUT(log.count("Retrying in 2000ms.") == 1, waitMs);
        conn.cancelConnect();
        QVERIFY(conn.wait(waitMs));
        QCOMPARE(conn.status(), ControlConnection::Disconnected);
        QCOMPARE(log.count("Control connection attempt cancelled."), 1);
        // The thread and its timer are gone: no attempt can follow.
        QCOMPARE(log.count("Connecting to Tor (Attempt"), 1);
    }

    // A second connect() on a running connection logs a message and changes nothing: the next
    // command still works, and the server has seen one connection.
    void connectWhileRunningOnlyComplains()
    {
        DebugLog log;
        FakeTorServer server;
        server.addReply("250 OK\r\n");
        Watch watch;
        ControlConnection conn;
        QVERIFY(connectTo(conn, server, watch));
        conn.connect(QHostAddress::LocalHost, server.port());
        QCOMPARE(
            log.count("Bug: Tried to call ControlConnection::connect() when the control thread is already running."),
            1);
        ControlResponse reply;
        QVERIFY(conn.send(getinfo("x"), reply));
        QCOMPARE(server.connectionCount(), 1);
    }

    // disconnect() may return before the thread has finished, so right after it both Disconnecting
    // and Disconnected are right. The final state is checked once wait() has returned.
    void disconnectEndsTheThread()
    {
        FakeTorServer server;
        Watch watch;
        ControlConnection conn;
        QVERIFY(connectTo(conn, server, watch));
        conn.disconnect();
        QVERIFY(conn.status() == ControlConnection::Disconnecting || conn.status() == ControlConnection::Disconnected);
        QTRY_COMPARE_WITH_TIMEOUT(watch.disconnected, 1, waitMs);
        QVERIFY(conn.wait(waitMs));
        QCOMPARE(conn.status(), ControlConnection::Disconnected);
    }

    // Connecting again as soon as disconnected() is out, while the old run
    // may still be clearing up, starts a new run.
    void reconnectRightAfterLoss()
    {
        FakeTorServer server;
        server.setResponder([](const QByteArray &) { return QByteArray("250 OK\r\n"); });
        Watch watch;
        ControlConnection conn;
        QVERIFY(connectTo(conn, server, watch));
        // Holds the old run just after it said disconnected().
        connect(
            &conn, &ControlConnection::disconnected, &conn, [] { QThread::msleep(200); }, Qt::DirectConnection);
        // Direct slots run in the order they were connected, so the watch counts disconnected
        // before the sleeping slot holds the thread for 200 ms. The test thus calls connect()
        // while the old run is still alive. With one connection made beforehand, round i ends with
        // i losses and i + 1 connections.
        for (int i = 1; i <= 3; ++i) {
            conn.disconnect();
            QTRY_COMPARE_WITH_TIMEOUT(watch.disconnected.load(), i, waitMs);
            conn.connect(QHostAddress::LocalHost, server.port());
            QTRY_COMPARE_WITH_TIMEOUT(watch.connected.load(), i + 1, waitMs);
            ControlResponse reply;
            QVERIFY(conn.send(getinfo("x"), reply));
        }
    }

    // A command sent without awaiting its reply (the halt request) must
    // neither hand its reply to the next command nor lock up the data
    // handler against the next sender.
    void unawaitedRepliesAreDropped()
    {
        FakeTorServer server;
        server.setResponder([](const QByteArray &line) -> QByteArray {
            if (line.startsWith("SIGNAL"))
                return "250 OK\r\n";
            // "GETINFO " has eight characters, so "GETINFO n7" leaves "n7".
            const QByteArray key = line.mid(8);
            return "250-" + key + "=" + key + "\r\n250 OK\r\n";
        });
        Watch watch;
        ControlConnection conn;
        QVERIFY(connectTo(conn, server, watch));
        // The signal's reply is a bare "250 OK". Were it handed to the next command, its message
        // would be "OK" and not "n0=n0". Many rounds give a lock-up between the two threads a
        // chance to show.
        for (int i = 0; i < 300; ++i) {
            QVERIFY(conn.sendCommand(ControlRequest("SIGNAL", "DUMP")));
            ControlResponse reply;
            const QString key = QStringLiteral("n%1").arg(i);
            QVERIFY(conn.send(getinfo(key), reply));
            QCOMPARE(reply.getMessage(), key + "=" + key);
        }
    }

    // Four threads share one connection and send 150 awaited commands each. In every tenth round,
    // 15 times a thread, an unawaited SIGNAL goes in between.
    void sendersOnSeveralThreads()
    {
        FakeTorServer server;
        server.setResponder([](const QByteArray &line) {
            const QByteArray key = line.mid(8);
            return "250-" + key + "=" + key + "\r\n250 OK\r\n";
        });
        Watch watch;
        ControlConnection conn;
        QVERIFY(connectTo(conn, server, watch));
        // The workers only count. QCOMPARE would merely return from the lambda, so the results are
        // checked on the test thread after the joins.
        std::atomic<int> mismatches{0}, failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 150; ++i) {
                    // The key names thread and round, such as "t2-30", so a reply that reaches the
                    // wrong thread can't match.
                    const QString key = QStringLiteral("t%1-%2").arg(t).arg(i);
                    ControlResponse reply;
                    if (i % 10 == 0 && !conn.sendCommand(ControlRequest("SIGNAL", "DUMP")))
                        ++failures;
                    if (!conn.send(getinfo(key), reply))
                        ++failures;
                    else if (reply.getMessage() != key + "=" + key)
                        ++mismatches;
                }
            });
        }
        // The threads use the connection and the counters by reference, so they must be joined
        // before the counts are read and before these locals go out of scope.
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(mismatches.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TstControlConnection)
#include "tst_controlconnection.moc"
