// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

// A relay of the test network, from $CORVANE_TESTNET_DIR/relays.txt.
struct TestnetRelay
{
    QString nickname, fingerprint, address, country, role;
    int bandwidth = 0;
};

// One line of GETINFO circuit-status; fingerprints in path order, upper case.
struct TestnetCircuit
{
    QString id;
    QString status;
    QStringList fingerprints;
    QString purpose;
    QString buildFlags;

    bool isExitCircuit() const { return !buildFlags.contains("IS_INTERNAL") && !buildFlags.contains("ONEHOP_TUNNEL"); }
};

// A tor client of the test network for tests, started through the network's
// wrapper with the program's ten arguments on ports of the test's choosing
// (21150-21199 are free), with a control connection of its own.
class TestnetClient
{
public:
    TestnetClient();
    ~TestnetClient();

    // Reads the network's tables from $CORVANE_TESTNET_DIR.
    bool loadNetwork(QString *errmsg);
    QString networkDir() const { return m_net; }
    const QList<TestnetRelay> &relays() const { return m_relays; }
    const TestnetRelay *relayByFingerprint(const QString &fp) const;
    const TestnetRelay *relayByAddress(const QString &address) const;
    QString webAddress() const { return m_webAddress; }
    quint16 webPort() const { return m_webPort; }
    quint16 webAltPort() const { return m_webAltPort; }

    // Starts the client, waits for "Bootstrapped 100%", connects, authenticates
    // with the cookie and subscribes to STREAM and CIRC.
    bool start(quint16 controlPort, quint16 socksPort, QString *errmsg);
    void stop();
    QString dataDirectory() const;
    double bootstrapSeconds() const { return m_bootSeconds; }
    QProcess &process() { return m_tor; }

    // One control command; the reply lines without their status prefix.
    bool command(const QByteArray &line, QStringList *reply, QString *errmsg = nullptr);
    QHash<QString, TestnetCircuit> circuits();
    // Closes every exit circuit whose exit is not one of allowed, until none is
    // left, so that new streams get circuits built under the current options:
    // a conflux set built earlier would otherwise still carry the next stream
    // through its old exit, and closing one leg may relaunch it to that exit.
    bool closeCircuitsNotExitingAt(const QStringList &allowed);
    // GET / of the web server through the SOCKS port (retried a few times, as a
    // stream now and then fails while its circuit is built): the address the
    // server saw, and the circuit tor attached the stream to.
    bool fetch(const QString &host, quint16 port, QString *seen, TestnetCircuit *circuit, QString *errmsg);
    // The events seen for one circuit, and the end of tor's log, for failure
    // messages.
    QString historyOf(const QString &circuit) const;
    QString logTail();

private:
    bool readLine(QByteArray *line, int timeoutMs);
    bool fetchOnce(const QString &host, quint16 port, QString *seen, QString *errmsg);
    QString circuitOfStream(quint16 port, int timeoutMs);

    QString m_net;
    QList<TestnetRelay> m_relays;
    QString m_webAddress;
    quint16 m_webPort = 80;
    quint16 m_webAltPort = 21080;
    quint16 m_socksPort = 0;
    double m_bootSeconds = 0;
    QTemporaryDir m_data;
    QProcess m_tor;
    QTcpSocket m_control;
    QByteArray m_buffer;
    QByteArray m_log;
    QList<QByteArray> m_events;
    QList<QByteArray> m_history;
};
