// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "appconfig.h"
#include "capture.h"
#include "chaincheck.h"
#include "rtornetwork.h"

// Circuits as tor reported them (the capture of GETINFO circuit-status).
static QMap<QString, QString> capturedCircuits()
{
    QMap<QString, QString> lines;
    for (const QByteArray &raw : captureBytes("getinfo-circuit-status.txt").split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.isEmpty() || !line[0].isDigit())
            continue;
        lines.insert(line.section(' ', 0, 0), line);
    }
    return lines;
}

// A SOCKS 5 server that records each CONNECT target and then hangs up.
class FakeSocks : public QTcpServer
{
public:
    QStringList targets;

    FakeSocks()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the loop takes
            // them all.
            while (QTcpSocket *s = nextPendingConnection()) {
                // A request may arrive in pieces, so each socket gets its own buffer, which lives
                // until the socket is destroyed.
                auto *buffer = new QByteArray;
                connect(s, &QObject::destroyed, [buffer] { delete buffer; });
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] { consume(s, *buffer); });
            }
        });
    }

private:
    void consume(QTcpSocket *s, QByteArray &in)
    {
        in += s->readAll();
        // The greeting is a version byte, a count n and n method bytes, 2 + n in all: 05 01 00 is
        // complete with three bytes. What follows it stays in the buffer and is looked at in the
        // same call, in case the request came along with it.
        if (!s->property("greeted").toBool()) {
            if (in.size() < 2 || in.size() < 2 + quint8(in[1]))
                return;
            in.remove(0, 2 + quint8(in[1]));
            s->write(QByteArray("\x05\x00", 2));
            s->setProperty("greeted", true);
        }
        // An IPv4 request takes ten bytes: four of header, four of address and two of port. Byte 3
        // is the address type, and with a type other than 1 nothing is noted, so an entry in
        // targets also shows that the probe sent a numeric address.
        if (in.size() < 10 || in.at(3) != char(1))
            return;
        const QString address =
            QString("%1.%2.%3.%4").arg(quint8(in[4])).arg(quint8(in[5])).arg(quint8(in[6])).arg(quint8(in[7]));
        // High byte first: 1F 90 gives 31 * 256 + 144 = 8080. The quint8 casts matter because char
        // may be signed, and a byte over 127 would turn negative.
        const int port = (quint8(in[8]) << 8) | quint8(in[9]);
        targets << QString("%1:%2").arg(address).arg(port);
        // Hangs up without answering the request: the network has to learn of a new chain from
        // stream reports, not from a probe that succeeded.
        s->disconnectFromHost();
        s->deleteLater();
    }
};

class TstRTorNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void addCircuit_data();
    void addCircuit();
    void streamChangesChain_data();
    void streamChangesChain();
    void sameFingerprintsKeepTimer();
    void closedCircuitIsForgotten();
    void resetRestartsCount();
    void unchangedChainEndsProbing();
    void probesUseFallbackWhileUnresolved();
    void probesUseResolvedAddress();
    void settingsDefaults();
    void chainAfterExcludingChange_data();
    void chainAfterExcludingChange();

private:
    QMap<QString, QString> lines;
};

void TstRTorNetwork::initTestCase()
{
    lines = capturedCircuits();
    QVERIFY(lines.size() >= 10);
}

void TstRTorNetwork::init()
{
    AppConfig::appSettings.clear();
    // Never look up a public name from a test.
    AppConfig::appSettings.entry(RTorNetwork::ProbeHostKey) = "127.0.0.1";
}

void TstRTorNetwork::addCircuit_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("kept");
    QTest::newRow("built") << "3 BUILT $AA~a,$BB~b,$CC~c PURPOSE=GENERAL" << int(Circuit::Built) << true;
    QTest::newRow("launched") << "12 LAUNCHED BUILD_FLAGS=NEED_CAPACITY PURPOSE=GENERAL" << int(Circuit::Launched)
                              << true;
    QTest::newRow("extended") << "12 EXTENDED $AA~a" << int(Circuit::Extended) << true;
    QTest::newRow("failed") << "12 FAILED $AA~a REASON=TIMEOUT" << int(Circuit::Failed) << false;
    QTest::newRow("closed") << "3 CLOSED $AA~a,$BB~b,$CC~c REASON=FINISHED" << int(Circuit::Closed) << false;
}

void TstRTorNetwork::addCircuit()
{
    QFETCH(QString, line);
    RTorNetwork network;
    const Circuit c(line);
    QTEST(network.addCircuit(c), "status");
    QTEST(network.knownCircuits().contains(c.id()), "kept");
}

void TstRTorNetwork::streamChangesChain_data()
{
    QTest::addColumn<QString>("circuit"); // circuit id of the capture the stream names
    QTest::addColumn<int>("status");      // the stream's status
    QTest::addColumn<bool>("changes");
    QTest::addColumn<QString>("socksUser"); // a listed program's credentials
    QTest::newRow("sentconnect on three hops") << "3" << int(Stream::SentConnect) << true << "";
    QTest::newRow("succeeded") << "3" << int(Stream::Succeeded) << false << "";
    QTest::newRow("new") << "3" << int(Stream::New) << false << "";
    QTest::newRow("detached") << "3" << int(Stream::Detached) << false << "";
    QTest::newRow("one-hop directory circuit") << "1" << int(Stream::SentConnect) << false << "";
    QTest::newRow("circuit 0") << "0" << int(Stream::SentConnect) << false << "";
    QTest::newRow("never reported") << "99" << int(Stream::SentConnect) << false << "";
    // A listed program's stream rides its own circuit, not the chain.
    QTest::newRow("listed program's stream") << "3" << int(Stream::SentConnect) << false << "curl";
}

void TstRTorNetwork::streamChangesChain()
{
    QFETCH(QString, circuit);
    QFETCH(int, status);
    QFETCH(bool, changes);
    QFETCH(QString, socksUser);
    RTorNetwork network;
    network.setSocksPort(1); // nothing listens: probes fail quietly
    for (const QString &line : lines)
        network.addCircuit(Circuit(line));
    QSignalSpy spy(&network, &RTorNetwork::newIp);
    network.renewChain();
    QVERIFY(network.isRenewing());
    Stream stream("40", Stream::Status(status), circuit, "127.0.0.1:80");
    stream.setSocksUsername(socksUser);
    network.addStream(stream);
    QCOMPARE(spy.count(), changes ? 1 : 0);
    QCOMPARE(network.chainCount(), changes ? 1 : 0);
    QCOMPARE(network.isRenewing(), !changes);
    if (changes)
        QCOMPARE(network.currentChain().hopIds(), Circuit(lines.value(circuit)).hopIds());
    else
        QVERIFY(network.currentChain().hopIds().isEmpty());
}

// newIp is raised while the timer still runs: the receiver sees isRenewing().
void TstRTorNetwork::sameFingerprintsKeepTimer()
{
    RTorNetwork network;
    network.setSocksPort(1);
    for (const QString &line : lines)
        network.addCircuit(Circuit(line));
    QList<bool> renewingAtSignal;
    connect(&network, &RTorNetwork::newIp, [&] { renewingAtSignal << network.isRenewing(); });
    network.renewChain();
    network.addStream(Stream("40", Stream::SentConnect, "3", "127.0.0.1:80"));
    QCOMPARE(renewingAtSignal, QList<bool>{true});
    // Circuit 9 has the same three relays as 3: no new chain, probing goes on.
    QCOMPARE(Circuit(lines["9"]).hopIds(), Circuit(lines["3"]).hopIds());
    network.renewChain();
    network.addStream(Stream("41", Stream::SentConnect, "9", "127.0.0.1:80"));
    QCOMPARE(renewingAtSignal.size(), 1);
    QVERIFY(network.isRenewing());
    // Circuit 7 too; circuit 5 differs in its middle and last hop.
    network.addStream(Stream("42", Stream::SentConnect, "7", "127.0.0.1:80"));
    QCOMPARE(renewingAtSignal.size(), 1);
    network.addStream(Stream("43", Stream::SentConnect, "5", "127.0.0.1:80"));
    QCOMPARE(renewingAtSignal, (QList<bool>{true, true}));
    QCOMPARE(network.chainCount(), 2);
    QVERIFY(!network.isRenewing());
    // Another guard with the same exit is another chain as well.
    network.addStream(Stream("44", Stream::SentConnect, "6", "127.0.0.1:80"));
    QCOMPARE(network.chainCount(), 3);
}

void TstRTorNetwork::closedCircuitIsForgotten()
{
    RTorNetwork network;
    network.addCircuit(Circuit(lines["3"]));
    network.addCircuit(Circuit(QString(lines["3"]).replace(" BUILT ", " CLOSED ")));
    QVERIFY(!network.knownCircuits().contains("3"));
    QSignalSpy spy(&network, &RTorNetwork::newIp);
    network.addStream(Stream("40", Stream::SentConnect, "3", "127.0.0.1:80"));
    QCOMPARE(spy.count(), 0);
}

void TstRTorNetwork::resetRestartsCount()
{
    RTorNetwork network;
    network.setSocksPort(1);
    network.addCircuit(Circuit(lines["3"]));
    network.addCircuit(Circuit(lines["5"]));
    network.addStream(Stream("40", Stream::SentConnect, "3", "127.0.0.1:80"));
    network.addStream(Stream("41", Stream::SentConnect, "5", "127.0.0.1:80"));
    QCOMPARE(network.chainCount(), 2);
    network.renewChain();
    network.reset();
    QCOMPARE(network.chainCount(), 0);
    QVERIFY(!network.isRenewing());
    QVERIFY(!network.currentChain().isValid());
    QVERIFY(network.currentChain().hopIds().isEmpty());
    // Circuits are kept: the old chain counts as the first one again.
    QVERIFY(network.knownCircuits().contains("5"));
    network.addStream(Stream("42", Stream::SentConnect, "5", "127.0.0.1:80"));
    QCOMPARE(network.chainCount(), 1);
}

// After a refresh tor keeps its circuit: the probes stop after their limit and
// the chain stays; without a chain yet they go on.
void TstRTorNetwork::unchangedChainEndsProbing()
{
    FakeSocks socks;
    QVERIFY(socks.listen(QHostAddress::LocalHost));
    AppConfig::appSettings.entry(RTorNetwork::ProbeAddressKey) = "127.0.0.9";
    RTorNetwork network;
    network.setSocksPort(socks.serverPort());
    network.setRenewProbeLimit(3);
    network.renewChain();
    QTRY_VERIFY_WITH_TIMEOUT(network.probeCount() >= 6, 10000);
    QVERIFY(network.isRenewing());

    network.addCircuit(Circuit(lines["3"]));
    network.addStream(Stream("40", Stream::SentConnect, "3", "127.0.0.9:80"));
    QCOMPARE(network.chainCount(), 1);
    QSignalSpy gaveUp(&network, &RTorNetwork::renewalGaveUp);
    network.renewChain();
    QTRY_VERIFY_WITH_TIMEOUT(!network.isRenewing(), 10000);
    QCOMPARE(gaveUp.size(), 1);
    const int made = network.probeCount();
    QTest::qWait(700);
    QCOMPARE(network.probeCount(), made);
    QCOMPARE(network.chainCount(), 1);
    QCOMPARE(network.currentChain().hopIds(), Circuit(lines["3"]).hopIds());
}

void TstRTorNetwork::probesUseFallbackWhileUnresolved()
{
    FakeSocks socks;
    QVERIFY(socks.listen(QHostAddress::LocalHost));
    AppConfig::appSettings.entry(RTorNetwork::ProbeHostKey) = "probe.invalid";
    AppConfig::appSettings.entry(RTorNetwork::ProbeAddressKey) = "127.0.0.9";
    RTorNetwork network;
    network.setSocksPort(socks.serverPort());
    QCOMPARE(network.probePort(), quint16(80));
    network.renewChain();
    // One probe at once, then one every 300 ms until a new chain is seen.
    QTRY_VERIFY_WITH_TIMEOUT(socks.targets.size() >= 3, 10000);
    QVERIFY(network.resolvedProbeAddress().isEmpty());
    for (const QString &t : socks.targets)
        QCOMPARE(t, QString("127.0.0.9:80"));
    network.addCircuit(Circuit(lines["3"]));
    network.addStream(Stream("40", Stream::SentConnect, "3", "127.0.0.9:80"));
    QVERIFY(!network.isRenewing());
    const int made = network.probeCount();
    QTest::qWait(700);
    QCOMPARE(network.probeCount(), made);
}

void TstRTorNetwork::probesUseResolvedAddress()
{
    FakeSocks socks;
    QVERIFY(socks.listen(QHostAddress::LocalHost));
    AppConfig::appSettings.entry(RTorNetwork::ProbeHostKey) = "127.0.0.7";
    AppConfig::appSettings.entry(RTorNetwork::ProbeAddressKey) = "127.0.0.9";
    AppConfig::appSettings.entry(RTorNetwork::ProbePortKey) = "8080";
    RTorNetwork network;
    network.setSocksPort(socks.serverPort());
    QTRY_COMPARE(network.resolvedProbeAddress(), QString("127.0.0.7"));
    network.renewChain();
    QTRY_VERIFY_WITH_TIMEOUT(!socks.targets.isEmpty(), 10000);
    QCOMPARE(socks.targets.first(), QString("127.0.0.7:8080"));
    network.reset();
}

void TstRTorNetwork::settingsDefaults()
{
    AppConfig::appSettings.entry("minispeed") = "1.5";
    RTorNetwork network;
    QCOMPARE(network.probeHost(), QString("127.0.0.1"));
    QCOMPARE(network.fallbackProbeAddress(), QString(RTorNetwork::DefaultProbeAddress));
    QVERIFY(!QHostAddress(QString(RTorNetwork::DefaultProbeAddress)).isNull());
    QVERIFY(!QString(RTorNetwork::DefaultProbeHost).isEmpty());
    QCOMPARE(network.probePort(), quint16(80));
    QCOMPARE(network.minimumSpeed(), 1536);
    QVERIFY(!network.isRenewing());
    QCOMPARE(network.chainCount(), 0);
}

// After a change that excludes relays the old chain is forgotten; the check
// passes only on a chain tor uses afterwards that avoids every excluded
// relay, and fails when none comes in time.
void TstRTorNetwork::chainAfterExcludingChange_data()
{
    QTest::addColumn<QString>("after");   // circuit the next stream rides, empty: none
    QTest::addColumn<bool>("excludeHop"); // the first hop of that circuit is excluded
    QTest::addColumn<bool>("passed");
    QTest::newRow("same circuit, nothing excluded") << "5" << false << true;
    QTest::newRow("another circuit") << "3" << false << true;
    QTest::newRow("a circuit through an excluded relay") << "5" << true << false;
    QTest::newRow("no stream at all") << "" << false << false;
}

void TstRTorNetwork::chainAfterExcludingChange()
{
    QFETCH(QString, after);
    QFETCH(bool, excludeHop);
    QFETCH(bool, passed);
    RTorNetwork network;
    network.setSocksPort(1);
    network.addCircuit(Circuit(lines["3"]));
    network.addCircuit(Circuit(lines["5"]));
    network.addStream(Stream("40", Stream::SentConnect, "5", "127.0.0.1:80"));
    QCOMPARE(network.chainCount(), 1);
    QCOMPARE(network.currentChain().hopIds().size(), 3);

    QStringList excluded;
    if (excludeHop)
        excluded << network.knownCircuits().value(after).hopIds().value(0);
    ChainCheck check;
    check.setCheckSeconds(1);
    QSignalSpy ok(&check, &ChainCheck::passed);
    QSignalSpy failed(&check, &ChainCheck::failed);
    connect(&network, &RTorNetwork::newIp, &check, [&] { check.chainSeen(network.currentChain().hopIds(), excluded); });
    network.forgetChain();
    QVERIFY(network.currentChain().hopIds().isEmpty());
    check.start("minimum relay speed 9 Mbit/sec");
    if (!after.isEmpty())
        network.addStream(Stream("41", Stream::SentConnect, after, "127.0.0.1:80"));
    if (!passed)
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
    QCOMPARE(ok.size(), passed ? 1 : 0);
    QCOMPARE(failed.size(), passed ? 0 : 1);
    QVERIFY(!check.isRunning());
    if (!passed)
        QCOMPARE(failed.first().first().toString(),
                 QString("No chain can be built with these settings: minimum relay speed 9 Mbit/sec."));
    QCOMPARE(ChainCheck::usesExcluded(network.currentChain().hopIds(), excluded), excludeHop);
}

QTEST_GUILESS_MAIN(TstRTorNetwork)
#include "tst_rtornetwork.moc"
