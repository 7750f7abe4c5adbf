// SPDX-License-Identifier: GPL-3.0-or-later
// The private test network itself: a client started through its wrapper with
// the program's ten arguments (on ports of its own) bootstraps, builds
// three-hop circuits, fetches pages from the network's web server through an
// exit, changes circuit on NEWNYM and honours ExitNodes/ExcludeNodes by
// country.

#include "testnetclient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

namespace {

// initTestCase() hands both ports to the client, and argumentsPassedThrough() reads them back from
// it.
const quint16 ControlPort = 21150;
const quint16 SocksPort = 21151;

} // namespace

class TstTestnet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void argumentsPassedThrough();
    void threeHopCircuits();
    void pageThroughExit_data();
    void pageThroughExit();
    void newnymGivesAnotherCircuit();
    void exitNodesForceCountry_data();
    void exitNodesForceCountry();
    void excludeNodesAvoidCountries();
    void countriesKnownToTor();

private:
    // Holds the relay table as well as the client; the data functions build their rows from it,
    // which works because they run after initTestCase().
    TestnetClient tor;
};

void TstTestnet::initTestCase()
{
    QString err;
    QVERIFY2(tor.loadNetwork(&err), qPrintable(err));
    QVERIFY(tor.relays().size() >= 6);
    QVERIFY2(tor.start(ControlPort, SocksPort, &err), qPrintable(err));
    qInfo("client bootstrapped in %.2f s", tor.bootstrapSeconds());
}

void TstTestnet::cleanupTestCase()
{
    tor.stop();
}

void TstTestnet::argumentsPassedThrough()
{
    // The wrapper's settings come first, the program's own arguments win.
    QStringList reply;
    QString err;
    QVERIFY2(tor.command("GETCONF SocksPort ControlPort CookieAuthentication TestingTorNetwork", &reply, &err),
             qPrintable(err));
    QVERIFY2(reply.contains("SocksPort=" + QString::number(SocksPort)), qPrintable(reply.join('|')));
    QVERIFY(reply.contains("ControlPort=" + QString::number(ControlPort)));
    QVERIFY(reply.contains("CookieAuthentication=1"));
    QVERIFY(reply.contains("TestingTorNetwork=1"));
    QVERIFY(tor.command("GETINFO status/bootstrap-phase", &reply, &err));
    QVERIFY2(reply.join(' ').contains("PROGRESS=100"), qPrintable(reply.join('|')));
    QVERIFY(QFile::exists(tor.dataDirectory() + "/port.conf"));
}

void TstTestnet::threeHopCircuits()
{
    // Exit circuits (not the one-hop directory tunnels, not internal ones)
    // have three hops of the network, the last an exit.
    QElapsedTimer clock;
    clock.start();
    int exitCircuits = 0;
    while (clock.elapsed() < 60000 && exitCircuits == 0) {
        for (const TestnetCircuit &c : tor.circuits()) {
            if (c.status != "BUILT" || !c.isExitCircuit())
                continue;
            // A conflux leg still says CONFLUX_UNLINKED when BUILT.
            QVERIFY2(c.purpose == "GENERAL" || c.purpose.startsWith("CONFLUX_"), qPrintable(c.purpose));
            QCOMPARE(c.fingerprints.size(), 3);
            for (const QString &fp : c.fingerprints)
                QVERIFY2(tor.relayByFingerprint(fp), qPrintable("unknown hop " + fp));
            QVERIFY2(tor.relayByFingerprint(c.fingerprints.last())->role == "exit",
                     qPrintable(c.fingerprints.join(',')));
            ++exitCircuits;
        }
        if (exitCircuits == 0)
            QThread::msleep(100);
    }
    QVERIFY2(exitCircuits > 0, "no built exit circuit within 60 s");
}

void TstTestnet::pageThroughExit_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<quint16>("port");
    QTest::newRow("by address") << QString() << tor.webAltPort();
    QTest::newRow("by address, port 80") << QString() << tor.webPort();
    // The name is resolved by the exit, through the network's own resolver.
    QTest::newRow("by name") << QString("web.test") << tor.webPort();
}

void TstTestnet::pageThroughExit()
{
    QFETCH(QString, host);
    QFETCH(quint16, port);
    if (host.isEmpty())
        host = tor.webAddress();
    QString seen, err;
    TestnetCircuit circuit;
    QVERIFY2(tor.fetch(host, port, &seen, &circuit, &err), qPrintable(err));
    const TestnetRelay *exit = tor.relayByAddress(seen);
    QVERIFY2(exit && exit->role == "exit", qPrintable("the server saw " + seen));
    QCOMPARE(circuit.fingerprints.size(), 3);
    QCOMPARE(circuit.fingerprints.last(), exit->fingerprint);
}

void TstTestnet::newnymGivesAnotherCircuit()
{
    QString seen, err;
    TestnetCircuit before;
    QVERIFY2(tor.fetch(tor.webAddress(), tor.webAltPort(), &seen, &before, &err), qPrintable(err));
    QStringList reply;
    bool otherPath = false;
    // tor honours one NEWNYM per 10 s; the path may repeat by chance, the
    // circuit never does.
    for (int round = 0; round < 4 && !otherPath; ++round) {
        if (round > 0)
            QThread::msleep(10500);
        QVERIFY2(tor.command("SIGNAL NEWNYM", &reply, &err), qPrintable(err));
        TestnetCircuit after;
        QVERIFY2(tor.fetch(tor.webAddress(), tor.webAltPort(), &seen, &after, &err), qPrintable(err));
        QVERIFY2(after.id != before.id, qPrintable("still circuit " + before.id));
        otherPath = after.fingerprints != before.fingerprints;
        qInfo("NEWNYM round %d: circuit %s -> %s (%s), path %s: %s", round + 1, qPrintable(before.id),
              qPrintable(after.id), qPrintable(after.purpose), otherPath ? "changed" : "repeated",
              qPrintable(after.fingerprints.join(',')));
        before = after;
    }
    QVERIFY2(otherPath, "four NEWNYMs in a row gave the same path");
}

void TstTestnet::exitNodesForceCountry_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("fingerprint");
    QTest::addColumn<QString>("address");
    for (const TestnetRelay &r : tor.relays())
        if (r.role == "exit")
            QTest::newRow(qPrintable(r.country)) << r.country << r.fingerprint << r.address;
}

void TstTestnet::exitNodesForceCountry()
{
    QFETCH(QString, country);
    QFETCH(QString, fingerprint);
    QFETCH(QString, address);
    QStringList reply;
    QString err;
    QVERIFY2(tor.command("SETCONF ExitNodes={" + country.toLower().toUtf8() + "}", &reply, &err), qPrintable(err));
    QVERIFY(tor.closeCircuitsNotExitingAt({fingerprint}));
    for (int i = 0; i < 2; ++i) {
        QString seen;
        TestnetCircuit circuit;
        QVERIFY2(tor.fetch(tor.webAddress(), tor.webAltPort(), &seen, &circuit, &err), qPrintable(err));
        qInfo("fetch %d: circuit %s %s %s seen %s", i, qPrintable(circuit.id), qPrintable(circuit.purpose),
              qPrintable(circuit.fingerprints.join(',')), qPrintable(seen));
        QCOMPARE(seen, address);
        QCOMPARE(circuit.fingerprints.last(), fingerprint);
    }
    QVERIFY(tor.command("RESETCONF ExitNodes", &reply, &err));
}

void TstTestnet::excludeNodesAvoidCountries()
{
    // Excluding every exit country but one leaves that one.
    QStringList excluded;
    const TestnetRelay *left = nullptr;
    for (const TestnetRelay &r : tor.relays()) {
        if (r.role != "exit")
            continue;
        if (left)
            excluded << "{" + left->country.toLower() + "}";
        left = &r;
    }
    QVERIFY(left && !excluded.isEmpty());
    QStringList reply;
    QString err;
    QVERIFY2(tor.command("SETCONF ExcludeNodes=" + excluded.join(',').toUtf8(), &reply, &err), qPrintable(err));
    QVERIFY(tor.closeCircuitsNotExitingAt({left->fingerprint}));
    for (int i = 0; i < 2; ++i) {
        QString seen;
        TestnetCircuit circuit;
        QVERIFY2(tor.fetch(tor.webAddress(), tor.webAltPort(), &seen, &circuit, &err), qPrintable(err));
        QCOMPARE(seen, left->address);
        QCOMPARE(circuit.fingerprints.last(), left->fingerprint);
    }
    QVERIFY(tor.command("RESETCONF ExcludeNodes", &reply, &err));
}

void TstTestnet::countriesKnownToTor()
{
    for (const TestnetRelay &r : tor.relays()) {
        QStringList reply;
        QString err;
        QVERIFY2(tor.command("GETINFO ip-to-country/" + r.address.toUtf8(), &reply, &err), qPrintable(err));
        QVERIFY2(reply.contains("ip-to-country/" + r.address + "=" + r.country.toLower()),
                 qPrintable(r.nickname + ": " + reply.join('|')));
    }
}

QTEST_GUILESS_MAIN(TstTestnet)
#include "tst_testnet.moc"
