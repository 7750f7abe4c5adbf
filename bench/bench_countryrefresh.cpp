// SPDX-License-Identifier: GPL-3.0-or-later
// The country list refresh against fake control ports holding 10,000 and
// 50,000 running relays, beside its floor in the same run: a bare blocking
// client doing the same requests on the same port (GETINFO ns/all, and
// desc/all-recent where tor uses full descriptors) and parsing the status
// entries with the program's parser. A 5 ms timer on the GUI thread records the longest gap
// between its ticks while the refresh runs. Rounds of the four take turns;
// the figures are medians, the stall the worst of all rounds. The first
// round, whose refresh can keep nothing from an earlier one, is reported on
// its own and left out of the medians.
#include "bareclient.h"
#include "benchstats.h"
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
#include <memory>

namespace {

const char *const benchName = "bench_countryrefresh";
const int rounds = 5;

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

// One synthetic network with everything that refreshes it: the port, the
// program's controller, network manager and builder, and the window's tree
// and progress bar on screen.
struct Network
{
    explicit Network(int relays) : size(relays)
    {
        const QList<FakeControlServer::Relay> list = FakeControlServer::randomRelays(relays, 20261218 + relays);
        // "minispeed" 0.5: relays of 512 KiB/s and more pass the filter.
        for (const FakeControlServer::Relay &r : list)
            expected += r.running && r.bandwidth >= 512 ? 1 : 0;
        server.setRelays(list);
    }

    bool connect(GeoIpResolver *geoIp)
    {
        if (!server.start() || !bare.connectTo(server.port()))
            return false;
        QEventLoop loop;
        QObject::connect(&tc, &TorControl::connected, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        tc.connect(QHostAddress::LocalHost, server.port());
        if (!tc.isConnected())
            loop.exec();
        if (!tc.isConnected())
            return false;
        window.reset(new QWidget);
        auto *layout = new QVBoxLayout(window.get());
        auto *tree = new QTreeWidget;
        auto *progress = new QProgressBar;
        layout->addWidget(tree);
        layout->addWidget(progress);
        CountryTree::setUp(tree);
        window->resize(400, 500);
        window->show();
        builder.reset(new CountryListBuilder(&tc, geoIp));
        builder->setNetwork({[this](const RelayRecord &d) { return network.filterRelay(d); },
                             [this] { network.checkExlude(&tc); }, [] {}});
        view.reset(new CountryTree(tree, progress, builder.get()));
        microdescriptors = tc.useMicrodescriptors();
        return true;
    }

    // The floor: the same requests on a bare client, and the status parse.
    bool floor(double *ms)
    {
        QElapsedTimer t;
        t.start();
        if (bare.command("GETINFO ns/all") < 0)
            return false;
        const QStringList lines = QString::fromLatin1(bare.reply()).split(QStringLiteral("\r\n"));
        const int parsed = TorControl::parseNetworkStatus(lines.mid(1, lines.size() - 4)).size();
        if (!microdescriptors && bare.command("GETINFO desc/all-recent") < 0)
            return false;
        *ms = t.nsecsElapsed() / 1e6;
        return parsed == size;
    }

    bool refresh(StallMeter &meter, double *ms, double *stall)
    {
        QElapsedTimer t;
        meter.start();
        t.start();
        const bool complete = builder->refresh();
        *ms = t.nsecsElapsed() / 1e6;
        *stall = meter.stop();
        if (!complete)
            std::fprintf(stderr, "%s: the refresh of %d relays ended early\n", benchName, size);
        else if (builder->serverCount() != expected)
            std::fprintf(stderr, "%s: %d servers counted of %d\n", benchName, builder->serverCount(), expected);
        return complete && builder->serverCount() == expected;
    }

    int size;
    int expected = 0;
    bool microdescriptors = true;
    FakeControlServer server;
    BareClient bare;
    TorControl tc{0};
    RTorNetwork network;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<CountryListBuilder> builder;
    std::unique_ptr<CountryTree> view;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The filter's debug line lists every slow relay.
    qInstallMessageHandler(quietDebug);
    // The network manager resolves its probe host at construction: keep it on loopback.
    AppConfig::appSettings.entry(RTorNetwork::ProbeHostKey) = QStringLiteral("localhost");
    AppConfig::appSettings.entry(RTorNetwork::ProbeAddressKey) = QStringLiteral("127.0.0.1");
    AppConfig::appSettings.entry(QStringLiteral("minispeed")) = QStringLiteral("0.5");

    GeoIpResolver geoIp;
    if (!geoIp.openDatabase(GeoIpResolver::defaultDatabasePath()))
        return bench::failed(benchName, "no GeoIP database");
    geoIp.setUseLocalDatabase(true);

    Network small(10000), large(50000);
    if (!small.connect(&geoIp) || !large.connect(&geoIp))
        return bench::failed(benchName, "no control connection to the fake ports");
    QCoreApplication::processEvents();

    StallMeter meter;
    std::vector<double> smallMs, smallFloor, smallRatio, largeMs, largeFloor;
    double stall = 0, firstS = 0, firstRatio = 0;
    // A warm-up round, then the measured ones.
    for (int round = 0; round <= rounds; ++round) {
        double floorS = 0, floorL = 0, refreshS = 0, refreshL = 0, stallS = 0, stallL = 0;
        if (!small.floor(&floorS) || !large.floor(&floorL))
            return bench::failed(benchName, "the bare client's requests failed");
        if (!small.refresh(meter, &refreshS, &stallS) || !large.refresh(meter, &refreshL, &stallL))
            return bench::failed(benchName, "a refresh did not count the network");
        if (round == 0) {
            // The first refresh finds nothing it can keep from an earlier one.
            firstS = refreshS;
            firstRatio = refreshS / floorS;
            continue;
        }
        smallMs.push_back(refreshS);
        smallFloor.push_back(floorS);
        smallRatio.push_back(refreshS / floorS);
        largeMs.push_back(refreshL);
        largeFloor.push_back(floorL);
        stall = std::max(stall, stallL);
    }
    // Without countries the refresh skipped the lookups it is timed for.
    if (small.builder->countries().isEmpty() || large.builder->countries().isEmpty())
        return bench::failed(benchName, "no relay was placed in a country");
    std::fprintf(stderr, "countries %d, servers %d, slow relays %d (10,000 relays)\n",
                 int(small.builder->countries().size()), small.builder->serverCount(),
                 int(small.network.excludedRelayList().size()));

    bench::figure("country_refresh_10k_ms", median(smallMs), "ms");
    bench::figure("country_refresh_floor_10k_ms", median(smallFloor), "ms");
    bench::figure("country_refresh_vs_floor_ratio", median(smallRatio), "x");
    bench::figure("country_refresh_first_10k_ms", firstS, "ms");
    bench::figure("country_refresh_first_vs_floor_ratio", firstRatio, "x");
    bench::figure("country_refresh_50k_ms", median(largeMs), "ms");
    bench::figure("country_refresh_floor_50k_ms", median(largeFloor), "ms");
    bench::figure("country_refresh_50k_vs_10k_ratio", median(largeMs) / median(smallMs), "x");
    bench::figure("country_refresh_max_stall_ms", stall, "ms");
    return 0;
}
