// SPDX-License-Identifier: GPL-3.0-or-later
// The parsers on a live client of the private test network: bootstrap and
// circuit events, the network status, microdescriptors and the circuit and
// stream a page fetch really used.
#include "faketorserver.h"

#include "torcontrol/relaydescriptor.h"
#include "torcontrol/relaystatus.h"
#include "torcontrol/replyreader.h"
#include "torcontrol/stringutil.h"
#include "torcontrol/torcontrol.h"
#include "torcontrol/torevents.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One row of the network's relays.txt, the reference that parsed replies are compared with.
struct Relay
{
    // The fingerprint is kept in upper case, the form in which the parsers' ids are compared with
    // it.
    QString nickname, fingerprint, address, role;
    // In KB/s, as the table gives it.
    quint64 bandwidth = 0;
};

// A client of the test network on ports of its own, driven through a raw
// control connection; its events go to events.
class Client
{
public:
    // Does nothing yet; start() has to succeed before command() or pumpEvents() is used.
    Client() = default;
    ~Client();

    // extra is appended to tor's command line as option names and values in turn. events is not
    // owned and has to outlive the client's last command.
    bool start(const QString &net, const QStringList &extra, TorEvents *events, QString *errmsg);
    ControlResponse command(const QString &text);
    // Hands events on until done() or the time is up.
    bool pumpEvents(const std::function<bool()> &done, int timeoutMs);
    quint16 socksPort() const { return m_socksPort; }
    // Reading empties the buffer, so each call returns only what tor has printed since the one
    // before.
    QString output() { return QString::fromLocal8Bit(m_tor.readAll()); }

private:
    bool readReply(ControlResponse *reply, int timeoutMs);

    // Declared before m_tor and so destroyed after it: the folder goes only once the process
    // object is gone.
    QTemporaryDir m_data;
    QProcess m_tor;
    QTcpSocket m_control;
    // Keeps a half-read reply between calls, which matters because pumpEvents() reads with short
    // timeouts.
    ReplyReader m_reader;
    TorEvents *m_events = nullptr;
    quint16 m_socksPort = 0;
};

// Kills tor and waits for its end, so that it no longer writes to the data folder when that is
// removed.
Client::~Client()
{
    m_control.abort();
    if (m_tor.state() != QProcess::NotRunning) {
        m_tor.kill();
        m_tor.waitForFinished(10000);
    }
}

bool Client::start(const QString &net, const QStringList &extra, TorEvents *events, QString *errmsg)
{
    // Set first, because the commands at the end of this method may already hand on events.
    m_events = events;
    const quint16 controlPort = FakeTorServer::freePort();
    m_socksPort = FakeTorServer::freePort();
    // Both ports are picked before either is in use, so the same one can come up twice.
    while (m_socksPort == controlPort)
        m_socksPort = FakeTorServer::freePort();
    if (!m_data.isValid())
        return tc::setError(errmsg, "no temporary folder");
    // Errors and log lines both end up in output(), which the failure messages quote.
    m_tor.setProcessChannelMode(QProcess::MergedChannels);
    // The network stays off until we listen, so that every bootstrap event is seen.
    m_tor.start(net + "/tor-client",
                QStringList{"DataDirectory", m_data.path() + "/data", "ControlPort", QString::number(controlPort),
                            "SocksPort", QString::number(m_socksPort), "CookieAuthentication", "0", "DisableNetwork",
                            "1"} +
                    extra);
    if (!m_tor.waitForStarted(10000))
        return tc::setError(errmsg, m_tor.errorString());
    // Tor opens its control port some time after the process has started, so connecting is tried
    // again for up to 30 seconds.
    QDeadlineTimer deadline(30000);
    for (;;) {
        m_control.abort();
        m_control.connectToHost(QHostAddress::LocalHost, controlPort);
        if (m_control.waitForConnected(1000))
            break;
        // A tor that has ended, for example over a bad option, will never open the port; its
        // output then tells why.
        if (deadline.hasExpired() || m_tor.state() != QProcess::Running)
            return tc::setError(errmsg, "no control port: " + output());
        // A refused connection returns at once, and without this pause the loop would spin.
        QThread::msleep(100);
    }
    // The order matters: tor accepts the other commands only after AUTHENTICATE, and the
    // subscription has to stand before the network goes on.
    for (const QString &text : {QString("AUTHENTICATE"), QString("SETEVENTS CIRC STREAM STATUS_CLIENT NEWDESC"),
                                QString("SETCONF DisableNetwork=0")}) {
        const ControlResponse reply = command(text);
        if (reply.getStatus() != QLatin1String("250"))
            return tc::setError(errmsg, text + ": " + reply.toString());
    }
    return true;
}

} // namespace

class TstParsersTestnet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bootstrapEvents();
    void networkStatus();
    void microdescriptors();
    void circuitStatus();
    void streamOfAFetch();
    void fullDescriptors();

private:
    ControlResponse command(const QString &text) { return m_client.command(text); }
    bool pumpEvents(const std::function<bool()> &done, int timeoutMs) { return m_client.pumpEvents(done, timeoutMs); }

    QString m_net;
    QList<Relay> m_relays;
    QString m_webAddress;
    quint16 m_webPort = 0;
    // Declared before m_client, which holds a pointer to it, and so destroyed after it.
    TorEvents m_events;
    Client m_client;
    // This list and the next two keep every event in order of arrival, over all the tests, and are
    // never cleared.
    QList<BootstrapStatus> m_bootstrap;
    QList<Circuit> m_circuits;
    QList<Stream> m_streams;
    // Counts CIRCUIT_ESTABLISHED events; the first one ends the wait in initTestCase().
    int m_established = 0;
};

void TstParsersTestnet::initTestCase()
{
    m_net = qEnvironmentVariable("CORVANE_TESTNET_DIR");
    const QString &net = m_net;
    QVERIFY2(!net.isEmpty(), "CORVANE_TESTNET_DIR is not set (the testnet fixture sets it)");
    QFile relays(net + "/relays.txt");
    QVERIFY2(relays.open(QIODevice::ReadOnly), qPrintable("no test network in " + net));
    // nickname fingerprint address orport country role bandwidth
    for (const QByteArray &raw : relays.readAll().split('\n')) {
        const QStringList f = QString::fromUtf8(raw).split(' ', Qt::SkipEmptyParts);
        if (f.size() >= 7 && !f[0].startsWith('#'))
            m_relays.append({f[0], f[1].toUpper(), f[2], f[5], f[6].toULongLong()});
    }
    QVERIFY(m_relays.size() >= 6);
    QFile env(net + "/testnet.env");
    QVERIFY(env.open(QIODevice::ReadOnly));
    const QString envText = QString::fromUtf8(env.readAll());
    m_webAddress = QRegularExpression("TESTNET_WEB_ADDRESS=(\\S+)").match(envText).captured(1);
    m_webPort = quint16(QRegularExpression("TESTNET_WEB_PORT=(\\d+)").match(envText).captured(1).toUInt());
    QVERIFY(!m_webAddress.isEmpty() && m_webPort);

    connect(&m_events, &TorEvents::bootstrapStatusChanged, [this](const BootstrapStatus &s) { m_bootstrap << s; });
    connect(&m_events, &TorEvents::circuitStatusChanged, [this](const Circuit &c) { m_circuits << c; });
    connect(&m_events, &TorEvents::streamStatusChanged, [this](const Stream &s) { m_streams << s; });
    connect(&m_events, &TorEvents::circuitEstablished, [this]() { ++m_established; });

    QString error;
    QVERIFY2(m_client.start(net, QStringList(), &m_events, &error), qPrintable(error));
    QVERIFY2(pumpEvents([this]() { return m_established > 0; }, 120000), qPrintable(m_client.output()));
}

// Returns true with one complete reply, event or answer, and false on a timeout, a lost connection
// or an invalid line. Lines received before a timeout stay in m_reader for the next call.
bool Client::readReply(ControlResponse *reply, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Buffered lines come first, since waitForReadyRead() wakes only for new data.
        while (!m_control.canReadLine()) {
            if (deadline.hasExpired() || m_control.state() != QAbstractSocket::ConnectedState)
                return false;
            m_control.waitForReadyRead(100);
        }
        const QString line = QString::fromLocal8Bit(m_control.readLine());
        const ReplyReader::Result result = m_reader.addLine(line);
        if (result == ReplyReader::Invalid) {
            qWarning("invalid reply line: %s", qPrintable(line));
            return false;
        }
        if (result == ReplyReader::Complete) {
            *reply = m_reader.takeResponse();
            return true;
        }
    }
}

// Takes the text without its line end. The 30 seconds hold for each reply read, so events arriving
// meanwhile extend the wait; on failure a default-constructed reply comes back.
ControlResponse Client::command(const QString &text)
{
    m_control.write(text.toLocal8Bit() + "\r\n");
    ControlResponse reply;
    while (readReply(&reply, 30000)) {
        // Anything but a 650 is the answer to this command, as only one command is ever under way.
        if (reply.getStatus() != QLatin1String("650"))
            return reply;
        m_events->handleEvent(reply);
    }
    return ControlResponse();
}

// done() is asked before each read, so a condition that already holds returns at once and reads
// nothing.
bool Client::pumpEvents(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        ControlResponse reply;
        if (deadline.hasExpired())
            return false;
        // Waits a second at most, even with more time left, so that done() is asked regularly
        // while tor is silent. A read that times out is no failure here.
        if (readReply(&reply, int(qMin<qint64>(deadline.remainingTime(), 1000))))
            m_events->handleEvent(reply);
    }
    return true;
}

void TstParsersTestnet::bootstrapEvents()
{
    QVERIFY(m_bootstrap.size() >= 5);
    int last = -1;
    for (const BootstrapStatus &status : m_bootstrap) {
        if (status.severity() != tc::Notice)
            continue; // a warning repeats the progress of its phase
        QVERIFY2(status.progress() >= last, qPrintable(status.summary()));
        last = status.progress();
        QVERIFY(!status.summary().isEmpty());
    }
    QCOMPARE(m_bootstrap.last().progress(), 100);
    QCOMPARE(m_bootstrap.last().phase(), BootstrapStatus::Done);
    QCOMPARE(m_established, 1);
}

void TstParsersTestnet::networkStatus()
{
    const ControlResponse reply = command("GETINFO ns/all");
    QCOMPARE(reply.getStatus(), QString("250"));
    const QList<RelayStatus> statuses = TorControl::parseNetworkStatus(reply.getData());
    QCOMPARE(statuses.size(), m_relays.size());
    for (const Relay &relay : m_relays) {
        const auto it = std::find_if(statuses.begin(), statuses.end(),
                                     [&](const RelayStatus &s) { return s.id() == relay.fingerprint; });
        QVERIFY2(it != statuses.end(), qPrintable(relay.nickname));
        QCOMPARE(it->name(), relay.nickname);
        QCOMPARE(it->address(), QHostAddress(relay.address));
        QVERIFY(it->flags() & RelayStatus::Running);
        QVERIFY(it->flags() & RelayStatus::Valid);
        QCOMPARE(bool(it->flags() & RelayStatus::Exit), relay.role == "exit");
        QCOMPARE(bool(it->flags() & RelayStatus::Authority), relay.role == "auth");
        if (relay.role != "auth")
            QCOMPARE(it->bandwidth(), relay.bandwidth);
        QVERIFY(it->published().isValid());
        QCOMPARE(it->descriptorDigest().size(), 40);
    }
}

void TstParsersTestnet::microdescriptors()
{
    const QList<RelayStatus> statuses = TorControl::parseNetworkStatus(command("GETINFO ns/all").getData());
    QVERIFY(!statuses.isEmpty());
    for (const RelayStatus &status : statuses) {
        const ControlResponse reply = command("GETINFO md/id/" + status.id());
        QCOMPARE(reply.getStatus(), QString("250"));
        RelayDescriptor md(reply.getData(), true);
        QVERIFY2(md.onionKey().startsWith("onion-key-----BEGIN RSA PUBLIC KEY-----"), qPrintable(status.name()));
        QVERIFY(md.onionKey().endsWith("-----END RSA PUBLIC KEY-----"));
        const bool exit = status.flags() & RelayStatus::Exit;
        if (exit)
            QCOMPARE(md.exitPolicy(), QString("accept 1-65535"));
        md.completeFromStatus(status);
        QCOMPARE(md.id(), status.id());
        QCOMPARE(md.name(), status.name());
        QCOMPARE(md.address(), status.address());
        QCOMPARE(quint64(md.effectiveBandwidth()), status.bandwidth());
    }
}

void TstParsersTestnet::circuitStatus()
{
    const ControlResponse reply = command("GETINFO circuit-status");
    QCOMPARE(reply.getStatus(), QString("250"));
    QVERIFY(!reply.getData().isEmpty());
    QStringList known;
    for (const Relay &relay : m_relays)
        known << relay.fingerprint;
    int threeHop = 0;
    for (const QString &line : reply.getData()) {
        const Circuit circuit(line);
        QVERIFY2(circuit.isValid(), qPrintable(line));
        QVERIFY(circuit.status() != Circuit::Unrecognized);
        for (int i = 0; i < circuit.hopIds().size(); ++i) {
            const int at = known.indexOf(circuit.hopIds().at(i));
            QVERIFY2(at >= 0, qPrintable(line));
            QCOMPARE(circuit.hopNames().at(i), m_relays.at(at).nickname);
        }
        if (circuit.status() == Circuit::Built && circuit.hopIds().size() == 3)
            ++threeHop;
    }
    QVERIFY(threeHop > 0);
    // The events saw circuits too, with the same kind of paths.
    QVERIFY(std::any_of(m_circuits.begin(), m_circuits.end(),
                        [](const Circuit &c) { return c.status() == Circuit::Built && c.hopIds().size() == 3; }));
}

void TstParsersTestnet::streamOfAFetch()
{
    QSignalSpy socks(&m_events, &TorEvents::socksError);
    // About one fresh start in twenty fails its very first stream; try again then.
    QTcpSocket web;
    web.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", m_client.socksPort()));
    QByteArray page;
    for (int attempt = 0; attempt < 3 && !page.startsWith("HTTP/1."); ++attempt) {
        web.abort();
        web.connectToHost(m_webAddress, m_webPort);
        // The SOCKS exchange needs our event reading to go on meanwhile.
        pumpEvents(
            [&]() {
                QCoreApplication::processEvents();
                return web.state() == QAbstractSocket::ConnectedState ||
                       web.state() == QAbstractSocket::UnconnectedState;
            },
            60000);
        if (web.state() != QAbstractSocket::ConnectedState)
            continue;
        web.write("GET / HTTP/1.0\r\nHost: " + m_webAddress.toLatin1() + "\r\n\r\n");
        if (web.waitForReadyRead(30000))
            page = web.readAll();
    }
    QVERIFY2(page.startsWith("HTTP/1."), qPrintable(web.errorString()));

    const auto succeeded = [&]() {
        return std::find_if(m_streams.begin(), m_streams.end(), [&](const Stream &s) {
            return s.status() == Stream::Succeeded && s.port() == m_webPort && s.address() == m_webAddress;
        });
    };
    QVERIFY(pumpEvents([&]() { return succeeded() != m_streams.end(); }, 30000));
    const Stream stream = *succeeded();
    QVERIFY(stream.isValid());
    QVERIFY(stream.circuitId() != "0");
    // The circuit it rode: three hops, an exit last.
    const auto circuit = std::find_if(m_circuits.rbegin(), m_circuits.rend(), [&](const Circuit &c) {
        return c.id() == stream.circuitId() && c.status() == Circuit::Built;
    });
    QVERIFY(circuit != m_circuits.rend());
    QCOMPARE(circuit->hopIds().size(), 3);
    const auto exit = std::find_if(m_relays.begin(), m_relays.end(),
                                   [&](const Relay &r) { return r.fingerprint == circuit->hopIds().last(); });
    QVERIFY(exit != m_relays.end());
    QCOMPARE(exit->role, QString("exit"));
    // A bare IP address in the SOCKS request is what tor warns about.
    QVERIFY(pumpEvents([&]() { return !socks.isEmpty(); }, 10000));
    QCOMPARE(socks.first().at(0).value<tc::SocksError>(), tc::DangerousSocks);
    QCOMPARE(socks.first().at(1).toString(), m_webAddress + ":" + QString::number(m_webPort));
}

// A client told to fetch full descriptors answers desc/id instead of md/id.
void TstParsersTestnet::fullDescriptors()
{
    TorEvents events;
    int established = 0;
    connect(&events, &TorEvents::circuitEstablished, [&]() { ++established; });
    Client client;
    QString error;
    QVERIFY2(client.start(m_net, {"UseMicrodescriptors", "0"}, &events, &error), qPrintable(error));
    QVERIFY2(client.pumpEvents([&]() { return established > 0; }, 120000), qPrintable(client.output()));

    const QList<RelayStatus> statuses = TorControl::parseNetworkStatus(client.command("GETINFO ns/all").getData());
    QCOMPARE(statuses.size(), m_relays.size());
    for (const RelayStatus &status : statuses) {
        const ControlResponse reply = client.command("GETINFO desc/id/" + status.id());
        QCOMPARE(reply.getStatus(), QString("250"));
        const RelayDescriptor d(reply.getData(), false);
        QVERIFY(!d.microdescriptor());
        QCOMPARE(d.id(), status.id());
        QCOMPARE(d.fingerprint().size(), 49); // ten groups of four, nine blanks
        QCOMPARE(d.name(), status.name());
        QCOMPARE(d.address(), status.address());
        QCOMPARE(d.orPort(), status.orPort());
        QCOMPARE(d.dirPort(), status.dirPort());
        QVERIFY2(d.platform().startsWith("Tor 0."), qPrintable(d.platform()));
        QVERIFY(d.published().isValid());
        QCOMPARE(d.published().timeSpec(), Qt::UTC);
        QVERIFY(d.published() <= QDateTime::currentDateTimeUtc().addSecs(60));
        QCOMPARE(d.status(), RelayDescriptor::Online);
        const auto relay =
            std::find_if(m_relays.begin(), m_relays.end(), [&](const Relay &r) { return r.fingerprint == d.id(); });
        QVERIFY(relay != m_relays.end());
        // Each relay advertises its table rate (KB/s) as BandwidthRate and BandwidthBurst.
        QCOMPARE(d.averageBandwidth(), relay->bandwidth * 1024);
        QCOMPARE(d.burstBandwidth(), relay->bandwidth * 1024);
        QCOMPARE(d.effectiveBandwidth(), quint32(qMin(d.averageBandwidth(), d.observedBandwidth()) >> 10));
        QVERIFY(!d.contact().isEmpty());
        QVERIFY(d.onionKey().isEmpty());
    }
    // The microdescriptor question is refused by this client.
    QVERIFY(client.command("GETINFO md/id/" + statuses.first().id()).getStatus().startsWith("55"));
}

QTEST_GUILESS_MAIN(TstParsersTestnet)
#include "tst_parserstestnet.moc"
