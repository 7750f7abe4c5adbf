// SPDX-License-Identifier: GPL-3.0-or-later
// Start to Established: the program's own start against the test network,
// beside a bare client that launches the same daemon with the same ten
// arguments and waits for tor's CIRCUIT_ESTABLISHED, in the same run.
//
//   tools/setup/netns tests/isolate gui <build>/bench/bench_start [runs]
//
// Uses $CORVANE_TESTNET_DIR when it holds a running network, else brings one
// up in a temporary folder (and down again at the end).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "benchstats.h"

#include "appconfig.h"
#include "mainwindow.h"
#include "samples.h"
#include "torlaunch.h"

// Measures two cold starts per run, first the bare daemon through bareStart, then the program by
// clicking the start button of a real MainWindow. main first finds or brings up the network and
// fills the settings, which must be in place before the window is built. Both starts use the same
// control port, so each run begins by waiting until nobody listens there. While the program
// starts, waitFor keeps the event loop turning, which drives both the window and the stall timer.
// Only runs where both starts succeed enter the medians.
static QTextStream out(stdout);

static bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds without
    // handling any events.
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

static bool readLine(QTcpSocket &s, QString *line, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!s.canReadLine()) {
        if (t.elapsed() > timeoutMs)
            return false;
        // Waits in short slices so that the overall timeout is looked at in between.
        s.waitForReadyRead(50);
    }
    *line = QString::fromLatin1(s.readLine()).trimmed();
    return true;
}

// Milliseconds from the launch to CIRCUIT_ESTABLISHED, or -1.
static double bareStart(const QString &tor, const QString &dataFolder)
{
    // An empty data folder makes this a cold start, with nothing kept from an earlier run.
    QDir(dataFolder).removeRecursively();
    QDir().mkpath(dataFolder);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    // Started before the launch, so the cost of creating the process counts too.
    t.start();
    process.start(tor, torLaunchArguments(dataFolder));
    if (!process.waitForStarted(10000))
        return -1;
    double result = -1;
    QTcpSocket s;
    while (t.elapsed() < 60000) {
        process.readAll();
        s.connectToHost(QHostAddress::LocalHost, TorControlPort);
        if (s.waitForConnected(100))
            break;
        // Drops the failed attempt so that the same socket can connect again.
        s.abort();
        QThread::msleep(2);
    }
    // The port may listen a moment before the cookie is written.
    QFile cookie(torCookieFile(dataFolder));
    // The complete cookie is 32 bytes long; a shorter file is still being written.
    while (t.elapsed() < 60000 && cookie.size() != 32)
        QThread::msleep(2);
    QString line;
    if (s.state() == QAbstractSocket::ConnectedState && cookie.open(QIODevice::ReadOnly)) {
        // The events are switched on before the state is asked for. A circuit finished before the
        // query shows in its answer, a later one arrives as an event, so neither case is missed.
        s.write("AUTHENTICATE " + cookie.readAll().toHex() +
                "\r\nSETEVENTS STATUS_CLIENT\r\n"
                "GETINFO status/circuit-established\r\n");
        while (readLine(s, &line, 60000)) {
            process.readAll();
            if (line.contains("circuit-established=1") || line.contains("CIRCUIT_ESTABLISHED")) {
                result = t.elapsed();
                break;
            }
        }
    }
    s.abort();
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return result;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? QString(argv[1]).toInt() : 5;
    QTemporaryDir tmp;

    QString net = qEnvironmentVariable("CORVANE_TESTNET_DIR");
    bool ownNetwork = false;
    if (net.isEmpty() || !QFile::exists(net + "/testnet.env")) {
        net = tmp.filePath("testnet");
        out << "bringing the test network up in " << net << Qt::endl;
        if (QProcess::execute(CORVANE_SOURCE_DIR "/tools/testnet/up", {net}) != 0) {
            out << "bench_start: the test network did not come up" << Qt::endl;
            return 1;
        }
        ownNetwork = true;
    }
    QString webAddress = "127.0.0.80";
    QFile env(net + "/testnet.env");
    if (env.open(QIODevice::ReadOnly)) {
        for (const QByteArray &l : env.readAll().split('\n'))
            if (l.startsWith("TESTNET_WEB_ADDRESS="))
                webAddress = QString::fromLatin1(l.mid(20)).trimmed();
    }
    const QString tor = net + "/tor-client";

    QDir::setCurrent(CORVANE_PROGRAM_DIR);
    // A tag the program accepts (letters and digits), so that its blocks are
    // not those of a real copy; removed when the runs are over.
    const std::string tag = bench::shmTag("benchstart");
    qputenv("CORVANE_SHM_TAG", tag.c_str());
    const QString list = tmp.filePath("ld.so.preload");
    QFile preload(list);
    preload.open(QIODevice::WriteOnly);
    preload.write("/opt/corvane/libcorvane-redirect.so\n");
    preload.close();
    qputenv("CORVANE_PRELOAD_LIST", list.toLocal8Bit());
    AppConfig::fillDefaults();
    AppConfig::computeFolders();
    QDir().mkpath(AppConfig::dataFolder);
    AppConfig::appSettings.entry(TorExecutableKey) = tor;
    AppConfig::appSettings.entry(RTorNetwork::ProbeHostKey) = webAddress;
    AppConfig::appSettings.entry(RTorNetwork::ProbeAddressKey) = webAddress;
    // The test network's guards are its slow authorities: a minimum speed
    // would exclude every guard from the second start on.
    AppConfig::appSettings.entry(QStringLiteral("minispeed")) = QStringLiteral("0");

    MainWindow window;
    window.show();
    QPushButton *start = window.findChild<QPushButton *>("startBtn");
    QPushButton *stop = window.findChild<QPushButton *>("stopBtn");

    // A 5 ms timer that records how late it fires: the GUI thread's stalls.
    const int tick = 5;
    QElapsedTimer clock;
    qint64 last = 0, maxStall = 0, stallAt = 0, startedAt = 0;
    bool measuring = false;
    QString status, stallStatus;
    QObject::connect(&window, &MainWindow::statusShown, [&](const QString &text) { status = text; });
    QTimer stallTimer;
    QObject::connect(&stallTimer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (measuring && now - last - tick > maxStall) {
            maxStall = now - last - tick;
            stallAt = now - startedAt;
            stallStatus = status;
        }
        last = now;
    });
    clock.start();
    stallTimer.start(tick);

    std::vector<double> program, bare, stalls;
    for (int i = 0; i < runs; ++i) {
        // The last daemon must have let go of the ports.
        waitFor(
            [] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, TorControlPort);
                return !probe.waitForConnected(100);
            },
            30000);
        const double b = bareStart(tor, tmp.filePath(QString("bare%1").arg(i)));
        // A cold start, as the bare client has.
        QDir(torDataDirectory(AppConfig::dataFolder)).removeRecursively();
        maxStall = 0;
        last = clock.elapsed();
        measuring = true;
        startedAt = clock.elapsed();
        QElapsedTimer t;
        t.start();
        start->click();
        const bool ok = waitFor([&] { return window.anonymityState() == AnonymityState::Established; }, 120000);
        const double p = t.elapsed();
        measuring = false;
        stop->click();
        waitFor([&] { return window.anonymityState() == AnonymityState::NotRunning; }, 30000);
        if (!ok || b < 0) {
            out << "run " << i << ": failed (program " << ok << ", bare " << b << ", state "
                << int(window.anonymityState()) << ": " << status << ")" << Qt::endl;
            continue;
        }
        out << QString("run %1: program %2 ms, bare %3 ms, max stall %4 ms at %5 ms (%6)")
                   .arg(i)
                   .arg(p)
                   .arg(b)
                   .arg(maxStall)
                   .arg(stallAt)
                   .arg(stallStatus)
            << Qt::endl;
        program.push_back(p);
        bare.push_back(b);
        stalls.push_back(maxStall);
    }
    if (ownNetwork)
        QProcess::execute(CORVANE_SOURCE_DIR "/tools/testnet/down", {net});
    bench::removeTaggedBlocks(tag);
    if (int(program.size()) != runs)
        return bench::failed("bench_start", "not every run reached Established");
    out.flush();
    bench::figure("start_program_ms", median(program), "ms");
    bench::figure("start_bare_ms", median(bare), "ms");
    bench::figure("start_overhead_ms", median(program) - median(bare), "ms");
    bench::figure("start_max_stall_ms", *std::max_element(stalls.begin(), stalls.end()), "ms");
    return 0;
}
