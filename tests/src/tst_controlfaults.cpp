// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <sys/resource.h>

#include "appconfig.h"
#include "mainwindow.h"
#include "redirect/sharedlayout.h"
#include "sharedblock.h"
#include "standinport.h"
#include "torcontrol/controlconnection.h"
#include "torcontrol/eventqueue.h"
#include "torcontrol/torcontrol.h"
#include "torlaunch.h"

// A hostile stand-in for tor's control port on the program's own port, on a
// thread of its own: it authenticates like tor, then misbehaves on
// "GETINFO version" (or, for the flood, after SETEVENTS) as its mode says.
class HostilePort : public StandInPort
{
public:
    enum Mode
    {
        Silent,        // never answers GETINFO version
        EndlessData,   // 250+ and data lines, then silence
        NoLineFeed,    // bytes without LF, megabytes of them
        CloseMidReply, // the first line of the reply, then it closes
        HugeReply,     // a data block beyond the reply cap
        EventFlood,    // behaves, then a million events after SETEVENTS
        Behaving       // answers as a fresh daemon would
    };

    std::atomic<int> mode{Silent};
    std::atomic<bool> floodDone{false};
    static const int floodEvents = 1000000;

protected:
    // Writes all of bytes, waiting for the peer (this thread does nothing else).
    static bool writeAll(QTcpSocket *s, const QByteArray &bytes)
    {
        if (s->write(bytes) != bytes.size())
            return false;
        while (s->bytesToWrite() > 0) {
            if (!s->waitForBytesWritten(5000))
                return false;
        }
        return true;
    }

    static void writeRepeated(QTcpSocket *s, const QByteArray &piece, qint64 total)
    {
        for (qint64 sent = 0; sent < total; sent += piece.size()) {
            if (!writeAll(s, piece))
                return;
        }
    }

    void answer(QTcpSocket *s, const QString &line) override
    {
        if (line == "GETINFO version") {
            switch (mode.load()) {
            case Silent:
                return;
            case EndlessData:
                s->write("250+version=\r\n");
                writeRepeated(s, QByteArray("0.4.9.11 and more data that never ends\r\n").repeated(1000),
                              4 * 1024 * 1024);
                return;
            case NoLineFeed:
                writeRepeated(s, QByteArray(64 * 1024, 'x'), 8 * 1024 * 1024);
                return;
            case CloseMidReply:
                writeAll(s, "250-version=0.4.9.11\r\n");
                s->disconnectFromHost();
                return;
            case HugeReply:
                s->write("250+version=\r\n");
                writeRepeated(s, QByteArray(1023, 'd') + '\n', 70LL * 1024 * 1024);
                return;
            default:
                break;
            }
        }
        if (line.startsWith("SETEVENTS") && mode == EventFlood) {
            writeAll(s, "250 OK\r\n");
            QByteArray piece;
            const int perPiece = 500;
            for (int i = 0; i < perPiece; ++i)
                piece += "650 STREAM " + QByteArray::number(i) +
                         " NEW 0 127.0.0.1:80 SOURCE_ADDR=127.0.0.1:4000 PURPOSE=USER\r\n";
            for (int n = 0; n < floodEvents / perPiece; ++n) {
                if (!writeAll(s, piece))
                    break;
            }
            floodDone = true;
            return;
        }
        writeAll(s, freshDaemonReply(line));
    }
};

// The GUI thread's pulse: a 20 ms timer that records the longest gap between
// its ticks and the largest resident size seen.
class Pulse : public QObject
{
public:
    Pulse()
    {
        clock.start();
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this] {
            longestGap = qMax(longestGap, clock.restart());
            maxRssKb = qMax(maxRssKb, rssKb());
        });
        timer.start();
    }
    static qint64 rssKb()
    {
        QFile f("/proc/self/status");
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return 0;
    }
    qint64 longestGap = 0;
    qint64 maxRssKb = 0;

private:
    QTimer timer;
    QElapsedTimer clock;
};

static qint64 cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}
// Under the sanitizers every allocation costs more; the bounds still catch
// growth without limit.
#ifdef CORVANE_SANITIZED
static constexpr long MemorySlack = 3;
#else
static constexpr long MemorySlack = 1;
#endif

class TstControlFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void faultStopsTorAndSaysWhy_data();
    void faultStopsTorAndSaysWhy();
    void stopAndExitWhileTorIsSilent_data();
    void stopAndExitWhileTorIsSilent();
    void eventFloodStaysBounded();
    void changeIpComesBackWhenTorKeepsTheChain();

private:
    void startWindow(int controlTimeoutSeconds);
    void clickStart();
    bool fakeTorAlive();
    QString status() const { return window->findChild<QLabel *>("statusLabel")->text(); }

    QTemporaryDir tmp;
    HostilePort *port = nullptr;
    MainWindow *window = nullptr;
    qint64 fakeTorPid = 0;
};

void TstControlFaults::initTestCase()
{
    QVERIFY(!prepareStandInProgram("ctlfaults", tmp.path()).isEmpty());
}

void TstControlFaults::startWindow(int controlTimeoutSeconds)
{
    AppConfig::appSettings.entry("controltimeout") = QString::number(controlTimeoutSeconds);
    window = new MainWindow;
    window->show();
    port = new HostilePort;
    QVERIFY(port->listen());
}

void TstControlFaults::clickStart()
{
    QFile::remove(tmp.filePath("pid"));
    QTest::mouseClick(window->findChild<QPushButton *>("startBtn"), Qt::LeftButton);
    auto readPid = [this] {
        QFile pid(tmp.filePath("pid"));
        return pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toLongLong() : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT((fakeTorPid = readPid()) > 0, 10000);
}

bool TstControlFaults::fakeTorAlive()
{
    // A reaped child is gone; an unreaped one is a zombie, and counts as ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(fakeTorPid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

void TstControlFaults::cleanup()
{
    if (fakeTorPid > 0)
        ::kill(pid_t(fakeTorPid), SIGKILL);
    fakeTorPid = 0;
    delete window;
    window = nullptr;
    delete port;
    port = nullptr;
}

void TstControlFaults::faultStopsTorAndSaysWhy_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no answer to GETINFO version")
        << int(HostilePort::Silent) << "Tor did not answer \"GETINFO\" within 2 seconds.";
    QTest::newRow("endless data, then silence")
        << int(HostilePort::EndlessData) << "Tor did not answer \"GETINFO\" within 2 seconds.";
    QTest::newRow("bytes without LF") << int(HostilePort::NoLineFeed) << "Tor sent a line longer than 1 MB.";
    QTest::newRow("closed mid-reply") << int(HostilePort::CloseMidReply)
                                      << "Tor closed the control connection in the middle of a reply.";
    QTest::newRow("reply beyond 64 MB") << int(HostilePort::HugeReply) << "Tor sent a reply longer than 64 MB.";
}

// Whatever the daemon does on the link, the window keeps ticking, ends the
// daemon it launched, says what happened and is back at NotRunning.
void TstControlFaults::faultStopsTorAndSaysWhy()
{
    QFETCH(int, mode);
    QFETCH(QString, reason);
    startWindow(2);
    port->mode = mode;
    const qint64 rssBefore = Pulse::rssKb();
    Pulse pulse;
    clickStart();
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::NotRunning), 20000);
    // Not the user's Stop: listed programs stay blocked until Start or Stop.
    const QString expected = QString("The connection to Tor failed: %1 Tor was stopped. Listed programs are blocked "
                                     "until you press Start or Stop.")
                                 .arg(reason);
    QCOMPARE(status(), expected);
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(CORVANE_CFG_BLOCKED));
    QTRY_VERIFY_WITH_TIMEOUT(!fakeTorAlive(), 5000);
    // The status outlives the daemon's end, and no box asked anything.
    QTest::qWait(300);
    QCOMPARE(status(), expected);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(window->findChild<QPushButton *>("startBtn")->isEnabled());
    QVERIFY2(pulse.longestGap < 1000, qPrintable(QString("GUI thread stood still %1 ms").arg(pulse.longestGap)));
    // Reads are capped: the 70 MB reply or 8 MB line never sit in memory whole.
    QVERIFY2(pulse.maxRssKb - rssBefore < 400 * 1024 * MemorySlack,
             qPrintable(QString("RSS grew by %1 KB").arg(pulse.maxRssKb - rssBefore)));
    QVERIFY(port->commands().contains("GETINFO version"));
    QDir().mkpath(CORVANE_BINARY_DIR "/screenshots");
    QVERIFY(window->grab().save(QString(CORVANE_BINARY_DIR "/screenshots/controlfault-%1.png")
                                    .arg(QString(QTest::currentDataTag()).replace(' ', '-').remove(','))));
}

void TstControlFaults::stopAndExitWhileTorIsSilent_data()
{
    QTest::addColumn<bool>("exit");
    QTest::newRow("Stop") << false;
    QTest::newRow("Exit") << true;
}

// A daemon that never answers (and ignores the halt) holds neither Stop nor
// Exit: both complete within 2 s, and the daemon is ended. The window waits
// for the answer inside its own event handling, so the press comes from a
// timer, as a user's click would.
void TstControlFaults::stopAndExitWhileTorIsSilent()
{
    QFETCH(bool, exit);
    startWindow(60);
    port->mode = HostilePort::Silent;
    Pulse pulse;
    QElapsedTimer asked, clock;
    int stateBefore = -1;
    qint64 exitTook = -1, doneAt = -1;
    QTimer act;
    act.setInterval(20);
    connect(&act, &QTimer::timeout, this, [&] {
        if (!clock.isValid()) {
            if (!port->commands().contains("GETINFO version"))
                return;
            if (!asked.isValid())
                asked.start();
            if (asked.elapsed() < 500)
                return;
            stateBefore = window->anonymityState();
            clock.start();
            if (exit) {
                window->onExitClick();
                exitTook = clock.elapsed();
            } else {
                QTest::mouseClick(window->findChild<QPushButton *>("stopBtn"), Qt::LeftButton);
            }
        } else if (doneAt < 0 && !fakeTorAlive() &&
                   (exit || window->anonymityState() == int(AnonymityState::NotRunning))) {
            doneAt = clock.elapsed();
        }
    });
    act.start();
    clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(doneAt >= 0, 20000);
    QCOMPARE(stateBefore, int(AnonymityState::ControlConnected));
    if (exit)
        QVERIFY2(exitTook < 2000, qPrintable(QString("Exit took %1 ms").arg(exitTook)));
    else
        QCOMPARE(status(), QString("Corvane is not running"));
    QVERIFY2(doneAt < 2000, qPrintable(QString("the daemon ended %1 ms after the press").arg(doneAt)));
    QVERIFY(port->commands().contains("SIGNAL HALT"));
    QVERIFY2(pulse.longestGap < 1000, qPrintable(QString("GUI thread stood still %1 ms").arg(pulse.longestGap)));
}

// A million events: memory stays bounded, the window keeps ticking, what it
// could not show is counted, and the process is idle again within a second
// of the flood's end.
void TstControlFaults::eventFloodStaysBounded()
{
    startWindow(10);
    port->mode = HostilePort::EventFlood;
    const qint64 rssBefore = Pulse::rssKb();
    Pulse pulse;
    clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(port->floodDone.load(), 120000);
    QCOMPARE(window->anonymityState(), int(AnonymityState::Authenticated));
    // Its answer comes after every event on the wire: the link still works,
    // and all of the flood has been read.
    QString version;
    QVERIFY(window->controller()->getInfo("version", version));
    QCOMPARE(version, QString("0.4.9.11"));
    EventQueue *queue = window->controller()->connection()->eventQueue();
    QVERIFY(queue);
    QTRY_COMPARE_WITH_TIMEOUT(queue->pending(), 0, 1000);
    QVERIFY2(queue->dropped() > 0, "a flood the window cannot follow drops events");
    QVERIFY(queue->dropped() < quint64(HostilePort::floodEvents));
    const qint64 cpuBefore = cpuMs();
    QTest::qWait(1000);
    const qint64 busy = cpuMs() - cpuBefore;
    QVERIFY2(busy < 300, qPrintable(QString("%1 ms of CPU in the second after the flood").arg(busy)));
    QVERIFY2(pulse.longestGap < 1000, qPrintable(QString("GUI thread stood still %1 ms").arg(pulse.longestGap)));
    QVERIFY2(pulse.maxRssKb - rssBefore < 200 * 1024 * MemorySlack,
             qPrintable(QString("RSS grew by %1 KB").arg(pulse.maxRssKb - rssBefore)));
}

// NEWNYM taken, but no new chain ever shows: the button comes back when the
// renewal gives up, with a note, and the probes stop.
void TstControlFaults::changeIpComesBackWhenTorKeepsTheChain()
{
    AppConfig::appSettings.entry("renewgiveupseconds") = "2";
    startWindow(10);
    port->mode = HostilePort::Behaving;
    clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(port->commands().contains("TAKEOWNERSHIP"), 10000);
    window->circuitEstablished();
    QCOMPARE(window->anonymityState(), int(AnonymityState::Established));
    auto *change = window->findChild<QPushButton *>("changeBtn");
    QVERIFY(change->isEnabled());
    QSignalSpy balloons(window, &MainWindow::balloonShown);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(change, Qt::LeftButton);
    QVERIFY(port->commands().contains("SIGNAL NEWNYM"));
    QVERIFY(!change->isEnabled());
    QVERIFY(window->torNetwork().isRenewing());
    QTRY_VERIFY_WITH_TIMEOUT(change->isEnabled(), 10000);
    // Not before the renewal's time is up.
    QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(status(), QString("Tor kept the same relays; try again in a few seconds."));
    QCOMPARE(balloons.size(), 1);
    QVERIFY(!window->torNetwork().isRenewing());
    AppConfig::appSettings.entry("renewgiveupseconds").clear();
}

QTEST_MAIN(TstControlFaults)
#include "tst_controlfaults.moc"
