// The private test network itself: a client started through its wrapper with
// the program's ten arguments (on ports of its own) bootstraps, builds
// three-hop circuits, fetches pages from the network's web server through an
// exit, changes circuit on NEWNYM and honours ExitNodes/ExcludeNodes by
// country.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

const quint16 ControlPort = 21150;
const quint16 SocksPort = 21151;

struct Relay
{
    QString nickname, fingerprint, address, country, role;
    int bandwidth = 0;
};

struct CircuitInfo
{
    QString id;
    QString status;
    QStringList fingerprints;
    QString purpose;
    QString buildFlags;
};

QStringList pathFingerprints(const QString &path)
{
    QStringList fps;
    for (const QString &hop : path.split(',', Qt::SkipEmptyParts))
        fps << hop.mid(1).section('~', 0, 0).section('=', 0, 0).toUpper();
    return fps;
}

} // namespace

class TestTestnet : public QObject
{
    Q_OBJECT

public:
    TestTestnet() = default;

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
    // One control command; the reply lines without their status prefix.
    // Asynchronous events met on the way are kept in m_events.
    bool command(const QByteArray &line, QStringList *reply, QString *errmsg = nullptr);
    bool readLine(QByteArray *line, int timeoutMs);
    QHash<QString, CircuitInfo> circuits();
    // Closes every exit circuit whose exit is not one of allowed, until none is
    // left, so that new streams get circuits built under the current options:
    // a conflux set built earlier would otherwise still carry the next stream
    // through its old exit, and closing one leg may relaunch it to that exit.
    bool closeCircuitsNotExitingAt(const QStringList &allowed);
    // GET / of the web server through the client's SOCKS port: the address the
    // server saw, and the circuit tor attached the stream to.
    bool fetch(const QString &host, quint16 port, QString *seen, CircuitInfo *circuit, QString *errmsg);
    bool fetchOnce(const QString &host, quint16 port, QString *seen, QString *errmsg);
    QString circuitOfStream(quint16 port, int timeoutMs);
    const Relay *relayByFingerprint(const QString &fp) const;
    const Relay *relayByAddress(const QString &address) const;

    QString m_net;
    QList<Relay> m_relays;
    QTemporaryDir m_data;
    QProcess m_tor;
    QTcpSocket m_control;
    QByteArray m_buffer;
    QList<QByteArray> m_events;
    QList<QByteArray> m_history; // every event, for failure messages
    QString historyOf(const QString &circuit) const;
    QString m_webAddress;
    quint16 m_webPort = 21080;
};

void TestTestnet::initTestCase()
{
    m_net = qEnvironmentVariable("CORVANE_TESTNET_DIR");
    QVERIFY2(!m_net.isEmpty(), "CORVANE_TESTNET_DIR is not set (the testnet fixture sets it)");
    QFile relays(m_net + "/relays.txt");
    QVERIFY2(relays.open(QIODevice::ReadOnly), qPrintable("no test network in " + m_net));
    while (!relays.atEnd()) {
        const QString line = QString::fromUtf8(relays.readLine()).trimmed();
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (line.startsWith('#') || f.size() < 7)
            continue;
        m_relays.append({f[0], f[1].toUpper(), f[2], f[4], f[5], f[6].toInt()});
    }
    QVERIFY(m_relays.size() >= 6);
    QFile env(m_net + "/testnet.env");
    QVERIFY(env.open(QIODevice::ReadOnly));
    const QString envText = QString::fromUtf8(env.readAll());
    m_webAddress = QRegularExpression("TESTNET_WEB_ADDRESS=(\\S+)").match(envText).captured(1);
    QVERIFY(!m_webAddress.isEmpty());

    QVERIFY(m_data.isValid());
    const QString data = m_data.path() + "/tor data";
    const QStringList args{"DataDirectory",
                           data,
                           "ControlPort",
                           QString::number(ControlPort),
                           "SocksPort",
                           QString::number(SocksPort),
                           "CookieAuthentication",
                           "1",
                           "ControlPortWriteToFile",
                           data + "/port.conf"};
    m_tor.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    m_tor.start(m_net + "/tor-client", args);
    QVERIFY2(m_tor.waitForStarted(10000), qPrintable(m_tor.errorString()));
    QByteArray log;
    while (!log.contains("Bootstrapped 100%")) {
        QVERIFY2(m_tor.state() == QProcess::Running, log.constData());
        QVERIFY2(clock.elapsed() < 120000, ("no bootstrap in 120 s:\n" + log).constData());
        m_tor.waitForReadyRead(200);
        log += m_tor.readAll();
    }
    qInfo("client bootstrapped in %.2f s", clock.elapsed() / 1000.0);

    m_control.connectToHost("127.0.0.1", ControlPort);
    QVERIFY2(m_control.waitForConnected(10000), qPrintable(m_control.errorString()));
    QFile cookie(data + "/control_auth_cookie");
    QVERIFY(cookie.open(QIODevice::ReadOnly));
    QStringList reply;
    QString err;
    QVERIFY2(command("AUTHENTICATE " + cookie.readAll().toHex(), &reply, &err), qPrintable(err));
    QVERIFY2(command("SETEVENTS STREAM CIRC", &reply, &err), qPrintable(err));
}

void TestTestnet::cleanupTestCase()
{
    m_control.abort();
    if (m_tor.state() != QProcess::NotRunning) {
        m_tor.terminate();
        if (!m_tor.waitForFinished(10000)) {
            m_tor.kill();
            m_tor.waitForFinished(5000);
        }
    }
}

bool TestTestnet::readLine(QByteArray *line, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!m_buffer.contains("\r\n")) {
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0 || m_control.state() != QAbstractSocket::ConnectedState)
            return false;
        if (m_control.waitForReadyRead(qMin(left, 500)))
            m_buffer += m_control.readAll();
    }
    const int end = m_buffer.indexOf("\r\n");
    *line = m_buffer.left(end);
    m_buffer.remove(0, end + 2);
    return true;
}

bool TestTestnet::command(const QByteArray &line, QStringList *reply, QString *errmsg)
{
    reply->clear();
    m_control.write(line + "\r\n");
    m_control.flush();
    QByteArray l;
    bool inData = false;
    bool inEvent = false;
    while (readLine(&l, 30000)) {
        if (inEvent) {
            m_events.append(l);
            inEvent = l != ".";
            continue;
        }
        if (inData) {
            if (l == ".")
                inData = false;
            else
                reply->append(QString::fromUtf8(l.startsWith("..") ? l.mid(1) : l));
            continue;
        }
        if (l.startsWith("650")) {
            m_events.append(l);
            m_history.append(l);
            inEvent = l.size() > 3 && l[3] == '+';
            continue;
        }
        if (l.size() < 4) {
            if (errmsg)
                *errmsg = "short reply line: " + QString::fromUtf8(l);
            return false;
        }
        reply->append(QString::fromUtf8(l.mid(4)));
        if (l[3] == '+')
            inData = true;
        if (l[3] == ' ') {
            if (!l.startsWith("250") && errmsg)
                *errmsg = QString::fromUtf8(line.left(40)) + ": " + QString::fromUtf8(l);
            return l.startsWith("250");
        }
    }
    if (errmsg)
        *errmsg = "no reply to " + QString::fromUtf8(line.left(40));
    return false;
}

QHash<QString, CircuitInfo> TestTestnet::circuits()
{
    QHash<QString, CircuitInfo> result;
    QStringList reply;
    if (!command("GETINFO circuit-status", &reply))
        return result;
    for (QString line : reply) {
        // One circuit comes on the reply line itself, several as a data block.
        if (line.startsWith("circuit-status="))
            line = line.mid(15);
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() < 3)
            continue;
        CircuitInfo c{f[0], f[1], pathFingerprints(f[2]), QString(), QString()};
        for (const QString &field : f) {
            if (field.startsWith("PURPOSE="))
                c.purpose = field.mid(8);
            else if (field.startsWith("BUILD_FLAGS="))
                c.buildFlags = field.mid(12);
        }
        result.insert(c.id, c);
    }
    return result;
}

bool TestTestnet::closeCircuitsNotExitingAt(const QStringList &allowed)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        QStringList stale;
        for (const CircuitInfo &c : circuits()) {
            if (c.buildFlags.contains("IS_INTERNAL") || c.buildFlags.contains("ONEHOP_TUNNEL"))
                continue;
            if (c.fingerprints.isEmpty() || !allowed.contains(c.fingerprints.last()))
                stale << c.id;
        }
        if (stale.isEmpty())
            return true;
        QStringList reply;
        for (const QString &id : stale)
            command("CLOSECIRCUIT " + id.toUtf8(), &reply);
        QThread::msleep(200);
    }
    return false;
}

bool TestTestnet::fetchOnce(const QString &host, quint16 port, QString *seen, QString *errmsg)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", SocksPort));
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(30000)) {
        *errmsg = "connect through SOCKS: " + socket.errorString();
        return false;
    }
    socket.write("GET / HTTP/1.0\r\nHost: web.test\r\n\r\n");
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 30000) {
        socket.waitForReadyRead(500);
        answer += socket.readAll();
    }
    answer += socket.readAll();
    const QRegularExpressionMatch m = QRegularExpression("\r\n\r\nyou are (\\S+)\n").match(QString::fromUtf8(answer));
    if (!m.hasMatch()) {
        *errmsg = "unexpected answer: " + QString::fromUtf8(answer);
        return false;
    }
    *seen = m.captured(1);
    return true;
}

QString TestTestnet::circuitOfStream(quint16 port, int timeoutMs)
{
    // STREAM <id> SUCCEEDED <circuit> <target>: the circuit tor attached it to.
    // Only our own fetch opens streams; a name target may come back resolved.
    const QByteArray suffix = ":" + QByteArray::number(port);
    QElapsedTimer clock;
    clock.start();
    do {
        for (int i = m_events.size() - 1; i >= 0; --i) {
            const QList<QByteArray> f = m_events[i].split(' ');
            if (f.size() >= 6 && f[1] == "STREAM" && f[3] == "SUCCEEDED" && f[5].endsWith(suffix)) {
                const QString id = QString::fromUtf8(f[4]);
                m_events.clear();
                return id;
            }
        }
        QByteArray l;
        if (readLine(&l, 500) && l.startsWith("650")) {
            m_events.append(l);
            m_history.append(l);
        }
    } while (clock.elapsed() < timeoutMs);
    return QString();
}

bool TestTestnet::fetch(const QString &host, quint16 port, QString *seen, CircuitInfo *circuit, QString *errmsg)
{
    // Now and then a stream fails while its circuit is being built; another
    // try is what any program would do.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_events.clear();
        if (!fetchOnce(host, port, seen, errmsg)) {
            QThread::msleep(500);
            continue;
        }
        const QString id = circuitOfStream(port, 10000);
        if (id.isEmpty()) {
            *errmsg = "no STREAM SUCCEEDED event for " + host + ":" + QString::number(port);
            return false;
        }
        const QHash<QString, CircuitInfo> all = circuits();
        if (!all.contains(id)) {
            *errmsg = "circuit " + id + " of the stream is not in circuit-status:\n" + historyOf(id);
            return false;
        }
        *circuit = all.value(id);
        return true;
    }
    return false;
}

QString TestTestnet::historyOf(const QString &circuit) const
{
    QStringList lines;
    for (const QByteArray &e : m_history) {
        const QList<QByteArray> f = e.split(' ');
        if ((f.size() > 2 && f[1] == "CIRC" && f[2] == circuit.toUtf8()) ||
            (f.size() > 4 && f[1] == "STREAM" && f[4] == circuit.toUtf8()))
            lines << QString::fromUtf8(e);
    }
    return lines.join('\n');
}

const Relay *TestTestnet::relayByFingerprint(const QString &fp) const
{
    for (const Relay &r : m_relays)
        if (r.fingerprint == fp)
            return &r;
    return nullptr;
}

const Relay *TestTestnet::relayByAddress(const QString &address) const
{
    for (const Relay &r : m_relays)
        if (r.address == address)
            return &r;
    return nullptr;
}

void TestTestnet::argumentsPassedThrough()
{
    // The wrapper's settings come first, the program's own arguments win.
    QStringList reply;
    QString err;
    QVERIFY2(command("GETCONF SocksPort ControlPort CookieAuthentication TestingTorNetwork", &reply, &err),
             qPrintable(err));
    QVERIFY2(reply.contains("SocksPort=" + QString::number(SocksPort)), qPrintable(reply.join('|')));
    QVERIFY(reply.contains("ControlPort=" + QString::number(ControlPort)));
    QVERIFY(reply.contains("CookieAuthentication=1"));
    QVERIFY(reply.contains("TestingTorNetwork=1"));
    QVERIFY(command("GETINFO status/bootstrap-phase", &reply, &err));
    QVERIFY2(reply.join(' ').contains("PROGRESS=100"), qPrintable(reply.join('|')));
    QVERIFY(QFile::exists(m_data.path() + "/tor data/port.conf"));
}

void TestTestnet::threeHopCircuits()
{
    // Exit circuits (not the one-hop directory tunnels, not internal ones)
    // have three hops of the network, the last an exit.
    QElapsedTimer clock;
    clock.start();
    int exitCircuits = 0;
    while (clock.elapsed() < 60000 && exitCircuits == 0) {
        for (const CircuitInfo &c : circuits()) {
            if (c.status != "BUILT" || c.buildFlags.contains("ONEHOP_TUNNEL") || c.buildFlags.contains("IS_INTERNAL"))
                continue;
            // A conflux leg still says CONFLUX_UNLINKED when BUILT.
            QVERIFY2(c.purpose == "GENERAL" || c.purpose.startsWith("CONFLUX_"), qPrintable(c.purpose));
            QCOMPARE(c.fingerprints.size(), 3);
            for (const QString &fp : c.fingerprints)
                QVERIFY2(relayByFingerprint(fp), qPrintable("unknown hop " + fp));
            QVERIFY2(relayByFingerprint(c.fingerprints.last())->role == "exit", qPrintable(c.fingerprints.join(',')));
            ++exitCircuits;
        }
        if (exitCircuits == 0)
            QThread::msleep(100);
    }
    QVERIFY2(exitCircuits > 0, "no built exit circuit within 60 s");
}

void TestTestnet::pageThroughExit_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<quint16>("port");
    QTest::newRow("by address") << QString() << quint16(21080);
    QTest::newRow("by address, port 80") << QString() << quint16(80);
    // The name is resolved by the exit, through the network's own resolver.
    QTest::newRow("by name") << QString("web.test") << quint16(80);
}

void TestTestnet::pageThroughExit()
{
    QFETCH(QString, host);
    QFETCH(quint16, port);
    if (host.isEmpty())
        host = m_webAddress;
    QString seen, err;
    CircuitInfo circuit;
    QVERIFY2(fetch(host, port, &seen, &circuit, &err), qPrintable(err));
    const Relay *exit = relayByAddress(seen);
    QVERIFY2(exit && exit->role == "exit", qPrintable("the server saw " + seen));
    QCOMPARE(circuit.fingerprints.size(), 3);
    QCOMPARE(circuit.fingerprints.last(), exit->fingerprint);
}

void TestTestnet::newnymGivesAnotherCircuit()
{
    QString seen, err;
    CircuitInfo before;
    QVERIFY2(fetch(m_webAddress, m_webPort, &seen, &before, &err), qPrintable(err));
    QStringList reply;
    bool otherPath = false;
    // tor honours one NEWNYM per 10 s; the path may repeat by chance, the
    // circuit never does.
    for (int round = 0; round < 4 && !otherPath; ++round) {
        if (round > 0)
            QThread::msleep(10500);
        QVERIFY2(command("SIGNAL NEWNYM", &reply, &err), qPrintable(err));
        CircuitInfo after;
        QVERIFY2(fetch(m_webAddress, m_webPort, &seen, &after, &err), qPrintable(err));
        QVERIFY2(after.id != before.id, qPrintable("still circuit " + before.id));
        otherPath = after.fingerprints != before.fingerprints;
        qInfo("NEWNYM round %d: circuit %s -> %s (%s), path %s: %s", round + 1, qPrintable(before.id),
              qPrintable(after.id), qPrintable(after.purpose), otherPath ? "changed" : "repeated",
              qPrintable(after.fingerprints.join(',')));
        before = after;
    }
    QVERIFY2(otherPath, "four NEWNYMs in a row gave the same path");
}

void TestTestnet::exitNodesForceCountry_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("fingerprint");
    QTest::addColumn<QString>("address");
    for (const Relay &r : qAsConst(m_relays))
        if (r.role == "exit")
            QTest::newRow(qPrintable(r.country)) << r.country << r.fingerprint << r.address;
}

void TestTestnet::exitNodesForceCountry()
{
    QFETCH(QString, country);
    QFETCH(QString, fingerprint);
    QFETCH(QString, address);
    QStringList reply;
    QString err;
    QVERIFY2(command("SETCONF ExitNodes={" + country.toLower().toUtf8() + "}", &reply, &err), qPrintable(err));
    QVERIFY(closeCircuitsNotExitingAt({fingerprint}));
    for (int i = 0; i < 2; ++i) {
        QString seen;
        CircuitInfo circuit;
        QVERIFY2(fetch(m_webAddress, m_webPort, &seen, &circuit, &err), qPrintable(err));
        qInfo("fetch %d: circuit %s %s %s seen %s", i, qPrintable(circuit.id), qPrintable(circuit.purpose),
              qPrintable(circuit.fingerprints.join(',')), qPrintable(seen));
        QCOMPARE(seen, address);
        QCOMPARE(circuit.fingerprints.last(), fingerprint);
    }
    QVERIFY(command("RESETCONF ExitNodes", &reply, &err));
}

void TestTestnet::excludeNodesAvoidCountries()
{
    // Excluding every exit country but one leaves that one.
    QStringList excluded;
    const Relay *left = nullptr;
    for (const Relay &r : qAsConst(m_relays)) {
        if (r.role != "exit")
            continue;
        if (left)
            excluded << "{" + left->country.toLower() + "}";
        left = &r;
    }
    QVERIFY(left && !excluded.isEmpty());
    QStringList reply;
    QString err;
    QVERIFY2(command("SETCONF ExcludeNodes=" + excluded.join(',').toUtf8(), &reply, &err), qPrintable(err));
    QVERIFY(closeCircuitsNotExitingAt({left->fingerprint}));
    for (int i = 0; i < 2; ++i) {
        QString seen;
        CircuitInfo circuit;
        QVERIFY2(fetch(m_webAddress, m_webPort, &seen, &circuit, &err), qPrintable(err));
        QCOMPARE(seen, left->address);
        QCOMPARE(circuit.fingerprints.last(), left->fingerprint);
    }
    QVERIFY(command("RESETCONF ExcludeNodes", &reply, &err));
}

void TestTestnet::countriesKnownToTor()
{
    for (const Relay &r : qAsConst(m_relays)) {
        QStringList reply;
        QString err;
        QVERIFY2(command("GETINFO ip-to-country/" + r.address.toUtf8(), &reply, &err), qPrintable(err));
        QVERIFY2(reply.contains("ip-to-country/" + r.address + "=" + r.country.toLower()),
                 qPrintable(r.nickname + ": " + reply.join('|')));
    }
}

QTEST_GUILESS_MAIN(TestTestnet)
#include "tst_testnet.moc"
