// SPDX-License-Identifier: GPL-3.0-or-later
#include "countrylistbuilder.h"
#include "geoipresolver.h"
#include "relayspeedfilter.h"

#include "fakecontrolserver.h"
#include "torcontrol/torcontrol.h"

#include <QtTest>

namespace {

// The identity is one byte repeated 20 times, the length of a SHA-1 relay fingerprint, so relays
// in one list need different seeds to stay distinct.
FakeControlServer::Relay relay(const QString &name, char seed, const QString &address, quint64 bandwidth,
                               bool running = true)
{
    FakeControlServer::Relay r;
    r.name = name;
    r.identity = QByteArray(20, seed);
    r.address = address;
    r.bandwidth = bandwidth;
    r.running = running;
    return r;
}

// Addresses as Debian's database places them.
QList<FakeControlServer::Relay> sampleRelays()
{
    // Order matters: tests pick sk, at and de1 by index 0, 1 and 2. Only idle is not running, and
    // nowhere has a private address that maps to no country.
    return {
        relay("sk", 'a', "147.175.187.180", 3000), relay("at", 'b', "86.59.119.83", 300),
        relay("de1", 'c', "31.172.30.4", 2000),    relay("idle", 'd', "31.172.30.5", 5000, false),
        relay("nowhere", 'e', "10.1.2.3", 4000),   relay("de2", 'f', "31.172.30.6", 100),
    };
}

} // namespace

class TstCountryListBuilder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void refresh_data();
    void refresh();
    void endsWhenTorStops();
    void endsWhenConnectionDrops_data();
    void endsWhenConnectionDrops();
    void newDescriptors();
    void newerRefreshSupersedes();
    void refreshAgain_data();
    void refreshAgain();

private:
    bool connectTo(FakeControlServer &server);

    // Both are made anew by init() and deleted by cleanup(), which Qt Test runs around each test
    // function and each data row.
    GeoIpResolver *geoIp = nullptr;
    TorControl *tc = nullptr;
    // Names in the order in which the filter callback saw them, so both skipped and repeated
    // relays show up.
    QStringList filtered;
    QStringList slowRelays;
    bool slowChanged = false;
    // Calls of the second and third setNetwork callbacks. A run that is cut short must leave both
    // at 0.
    int checks = 0;
    int renewals = 0;
};

void TstCountryListBuilder::init()
{
    geoIp = new GeoIpResolver;
    QVERIFY(geoIp->openDatabase("/usr/share/GeoIP/GeoIP.dat"));
    geoIp->setUseLocalDatabase(true);
    tc = new TorControl(0);
    filtered.clear();
    slowRelays.clear();
    slowChanged = false;
    checks = renewals = 0;
}

void TstCountryListBuilder::cleanup()
{
    delete tc;
    delete geoIp;
}

bool TstCountryListBuilder::connectTo(FakeControlServer &server)
{
    if (!server.start())
        return false;
    QSignalSpy connected(tc, &TorControl::connected);
    tc->connect(QHostAddress::LocalHost, server.port());
    return connected.wait(10000) || tc->isConnected();
}

void TstCountryListBuilder::refresh_data()
{
    QTest::addColumn<bool>("microdescriptors");
    QTest::addColumn<bool>("refuseAll");
    QTest::newRow("microdescriptors") << true << false;
    QTest::newRow("full descriptors, desc/all-recent") << false << false;
    QTest::newRow("full descriptors, keys") << false << true;
}

void TstCountryListBuilder::refresh()
{
    QFETCH(bool, microdescriptors);
    QFETCH(bool, refuseAll);
    FakeControlServer server;
    server.setRelays(sampleRelays(), microdescriptors);
    server.setRefuseAll(refuseAll);
    QVERIFY(connectTo(server));

    CountryListBuilder builder(tc, geoIp);
    const int minSpeed = RelaySpeedFilter::minSpeedFromSetting("0.5");
    builder.setNetwork({[&](const RelayRecord &d) {
                            filtered << d.name();
                            return RelaySpeedFilter::apply(d.id(), d.effectiveBandwidth(), minSpeed, slowRelays,
                                                           slowChanged);
                        },
                        [&] { ++checks; }, [&] { ++renewals; }});
    QSignalSpy range(&builder, &CountryListBuilder::progressRangeChanged);
    QSignalSpy progress(&builder, &CountryListBuilder::progressChanged);
    QSignalSpy headers(&builder, &CountryListBuilder::headersChanged);
    QVERIFY(builder.refresh());

    // Every running relay is filtered once; the one that is not running is skipped.
    QCOMPARE(filtered, (QStringList{"sk", "at", "de1", "nowhere", "de2"}));
    QCOMPARE(checks, 1);
    QCOMPARE(renewals, 1);
    QCOMPARE(slowRelays.size(), 2); // at (300 KB/s) and de2 (100 KB/s) are under 512
    QVERIFY(slowRelays.contains(FakeControlServer::fingerprintOf(sampleRelays().at(1))));

    // Only relays that pass count; the one without a country counts as a server only.
    QCOMPARE(builder.countries().keys(), (QStringList{"Germany", "Slovakia"}));
    QCOMPARE(builder.countries().value("Germany").servers, 1);
    QCOMPARE(builder.countries().value("Germany").code, QStringLiteral("DE"));
    QCOMPARE(builder.serverCount(), 3);
    QCOMPARE(headers.first(), (QVariantList{0, 0}));
    QCOMPARE(headers.last(), (QVariantList{2, 3}));

    QCOMPARE(range.size(), 1);
    QCOMPARE(range.first().first().toInt(), 12);
    QCOMPARE(progress.last().first().toInt(), 12);
    // 0, five relays, three accepted, then the maximum.
    QCOMPARE(progress.size(), 1 + 5 + 3 + 1);

    // Full descriptors come in one request: all of them, or the keys of the
    // running relays when tor refuses that. Microdescriptors hold nothing the
    // list reads: none is asked for.
    QStringList keys;
    for (const FakeControlServer::Relay &r : sampleRelays()) {
        if (r.running)
            keys << "desc/id/" + FakeControlServer::fingerprintOf(r);
    }
    QStringList expected;
    if (!microdescriptors)
        expected << "GETINFO desc/all-recent";
    if (refuseAll)
        expected << "GETINFO " + keys.join(' ');
    QCOMPARE(server.commands().filter(QRegularExpression("^GETINFO (md|desc)/")), expected);
}

void TstCountryListBuilder::endsWhenTorStops()
{
    FakeControlServer server;
    server.setRelays(sampleRelays());
    QVERIFY(connectTo(server));
    CountryListBuilder builder(tc, geoIp);
    builder.setNetwork({{}, [&] { ++checks; }, [&] { ++renewals; }});
    int asked = 0;
    builder.setRunningCheck([&] { return ++asked < 2; });
    QSignalSpy progress(&builder, &CountryListBuilder::progressChanged);
    QVERIFY(!builder.refresh());
    // Stopped at the second relay: 0, then two relays.
    QCOMPARE(progress.size(), 3);
    QCOMPARE(progress.last().first().toInt(), 2);
    QCOMPARE(checks, 0);
    QCOMPARE(renewals, 0);
    QVERIFY(builder.countries().isEmpty());
}

void TstCountryListBuilder::endsWhenConnectionDrops_data()
{
    QTest::addColumn<bool>("refuseAll");
    QTest::addColumn<int>("answered");
    QTest::addColumn<int>("requests");
    // desc/all-recent is the only descriptor request: lost, it ends the refresh.
    QTest::newRow("desc/all-recent lost") << false << 0 << 1;
    // 246 running relays take three requests of keys after the refused
    // desc/all-recent: the second is lost, the third never sent.
    QTest::newRow("second request of keys lost") << true << 150 << 3;
}

void TstCountryListBuilder::endsWhenConnectionDrops()
{
    QFETCH(bool, refuseAll);
    QFETCH(int, answered);
    QFETCH(int, requests);
    FakeControlServer server;
    const QList<FakeControlServer::Relay> relays = sampleRelays() + FakeControlServer::randomRelays(241, 7);
    server.setRelays(relays, false);
    server.setRefuseAll(refuseAll);
    server.setDisconnectAfterDescriptors(answered);
    QVERIFY(connectTo(server));
    CountryListBuilder builder(tc, geoIp);
    builder.setNetwork({{}, [&] { ++checks; }, [&] { ++renewals; }});
    QSignalSpy progress(&builder, &CountryListBuilder::progressChanged);
    QVERIFY(!builder.refresh());
    QCOMPARE(checks, 0);
    QCOMPARE(renewals, 0);
    QCOMPARE(server.commands().filter(QRegularExpression("^GETINFO desc/(all-recent|id/)")).size(), requests);
    QCOMPARE(progress.last().first().toInt(), 0);
}

void TstCountryListBuilder::newDescriptors()
{
    FakeControlServer server;
    server.setRelays(sampleRelays(), false);
    QVERIFY(connectTo(server));
    CountryListBuilder builder(tc, geoIp);
    builder.setNetwork({[&](const RelayRecord &d) {
                            filtered << d.name();
                            return d.name() != "de1";
                        },
                        [&] { ++checks; }, [&] { ++renewals; }});
    QSignalSpy headers(&builder, &CountryListBuilder::headersChanged);
    const QList<FakeControlServer::Relay> relays = sampleRelays();
    builder.newDescriptors({FakeControlServer::fingerprintOf(relays.at(0)),
                            FakeControlServer::fingerprintOf(relays.at(2)), "0000000000000000000000000000000000000000"},
                           false);
    QCOMPARE(filtered, (QStringList{"sk", "de1"}));
    QCOMPARE(builder.countries().keys(), QStringList{"Slovakia"});
    // One request for the three; the unknown key refuses it, so each is asked alone.
    QCOMPARE(server.commands().filter("GETINFO desc/id/").size(), 4);
    QCOMPARE(server.commands().filter("GETINFO desc/id/").first().count("desc/id/"), 3);
    QCOMPARE(checks, 0);
    QVERIFY(headers.isEmpty());
    builder.newDescriptors({FakeControlServer::fingerprintOf(relays.at(1))}, true);
    QCOMPARE(builder.countries().keys(), (QStringList{"Austria ", "Slovakia"}));
    QCOMPARE(checks, 1);
    QCOMPARE(renewals, 0);
}

void TstCountryListBuilder::newerRefreshSupersedes()
{
    FakeControlServer server;
    server.setRelays(sampleRelays());
    QVERIFY(connectTo(server));
    CountryListBuilder builder(tc, geoIp);
    builder.setNetwork({{}, [&] { ++checks; }, [&] { ++renewals; }});
    bool inner = false;
    bool innerResult = false;
    connect(&builder, &CountryListBuilder::progressChanged, this, [&](int value) {
        if (value == 2 && !inner) {
            inner = true;
            innerResult = builder.refresh();
        }
    });
    QVERIFY(!builder.refresh());
    QVERIFY(innerResult);
    QCOMPARE(checks, 1);
    QCOMPARE(builder.countries().value("Germany").servers, 2);
    QCOMPARE(builder.serverCount(), 5);
}

void TstCountryListBuilder::refreshAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("countries");
    QTest::addColumn<int>("germany");
    QTest::newRow("nothing changed") << "" << QStringList{"Germany", "Slovakia"} << 1;
    // The relay in Slovakia moves to Germany: it is not counted where it was.
    QTest::newRow("a relay moved") << "moved" << QStringList{"Germany"} << 2;
    QTest::newRow("a relay left") << "left" << QStringList{"Germany"} << 1;
    QTest::newRow("local lookups off") << "lookups off" << QStringList{} << 0;
    QTest::newRow("database opened again") << "reopened" << QStringList{"Germany", "Slovakia"} << 1;
}

void TstCountryListBuilder::refreshAgain()
{
    QFETCH(QString, change);
    QFETCH(QStringList, countries);
    QFETCH(int, germany);
    FakeControlServer server;
    QList<FakeControlServer::Relay> relays = sampleRelays();
    server.setRelays(relays);
    QVERIFY(connectTo(server));
    CountryListBuilder builder(tc, geoIp);
    builder.setNetwork({[&](const RelayRecord &d) {
                            filtered << d.name();
                            return d.effectiveBandwidth() >= 512;
                        },
                        {},
                        {}});
    QVERIFY(builder.refresh());
    QCOMPARE(builder.countries().keys(), (QStringList{"Germany", "Slovakia"}));

    int servers = 3;
    if (change == "moved") {
        relays[0].address = "31.172.30.7";
    } else if (change == "left") {
        relays.removeFirst();
        servers = 2;
    } else if (change == "lookups off") {
        geoIp->setUseLocalDatabase(false);
    } else if (change == "reopened") {
        QVERIFY(geoIp->openDatabase("/usr/share/GeoIP/GeoIP.dat"));
    }
    server.setRelays(relays);
    filtered.clear();
    QVERIFY(builder.refresh());
    // Every relay is filtered again, and counted where it is now.
    QCOMPARE(filtered.size(), relays.size() - 1);
    QCOMPARE(builder.countries().keys(), countries);
    QCOMPARE(builder.countries().value("Germany").servers, germany);
    QCOMPARE(builder.serverCount(), servers);
}

QTEST_GUILESS_MAIN(TstCountryListBuilder)
#include "tst_countrylistbuilder.moc"
