// SPDX-License-Identifier: GPL-3.0-or-later
#include "countrylistbuilder.h"
#include "geoipresolver.h"
#include "relayspeedfilter.h"

#include "fakecontrolserver.h"
#include "torcontrol/torcontrol.h"

#include <QtTest>

namespace {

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
    void endsWhenConnectionDrops();
    void newDescriptors();
    void newerRefreshSupersedes();

private:
    bool connectTo(FakeControlServer &server);

    GeoIpResolver *geoIp = nullptr;
    TorControl *tc = nullptr;
    QStringList filtered;
    QStringList slowRelays;
    bool slowChanged = false;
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
    QTest::newRow("microdescriptors") << true;
    QTest::newRow("full descriptors") << false;
}

void TstCountryListBuilder::refresh()
{
    QFETCH(bool, microdescriptors);
    FakeControlServer server;
    server.setRelays(sampleRelays(), microdescriptors);
    QVERIFY(connectTo(server));

    CountryListBuilder builder(tc, geoIp);
    const int minSpeed = RelaySpeedFilter::minSpeedFromSetting("0.5");
    builder.setNetwork({[&](const RelayDescriptor &d) {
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

    const QString prefix = microdescriptors ? "GETINFO md/id/" : "GETINFO desc/id/";
    QCOMPARE(server.commands().filter(prefix).size(), 5);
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
    QVERIFY(!builder.refresh());
    QCOMPARE(server.commands().filter("GETINFO md/id/").size(), 2);
    QCOMPARE(checks, 0);
    QCOMPARE(renewals, 0);
    QVERIFY(builder.countries().isEmpty());
}

void TstCountryListBuilder::endsWhenConnectionDrops()
{
    FakeControlServer server;
    QList<FakeControlServer::Relay> relays = sampleRelays();
    for (int i = 0; i < 40; ++i)
        relays << relay(QString("more%1").arg(i), char('g' + i), "31.172.30.4", 3000);
    server.setRelays(relays);
    server.setDisconnectAfterDescriptors(1);
    QVERIFY(connectTo(server));
    CountryListBuilder builder(tc, geoIp);
    builder.setNetwork({{}, [&] { ++checks; }, [&] { ++renewals; }});
    QVERIFY(!builder.refresh());
    QCOMPARE(checks, 0);
    QCOMPARE(renewals, 0);
    QVERIFY(server.commands().filter("GETINFO md/id/").size() < relays.size() - 1);
}

void TstCountryListBuilder::newDescriptors()
{
    FakeControlServer server;
    server.setRelays(sampleRelays(), false);
    QVERIFY(connectTo(server));
    CountryListBuilder builder(tc, geoIp);
    builder.setNetwork({[&](const RelayDescriptor &d) {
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

QTEST_GUILESS_MAIN(TstCountryListBuilder)
#include "tst_countrylistbuilder.moc"
