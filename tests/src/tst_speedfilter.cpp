// SPDX-License-Identifier: GPL-3.0-or-later
#include "appconfig.h"
#include "countryselection.h"
#include "rtornetwork.h"
#include "toroptioncollector.h"

#include "common/varstore.h"
#include "torcontrol/torcontrol.h"

#include <QtTest>

namespace {

// Relay fingerprints are 40 hex digits, so c must be a hex digit for tor to accept the result in
// ExcludeNodes; the tests use 'a' to 'e'.
QString fingerprint(char c)
{
    return QString(40, QLatin1Char(c));
}

// A full descriptor with the three bandwidths in bytes per second.
RelayDescriptor descriptor(char c, quint64 average, quint64 burst, quint64 observed, bool hibernating = false)
{
    QString spaced;
    const QString fp = fingerprint(c);
    // Descriptors write the fingerprint as ten groups of four digits. The test on i keeps a space
    // from going before the first group.
    for (int i = 0; i < fp.size(); i += 4)
        spaced += (i ? " " : "") + fp.mid(i, 4);
    QStringList lines{"router relay" + QString(c) + " 198.51.100.7 9001 0 0", "fingerprint " + spaced,
                      QString("bandwidth %1 %2 %3").arg(average).arg(burst).arg(observed)};
    if (hibernating)
        lines << "hibernating 1";
    return RelayDescriptor(lines, false);
}

} // namespace

// The slow-relay filter of the network manager, and what it leaves in a real
// tor (DisableNetwork 1) together with the user's excluded countries.
class TstSpeedFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void filterRelay_data();
    void filterRelay();
    void relayGetsFaster();
    void excludedCountryStaysExcluded();
    void lastSlowRelayLeaves();
    void collectedOptionsInOneSetConf();

private:
    QString getConf(const QString &key);

    // Holds the torrc, tor's data folder, the port file and the cookie. It is declared before tor
    // and so destroyed after it, which means the folder is not removed under a live process.
    QTemporaryDir dir;
    QProcess tor;
    // Created in initTestCase and deleted in cleanupTestCase. It stays null if the setup fails
    // before that point, and deleting null does nothing.
    TorControl *tc = nullptr;
    QTcpSocket second;
};

void TstSpeedFilter::initTestCase()
{
    // The network manager resolves its probe host at construction: keep it on loopback.
    AppConfig::appSettings.entry(RTorNetwork::ProbeHostKey) = "localhost";
    AppConfig::appSettings.entry(RTorNetwork::ProbeAddressKey) = "127.0.0.1";

    QVERIFY(dir.isValid());
    QFile empty(dir.filePath("empty.torrc"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile torrc(dir.filePath("torrc"));
    QVERIFY(torrc.open(QIODevice::WriteOnly));
    torrc.write(QString("DisableNetwork 1\nSocksPort 0\nDataDirectory %1/data\nControlPort 127.0.0.1:auto\n"
                        "ControlPortWriteToFile %1/port\nCookieAuthentication 1\nLog notice stdout\n")
                    .arg(dir.path())
                    .toLocal8Bit());
    torrc.close();
    tor.setProgram(QStandardPaths::findExecutable("tor").isEmpty() ? "/usr/sbin/tor" : "tor");
    tor.setArguments({"--defaults-torrc", empty.fileName(), "-f", torrc.fileName()});
    tor.start();
    QVERIFY(tor.waitForStarted());
    auto portFileText = [this] {
        QFile f(dir.filePath("port"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(portFileText().contains('\n'), 30000);
    const QString line = portFileText().trimmed();
    const quint16 port = line.section(':', -1).toUShort();
    QVERIFY2(port, qPrintable(line));
    QFile cookieFile(dir.filePath("data/control_auth_cookie"));
    QVERIFY(cookieFile.open(QIODevice::ReadOnly));
    const QByteArray cookie = cookieFile.readAll();

    tc = new TorControl(0);
    QSignalSpy connected(tc, &TorControl::connected);
    tc->connect(QHostAddress::LocalHost, port);
    QVERIFY(connected.wait(10000) || tc->isConnected());
    QString err;
    QVERIFY2(tc->authenticate(cookie, &err), qPrintable(err));

    second.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(second.waitForConnected(5000));
    second.write("AUTHENTICATE " + cookie.toHex() + "\r\n");
    QTRY_VERIFY(second.canReadLine());
    QCOMPARE(second.readLine().trimmed(), QByteArray("250 OK"));
}

void TstSpeedFilter::cleanupTestCase()
{
    delete tc;
    if (tor.state() != QProcess::NotRunning) {
        tor.terminate();
        if (!tor.waitForFinished(10000))
            tor.kill();
        tor.waitForFinished();
    }
}

void TstSpeedFilter::init()
{
    for (const char *key : {"StrictExitNodes", "ExitNodes", "ExcludeNodes", "minispeed"})
        AppConfig::appSettings.entry(key).clear();
}

// GETCONF on the second connection: the values tor reports, comma-joined.
QString TstSpeedFilter::getConf(const QString &key)
{
    second.write("GETCONF " + key.toLatin1() + "\r\n");
    QStringList values;
    for (;;) {
        if (!second.canReadLine() && !second.waitForReadyRead(5000))
            return "(no answer)";
        while (second.canReadLine()) {
            const QString line = QString::fromLatin1(second.readLine()).trimmed();
            const QString value = line.mid(4).section('=', 1);
            if (!value.isEmpty())
                values << value;
            if (line.size() > 3 && line.at(3) == ' ')
                return values.join(',');
        }
    }
}

void TstSpeedFilter::filterRelay_data()
{
    QTest::addColumn<QString>("minispeed");
    QTest::addColumn<quint64>("smallest");
    QTest::addColumn<bool>("hibernating");
    QTest::addColumn<bool>("passes");
    QTest::newRow("511 KiB under 0.5") << "0.5" << quint64(524287) << false << false;
    QTest::newRow("512 KiB at 0.5") << "0.5" << quint64(524288) << false << true;
    QTest::newRow("1 is 1024 KiB, not Mbit") << "1" << quint64(1000 * 1024) << false << false;
    QTest::newRow("hibernating counts as 0") << "0.2" << quint64(10 << 20) << true << false;
    QTest::newRow("minimum 0 takes everything") << "0" << quint64(0) << true << true;
    QTest::newRow("setting not a number") << "fast" << quint64(0) << false << true;
}

void TstSpeedFilter::filterRelay()
{
    QFETCH(QString, minispeed);
    QFETCH(quint64, smallest);
    QFETCH(bool, hibernating);
    QFETCH(bool, passes);
    AppConfig::appSettings.entry("minispeed") = minispeed;
    RTorNetwork network;
    // The smallest of average, burst and observed counts; it sits in each place once.
    for (int place = 0; place < 3; ++place) {
        const quint64 big = smallest + (8 << 20);
        const RelayDescriptor d = descriptor(char('a' + place), place == 0 ? smallest : big,
                                             place == 1 ? smallest : big, place == 2 ? smallest : big, hibernating);
        QCOMPARE(network.filterRelay(d), passes);
        QVERIFY(network.relays().contains(d.id()));
        QCOMPARE(network.excludedRelayList().contains(d.id()), !passes);
    }
    // An unchanged list is not sent again.
    QCOMPARE(network.checkExlude(tc), !passes);
    QVERIFY(!network.checkExlude(tc));
}

void TstSpeedFilter::relayGetsFaster()
{
    AppConfig::appSettings.entry("minispeed") = "1";
    RTorNetwork network;
    QVERIFY(!network.filterRelay(descriptor('a', 1 << 20, 1 << 20, 100 << 10)));
    QVERIFY(!network.filterRelay(descriptor('b', 1 << 20, 1 << 20, 200 << 10)));
    QVERIFY(network.checkExlude(tc));
    QCOMPARE(getConf("ExcludeNodes"), fingerprint('a') + "," + fingerprint('b'));
    QVERIFY(network.filterRelay(descriptor('a', 4 << 20, 4 << 20, 4 << 20)));
    QCOMPARE(network.excludedRelayList(), QStringList{fingerprint('b')});
    QVERIFY(network.checkExlude(tc));
    QCOMPARE(getConf("ExcludeNodes"), fingerprint('b'));
}

void TstSpeedFilter::excludedCountryStaysExcluded()
{
    // The user excluded Germany and Sweden on the Countries page ...
    CountrySelection::store(AppConfig::appSettings, false, "{DE},{SE}");
    VarStore options;
    TorOptionCollector::collect(AppConfig::appSettings, options);
    QVERIFY(tc->setConf(QMultiHash<QString, QString>(options.toHash())));
    QVERIFY(getConf("ExcludeNodes").startsWith("{DE},{SE}"));

    // ... then raised the minimum: the slow relays join the countries.
    AppConfig::appSettings.entry("minispeed") = "2";
    RTorNetwork network;
    QVERIFY(!network.filterRelay(descriptor('c', 1 << 20, 1 << 20, 1 << 20)));
    QVERIFY(network.checkExlude(tc));
    const QStringList excluded = getConf("ExcludeNodes").split(',');
    QVERIFY2(excluded.contains("{DE}") && excluded.contains("{SE}") && excluded.contains(fingerprint('c')),
             qPrintable(excluded.join(',')));
}

void TstSpeedFilter::lastSlowRelayLeaves()
{
    // Use mode: nothing but slow relays in ExcludeNodes; when the last one
    // leaves, the option goes back to tor's default (no exclusion).
    CountrySelection::store(AppConfig::appSettings, true, "{NL}");
    AppConfig::appSettings.entry("minispeed") = "0.5";
    RTorNetwork network;
    QVERIFY(!network.filterRelay(descriptor('d', 1 << 10, 1 << 10, 1 << 10)));
    QVERIFY(network.checkExlude(tc));
    QCOMPARE(getConf("ExcludeNodes"), fingerprint('d'));
    QVERIFY(network.filterRelay(descriptor('d', 1 << 20, 1 << 20, 1 << 20)));
    QVERIFY(network.checkExlude(tc));
    QCOMPARE(getConf("ExcludeNodes"), QString());
}

void TstSpeedFilter::collectedOptionsInOneSetConf()
{
    // What Apply sends, accepted by tor in one SETCONF, slow relays included.
    CountrySelection::store(AppConfig::appSettings, true, "{DE},{NL}");
    VarStore options;
    TorOptionCollector::collect(AppConfig::appSettings, options, {fingerprint('e')});
    QString err;
    QVERIFY2(tc->setConf(QMultiHash<QString, QString>(options.toHash()), &err), qPrintable(err));
    QCOMPARE(getConf("ExitNodes"), QStringLiteral("{DE},{NL}"));
    QCOMPARE(getConf("StrictNodes"), QStringLiteral("1"));
    QCOMPARE(getConf("ExcludeNodes"), fingerprint('e'));

    CountrySelection::store(AppConfig::appSettings, false, "");
    VarStore cleared;
    TorOptionCollector::collect(AppConfig::appSettings, cleared);
    QVERIFY(tc->setConf(QMultiHash<QString, QString>(cleared.toHash())));
    QCOMPARE(getConf("ExitNodes"), QString());
    QCOMPARE(getConf("ExcludeNodes"), QString());
    QCOMPARE(getConf("StrictNodes"), QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(TstSpeedFilter)
#include "tst_speedfilter.moc"
