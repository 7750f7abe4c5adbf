// SPDX-License-Identifier: GPL-3.0-or-later
// The country list refresh against a fake control port holding 10,000
// running relays, beside a bare loop of the same GETINFO requests over the
// same connection, in the same run. A 5 ms timer on the GUI thread records
// the longest gap between its ticks while the refresh runs.
#include "fakecontrolserver.h"

#include "appconfig.h"
#include "countrylistbuilder.h"
#include "countrytree.h"
#include "geoipresolver.h"
#include "rtornetwork.h"

#include "torcontrol/relaystatus.h"
#include "torcontrol/torcontrol.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

int relayCount = 10000;

void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

class StallMeter : public QObject
{
public:
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
    }
    void start()
    {
        worst = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    double stop()
    {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        timer.stop();
        return worst / 1e6;
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
};

double bareLoop(TorControl &tc)
{
    QElapsedTimer t;
    t.start();
    const QStringList lines = tc.getInfo(QStringLiteral("ns/all")).toStringList();
    int asked = 0;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("r ")))
            continue;
        // The identity of the "r " line, as the refresh asks for it.
        const QByteArray identity = QByteArray::fromBase64(line.section(' ', 2, 2).toLatin1() + "=");
        tc.getInfo(QStringLiteral("md/id/") + QString::fromLatin1(identity.toHex().toUpper()));
        ++asked;
    }
    if (asked != relayCount)
        std::fprintf(stderr, "bare loop asked for %d descriptors\n", asked);
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The filter's debug line lists every slow relay.
    qInstallMessageHandler(quietDebug);
    if (qEnvironmentVariableIntValue("CORVANE_BENCH_RELAYS") > 0)
        relayCount = qEnvironmentVariableIntValue("CORVANE_BENCH_RELAYS");
    // The network manager resolves its probe host at construction: keep it on loopback.
    AppConfig::appSettings.entry(RTorNetwork::ProbeHostKey) = QStringLiteral("localhost");
    AppConfig::appSettings.entry(RTorNetwork::ProbeAddressKey) = QStringLiteral("127.0.0.1");
    AppConfig::appSettings.entry(QStringLiteral("minispeed")) = QStringLiteral("0.5");

    FakeControlServer server;
    server.setRelays(FakeControlServer::randomRelays(relayCount, 20261218));
    if (!server.start()) {
        std::fprintf(stderr, "fake control port did not start\n");
        return 1;
    }

    TorControl tc(0);
    {
        QEventLoop loop;
        QObject::connect(&tc, &TorControl::connected, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        tc.connect(QHostAddress::LocalHost, server.port());
        loop.exec();
    }
    if (!tc.isConnected()) {
        std::fprintf(stderr, "no control connection\n");
        return 1;
    }

    GeoIpResolver geoIp;
    geoIp.openDatabase(GeoIpResolver::defaultDatabasePath());
    geoIp.setUseLocalDatabase(true);
    RTorNetwork network;

    // The window's part: the tree and the progress bar, on screen.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *tree = new QTreeWidget;
    auto *progress = new QProgressBar;
    layout->addWidget(tree);
    layout->addWidget(progress);
    CountryTree::setUp(tree);
    window.resize(400, 500);
    if (!qEnvironmentVariableIsSet("CORVANE_BENCH_HIDDEN"))
        window.show();
    QCoreApplication::processEvents();

    CountryListBuilder builder(&tc, &geoIp);
    builder.setNetwork(
        {[&](const RelayDescriptor &d) { return network.filterRelay(d); }, [&] { network.checkExlude(&tc); }, [] {}});
    CountryTree view(tree, progress, &builder);

    StallMeter meter;
    double bare = 1e18, refresh = 1e18, stall = 0;
    // A warm-up round, then the best of five of each, interleaved: the
    // machine's load moves single rounds by tens of percent.
    for (int round = 0; round < 6; ++round) {
        const double b = bareLoop(tc);
        QElapsedTimer t;
        meter.start();
        t.start();
        const bool complete = builder.refresh();
        const double r = t.nsecsElapsed() / 1e6;
        const double s = meter.stop();
        if (!complete) {
            std::fprintf(stderr, "refresh ended early\n");
            return 1;
        }
        if (round == 0)
            continue;
        bare = std::min(bare, b);
        refresh = std::min(refresh, r);
        stall = std::max(stall, s);
    }
    std::fprintf(stderr, "countries %d, servers %d, slow relays %d\n", int(builder.countries().size()),
                 builder.serverCount(), int(network.excludedRelayList().size()));

    std::printf("BENCH country_refresh_ms %.1f ms\n", refresh);
    std::printf("BENCH country_refresh_bare_ms %.1f ms\n", bare);
    std::printf("BENCH country_refresh_ratio %.2f x\n", refresh / bare);
    std::printf("BENCH country_refresh_max_stall_ms %.1f ms\n", stall);
    return 0;
}
