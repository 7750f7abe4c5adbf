// SPDX-License-Identifier: GPL-3.0-or-later
// The redirect service: its lock, its life, and the traffic block it fills
// with what the module counted in a redirected curl.
#include "httpserver.h"
#include "redirect/feedlayout.h"
#include "redirect/sharedlayout.h"
#include "redirectfixture.h"
#include "socksserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace redirectfixture;

// Two transfers of this size stay far below the limit of the 32-bit counters they are compared
// with.
static const uint64_t BodySize = 3000000;

class TstCorvaneSvr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void countsWhatCurlMoved_data();
    void countsWhatCurlMoved();
    void oneCopyAtATime();
    void endsWhenTheProgramEnds();
    void blocksWhenTheProgramIsKilled_data();
    void blocksWhenTheProgramIsKilled();
    void followsTheProgramsTag();
    void endsOnTerm();
    void aLongRunningProgramCountsForTheNextService();

private:
    bool startService(QProcess *p, const QStringList &args);
    static bool lockHeld(const QString &name);
    // The service's lock file and feed block, when they are still there.
    static QStringList leftovers();

    HttpServer m_web;
    SocksServer m_socks;
    const QString m_service = QStringLiteral(CORVANE_PROGRAM_DIR "/corvanesvr");
    // Split at the spaces this makes five arguments, and the service has to accept both forms. The
    // svrruningname value is the lock name that startService() and oneCopyAtATime() probe, so they
    // must change together.
    const QString m_arguments = QStringLiteral(
        "hide=1 proxydataname=GlobalCORVANE_DATA svrruningname=corvanesvrrun svrsatusname=corvanetor_stat port=10111");
};

void TstCorvaneSvr::initTestCase()
{
    const QString why = isolate();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(m_web.start(BodySize));
    QVERIFY(m_socks.start(m_web.port()));
}

void TstCorvaneSvr::cleanup()
{
    removeConfigBlock(geteuid());
}

bool TstCorvaneSvr::lockHeld(const QString &name)
{
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/" + name.toLocal8Bit() + ".lock";
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

QStringList TstCorvaneSvr::leftovers()
{
    char feed[256];
    corvane_shm_path(feed, sizeof feed, CORVANE_FEED_BLOCK_NAME, static_cast<unsigned long>(geteuid()));
    QStringList found;
    for (const QString &path : {QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR") + "/corvanesvrrun.lock"),
                                QStringLiteral("/dev/shm") + QString::fromLatin1(feed)}) {
        if (QFile::exists(path))
            found << path;
    }
    return found;
}

// Stops a service a failed check left running.
struct Stopper
{
    // Only a reference, so the QProcess must be declared before its Stopper: locals are destroyed
    // in reverse order and the destructor still needs the process.
    QProcess &p;
    ~Stopper()
    {
        if (p.state() != QProcess::NotRunning) {
            p.terminate();
            if (!p.waitForFinished(5000))
                p.kill();
            p.waitForFinished(5000);
        }
    }
};

bool TstCorvaneSvr::startService(QProcess *p, const QStringList &args)
{
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(m_service, args);
    if (!p->waitForStarted(10000))
        return false;
    QElapsedTimer t;
    t.start();
    while (!lockHeld("corvanesvrrun")) {
        if (t.elapsed() > 10000 || p->state() != QProcess::Running)
            return false;
        QTest::qWait(20);
    }
    return true;
}

void TstCorvaneSvr::countsWhatCurlMoved_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("one argument") << QStringList{m_arguments};
    QTest::newRow("separate arguments") << m_arguments.split(' ');
}

void TstCorvaneSvr::countsWhatCurlMoved()
{
    QFETCH(QStringList, args);
    ConfigBlock b;
    b.rules = QStringList{"curl"};
    b.proxyPort = m_socks.port();
    QVERIFY(writeConfigBlock(b, geteuid(), geteuid()));
    QProcess service;
    Stopper stopper{service};
    QVERIFY(startService(&service, args));

    const QString url = QStringLiteral("http://web.test:%1/").arg(m_web.port());
    QElapsedTimer transfer;
    transfer.start();
    for (int i = 0; i < 2; ++i) {
        const Run r = run("curl", {"-sS", "--max-time", "60", "-o", "/dev/null", url}, true);
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
    const double seconds = transfer.elapsed() / 1000.0;

    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                            QByteArray::number(static_cast<qulonglong>(BodySize)) + "\r\nConnection: close\r\n\r\n";
    const uint32_t received = 2 * static_cast<uint32_t>(BodySize + head.size());
    Counters totals;
    QList<QPair<QString, Counters>> records;
    QElapsedTimer t;
    t.start();
    uint32_t maxRate = 0;
    do {
        QTest::qWait(100);
        QVERIFY(readTraffic(&totals, &records));
        for (const auto &r : records)
            maxRate = qMax(maxRate, r.second.tcpRate);
    } while ((records.isEmpty() || records.first().second.tcpFirst < received) && t.elapsed() < 10000);

    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().first, QStringLiteral("curl"));
    const Counters c = records.first().second;
    // First counts: received; second counts: sent (the two requests).
    QCOMPARE(c.tcpFirst, received);
    QVERIFY2(c.tcpSecond > 2 * 30 && c.tcpSecond < 2 * 1000, qPrintable(QString::number(c.tcpSecond)));
    QCOMPARE(c.tcpConnections, 2u);
    QCOMPARE(c.udpFirst + c.udpSecond + c.udpConnections, 0u);
    QCOMPARE(totals.tcpFirst, c.tcpFirst);
    QCOMPARE(totals.tcpSecond, c.tcpSecond);
    QCOMPARE(totals.tcpConnections, c.tcpConnections);
    // Eight times the value is bytes per second over one-second ticks: the
    // busiest tick saw no more than all bytes moved, and at least its share.
    const double shown = 8.0 * maxRate, moved = double(c.tcpFirst) + c.tcpSecond;
    QVERIFY2(shown <= moved * 1.01 && shown >= 0.9 * moved / (std::ceil(seconds) + 1),
             qPrintable(QString("%1 B/s shown, %2 B in %3 s").arg(shown).arg(moved).arg(seconds)));

    // Once curl is gone its counts stay and the rate falls to 0.
    t.restart();
    do {
        QTest::qWait(200);
        QVERIFY(readTraffic(&totals, &records));
    } while (records.first().second.tcpRate != 0 && t.elapsed() < 5000);
    QCOMPARE(records.first().second.tcpRate, 0u);
    QCOMPARE(records.first().second.tcpFirst, received);

    service.terminate();
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitCode(), 0);
}

void TstCorvaneSvr::oneCopyAtATime()
{
    QProcess first;
    Stopper stopper{first};
    QVERIFY(startService(&first, {m_arguments}));
    QProcess second;
    second.start(m_service, {m_arguments});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardError().contains("already running"));
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    QVERIFY(!lockHeld("corvanesvrrun"));
    QCOMPARE(leftovers(), QStringList());
}

void TstCorvaneSvr::endsWhenTheProgramEnds()
{
    ConfigBlock b;
    b.windowHandle = 0x2a0001;
    QVERIFY(writeConfigBlock(b, geteuid(), geteuid()));
    QProcess service;
    Stopper stopper{service};
    QVERIFY(startService(&service, {m_arguments}));
    QTest::qWait(1500);
    QCOMPARE(service.state(), QProcess::Running);
    // The program's exit clears the window handle.
    b.windowHandle = 0;
    b.connected = 0;
    QVERIFY(writeConfigBlock(b, geteuid(), geteuid()));
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitCode(), 0);
    // Its lock file and its feed block went with it.
    QCOMPARE(leftovers(), QStringList());
}

static QByteArray configBytes()
{
    QFile f(QString::fromLocal8Bit(blockFile(CORVANE_CONFIG_BLOCK_NAME, geteuid())));
    return f.open(QIODevice::ReadOnly) ? f.read(CORVANE_CONFIG_BLOCK_SIZE) : QByteArray();
}

void TstCorvaneSvr::blocksWhenTheProgramIsKilled_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("expected");
    // The program's process ends without its Exit: the block must not go on
    // sending listed programs to a SOCKS port nobody owns.
    QTest::newRow("redirected, killed") << 1 << "killed" << 2;
    QTest::newRow("blocked, killed") << 2 << "killed" << 2;
    QTest::newRow("direct, killed") << 0 << "killed" << 0;
    QTest::newRow("redirected, gone before the start") << 1 << "gone" << 2;
    // A process younger than the service is a new one under the old number.
    QTest::newRow("redirected, number taken by a newer process") << 1 << "newer" << 2;
}

void TstCorvaneSvr::blocksWhenTheProgramIsKilled()
{
    QFETCH(int, state);
    QFETCH(QString, owner);
    QFETCH(int, expected);
    m_socks.clear();
    ConfigBlock b;
    b.connected = state;
    b.windowHandle = 0x2c0001;
    b.rules = QStringList{"curl"};
    b.proxyPort = m_socks.port();
    QVERIFY(writeConfigBlock(b, geteuid(), geteuid()));

    QProcess program;
    Stopper programStopper{program};
    QProcess service;
    Stopper stopper{service};
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (owner == "newer") {
        // sh waits, forks the sleep, then becomes the service: the sleep started
        // later (start times count in ticks of 10 ms).
        service.start("sh", {"-c", "sleep 0.1; sleep 30 & exec \"$0\" \"$1\" ownerpid=$!", m_service, m_arguments});
    } else {
        program.start("sleep", {"30"});
        QVERIFY(program.waitForStarted(10000));
        const qint64 pid = program.processId();
        if (owner == "gone") {
            program.kill();
            QVERIFY(program.waitForFinished(10000));
        }
        service.start(m_service, {m_arguments, QStringLiteral("ownerpid=%1").arg(pid)});
    }
    QVERIFY(service.waitForStarted(10000));
    if (owner == "killed") {
        QTRY_VERIFY_WITH_TIMEOUT(lockHeld("corvanesvrrun"), 10000);
        QTest::qWait(1200);
        QCOMPARE(service.state(), QProcess::Running);
        QCOMPARE(int(configBytes().at(CORVANE_CFG_CONNECTED)), state);
        program.kill();
    }
    QElapsedTimer t;
    t.start();
    QVERIFY(service.waitForFinished(10000));
    // Within two seconds of the kill; a loaded machine gets some room.
    QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(service.exitCode(), 0);
    const QByteArray after = configBytes();
    QCOMPARE(after.size(), CORVANE_CONFIG_BLOCK_SIZE);
    QCOMPARE(int(after.at(CORVANE_CFG_CONNECTED)), expected);
    QCOMPARE(after.mid(CORVANE_CFG_WINDOW_HANDLE, 4), QByteArray(4, '\0'));
    QVERIFY(!lockHeld("corvanesvrrun"));
    // A listed program now fails closed or goes direct, as the byte says.
    const Run r = run(
        "curl", {"-sS", "--max-time", "20", "-o", "/dev/null", QStringLiteral("http://web.test:%1/").arg(m_web.port())},
        true);
    QCOMPARE(r.exitCode == 0, expected == 0);
    QCOMPARE(m_socks.connectionCount(), 0);
    m_socks.clear();
}

// A program started with a block tag (the demo, the tests) hands it to the
// service through the environment: the service must use that program's
// blocks, not those of another copy running untagged.
void TstCorvaneSvr::followsTheProgramsTag()
{
    // The other copy runs with the run's tag (or none), this program with one of its own.
    const QByteArray otherTag = qgetenv(CORVANE_SHM_TAG_ENV);
    const QByteArray myTag = "svrtag" + QByteArray::number(QCoreApplication::applicationPid());
    ConfigBlock other;
    other.windowHandle = 0x2a0001;
    QVERIFY(writeConfigBlock(other, geteuid(), geteuid()));
    qputenv(CORVANE_SHM_TAG_ENV, myTag);
    struct Untag
    {
        QByteArray restore;
        ~Untag()
        {
            removeConfigBlock(geteuid());
            qputenv(CORVANE_SHM_TAG_ENV, restore);
        }
    } untag{otherTag};
    ConfigBlock mine;
    mine.windowHandle = 0x2b0001;
    QVERIFY(writeConfigBlock(mine, geteuid(), geteuid()));

    QProcess service;
    Stopper stopper{service};
    QVERIFY(startService(&service, {m_arguments}));
    Counters totals;
    QList<QPair<QString, Counters>> records;
    QTRY_VERIFY_WITH_TIMEOUT(readTraffic(&totals, &records), 5000);

    // The other program going away is none of its business.
    qputenv(CORVANE_SHM_TAG_ENV, otherTag);
    other.windowHandle = 0;
    QVERIFY(writeConfigBlock(other, geteuid(), geteuid()));
    QTest::qWait(2500);
    QCOMPARE(service.state(), QProcess::Running);

    qputenv(CORVANE_SHM_TAG_ENV, myTag);
    mine.windowHandle = 0;
    QVERIFY(writeConfigBlock(mine, geteuid(), geteuid()));
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitCode(), 0);
}

void TstCorvaneSvr::endsOnTerm()
{
    QProcess service;
    Stopper stopper{service};
    QVERIFY(startService(&service, {m_arguments}));
    QVERIFY(!leftovers().isEmpty());
    service.terminate();
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    QCOMPARE(leftovers(), QStringList());
}

// A redirected program that outlives one service (the user exits and starts
// again) counts for the next one, although the first took its feed away.
void TstCorvaneSvr::aLongRunningProgramCountsForTheNextService()
{
    ConfigBlock b;
    b.rules = QStringList{"redirectprobe"};
    b.proxyPort = m_socks.port();
    QVERIFY(writeConfigBlock(b, geteuid(), geteuid()));
    const auto probeCount = [] {
        Counters totals;
        QList<QPair<QString, Counters>> records;
        if (!readTraffic(&totals, &records))
            return 0u;
        for (const auto &r : records) {
            if (r.first == QLatin1String("redirectprobe"))
                return r.second.tcpFirst;
        }
        return 0u;
    };

    QProcess first;
    Stopper firstStopper{first};
    QVERIFY(startService(&first, {m_arguments}));
    QProcess probe;
    Stopper probeStopper{probe};
    probe.setProcessEnvironment(preloadEnvironment());
    probe.start(QStringLiteral(REDIRECTPROBE_PATH),
                {"paced", "web.test", QString::number(m_web.port()), "60", "150", QString::number(BodySize)});
    QVERIFY(probe.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(probeCount() > 0, 10000);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(leftovers(), QStringList());

    QProcess second;
    Stopper secondStopper{second};
    QVERIFY(startService(&second, {m_arguments}));
    QTRY_VERIFY_WITH_TIMEOUT(probeCount() > 0, 10000);
    QCOMPARE(probe.state(), QProcess::Running);
    second.terminate();
    QVERIFY(second.waitForFinished(10000));
    probe.kill();
}

QTEST_GUILESS_MAIN(TstCorvaneSvr)
#include "tst_corvanesvr.moc"
