// SPDX-License-Identifier: GPL-3.0-or-later
#include "testnetclient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QThread>

namespace {

// Drops the first character of each hop and cuts at "~" or "=", so "$ab12~r1,$CD34=r2" gives AB12
// and CD34. Upper case matches the form in which loadNetwork() stores fingerprints.
QStringList pathFingerprints(const QString &path)
{
    QStringList fps;
    for (const QString &hop : path.split(',', Qt::SkipEmptyParts))
        fps << hop.mid(1).section('~', 0, 0).section('=', 0, 0).toUpper();
    return fps;
}

} // namespace

TestnetClient::TestnetClient() = default;

TestnetClient::~TestnetClient()
{
    // Tor must have ended before the members go, since destroying m_data removes the folder tor
    // writes to.
    stop();
}

bool TestnetClient::loadNetwork(QString *errmsg)
{
    m_net = qEnvironmentVariable("CORVANE_TESTNET_DIR");
    if (m_net.isEmpty()) {
        *errmsg = "CORVANE_TESTNET_DIR is not set (the testnet fixture sets it)";
        return false;
    }
    QFile relays(m_net + "/relays.txt");
    QFile env(m_net + "/testnet.env");
    if (!relays.open(QIODevice::ReadOnly) || !env.open(QIODevice::ReadOnly)) {
        *errmsg = "no test network in " + m_net;
        return false;
    }
    // A second load replaces the table rather than doubling it, which also invalidates pointers
    // handed out by the relayBy functions.
    m_relays.clear();
    while (!relays.atEnd()) {
        const QString line = QString::fromUtf8(relays.readLine()).trimmed();
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (line.startsWith('#') || f.size() < 7)
            continue;
        // The values follow the member order of TestnetRelay. The fourth column, f[3], is not
        // kept, and a bandwidth that is no number becomes 0.
        m_relays.append({f[0], f[1].toUpper(), f[2], f[4], f[5], f[6].toInt()});
    }
    const QString envText = QString::fromUtf8(env.readAll());
    auto value = [&envText](const char *key) {
        // The key must start a line and the value must run without blanks to its end; otherwise
        // captured(1) is an empty string.
        return QRegularExpression(QString("(?m)^%1=(\\S+)$").arg(key)).match(envText).captured(1);
    };
    m_webAddress = value("TESTNET_WEB_ADDRESS");
    m_webPort = quint16(value("TESTNET_WEB_PORT").toUInt());
    m_webAltPort = quint16(value("TESTNET_WEB_ALT_PORT").toUInt());
    // A missing port is an empty string, which toUInt() turns into 0, so this one check catches
    // absent keys as well as an empty relay table.
    if (m_relays.isEmpty() || m_webAddress.isEmpty() || !m_webPort || !m_webAltPort) {
        *errmsg = "incomplete relays.txt or testnet.env in " + m_net;
        return false;
    }
    return true;
}

QString TestnetClient::dataDirectory() const
{
    // The folder name holds a blank, so every path given to tor has one. The arguments travel as a
    // list and need no quoting.
    return m_data.path() + "/tor data";
}

bool TestnetClient::start(quint16 controlPort, quint16 socksPort, QString *errmsg)
{
    if (!m_data.isValid()) {
        *errmsg = "no temporary folder";
        return false;
    }
    m_socksPort = socksPort;
    const QString data = dataDirectory();
    const QStringList args{"DataDirectory",
                           data,
                           "ControlPort",
                           QString::number(controlPort),
                           "SocksPort",
                           QString::number(socksPort),
                           "CookieAuthentication",
                           "1",
                           "ControlPortWriteToFile",
                           data + "/port.conf"};
    // Error output joins standard output, so a message from the wrapper shows up in the log that a
    // failed start reports.
    m_tor.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    m_tor.start(m_net + "/tor-client", args);
    if (!m_tor.waitForStarted(10000)) {
        *errmsg = m_tor.errorString();
        return false;
    }
    QByteArray log;
    // The whole log so far is searched, not just the latest piece, so the phrase is found even
    // when it is split over two reads. The short wait lets the loop notice within about 200 ms
    // that tor has exited.
    while (!log.contains("Bootstrapped 100%")) {
        if (m_tor.state() != QProcess::Running || clock.elapsed() > 120000) {
            *errmsg = "no bootstrap:\n" + QString::fromUtf8(log);
            return false;
        }
        m_tor.waitForReadyRead(200);
        log += m_tor.readAll();
    }
    m_log = log;
    m_bootSeconds = clock.elapsed() / 1000.0;

    m_control.connectToHost("127.0.0.1", controlPort);
    if (!m_control.waitForConnected(10000)) {
        *errmsg = m_control.errorString();
        return false;
    }
    // Tor writes the cookie as raw bytes into its data directory, while AUTHENTICATE takes it as
    // hex digits.
    QFile cookie(data + "/control_auth_cookie");
    if (!cookie.open(QIODevice::ReadOnly)) {
        *errmsg = "no cookie file";
        return false;
    }
    // TAKEOWNERSHIP: tor ends with this connection, so a test that crashes
    // leaves no client behind on its ports.
    QStringList reply;
    // The order matters: tor accepts the other commands only after authentication, and the chain
    // stops at the first refusal with its text in errmsg. Events are recorded only from SETEVENTS
    // on.
    return command("AUTHENTICATE " + cookie.readAll().toHex(), &reply, errmsg) &&
           command("TAKEOWNERSHIP", &reply, errmsg) && command("SETEVENTS STREAM CIRC", &reply, errmsg);
}

// Also runs from the destructor after a test's own call, or when tor never started; the state
// check then skips the rest. Tor gets ten seconds to end by itself before it is killed.
void TestnetClient::stop()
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

// Returns the next line without its CRLF and keeps the remainder: "250 OK\r\n650 ST" yields "250
// OK" and leaves "650 ST" for a later call. Lines already buffered are returned even after the
// connection has closed. On a timeout the partial line stays in the buffer.
bool TestnetClient::readLine(QByteArray *line, int timeoutMs)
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

// Reads until the final reply line and files any events that arrive before it. The character after
// the three-digit status steers the loop: "-" means more lines follow, "+" opens a data block and
// a blank ends the reply. The 30 seconds apply to each line, not to the whole command.
bool TestnetClient::command(const QByteArray &line, QStringList *reply, QString *errmsg)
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
        // A lone dot ends the data block. A data line that itself begins with a dot is sent with a
        // second one, which is taken off here.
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
            // An event with "+" carries data lines of its own. They have no status prefix, so
            // without this flag they would be taken for reply lines.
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
        // The final line's text is in the reply as well, so callers see a closing "OK" after the
        // data. Any status other than 250 counts as failure.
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

QHash<QString, TestnetCircuit> TestnetClient::circuits()
{
    QHash<QString, TestnetCircuit> result;
    QStringList reply;
    if (!command("GETINFO circuit-status", &reply))
        return result;
    for (QString line : reply) {
        // One circuit comes on the reply line itself, several as a data block.
        if (line.startsWith("circuit-status="))
            line = line.mid(15);
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        // Skips the closing "OK" and the empty remainder of "circuit-status=" that comes before a
        // data block.
        if (f.size() < 3)
            continue;
        TestnetCircuit c{f[0], f[1], pathFingerprints(f[2]), QString(), QString()};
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

bool TestnetClient::closeCircuitsNotExitingAt(const QStringList &allowed)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        QStringList stale;
        for (const TestnetCircuit &c : circuits()) {
            if (!c.isExitCircuit())
                continue;
            // The last hop is the exit. The comparison is exact, so allowed must hold upper-case
            // fingerprints; a circuit with no known path counts as stale.
            if (c.fingerprints.isEmpty() || !allowed.contains(c.fingerprints.last()))
                stale << c.id;
        }
        if (stale.isEmpty())
            return true;
        QStringList reply;
        for (const QString &id : stale)
            command("CLOSECIRCUIT " + id.toUtf8(), &reply);
        // Replies to the close commands are ignored; only a fresh circuit list, fetched after this
        // pause, decides whether another round is needed.
        QThread::msleep(200);
    }
    return false;
}

bool TestnetClient::fetchOnce(const QString &host, quint16 port, QString *seen, QString *errmsg)
{
    QTcpSocket socket;
    // With a SOCKS5 proxy Qt passes the host name on unresolved, so names known only inside the
    // test network work too.
    socket.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", m_socksPort));
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(30000)) {
        *errmsg = "connect through SOCKS: " + socket.errorString();
        return false;
    }
    // Under HTTP/1.0 the server closes the connection after the page, and that ends the read loop
    // before its time limit.
    socket.write("GET / HTTP/1.0\r\nHost: web.test\r\n\r\n");
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 30000) {
        socket.waitForReadyRead(500);
        answer += socket.readAll();
    }
    // Bytes that came in together with the disconnect may still be waiting in the socket.
    answer += socket.readAll();
    const QRegularExpressionMatch m = QRegularExpression("\r\n\r\nyou are (\\S+)\n").match(QString::fromUtf8(answer));
    if (!m.hasMatch()) {
        *errmsg = "unexpected answer: " + QString::fromUtf8(answer);
        return false;
    }
    *seen = m.captured(1);
    return true;
}

// Takes the newest match first, so "650 STREAM 12 SUCCEEDED 7 web.test:80" gives "7" for port 80.
// The colon in the suffix keeps port 1080 from matching. Events already filed are searched before
// the first read, and a match empties m_events.
QString TestnetClient::circuitOfStream(quint16 port, int timeoutMs)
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

bool TestnetClient::fetch(const QString &host, quint16 port, QString *seen, TestnetCircuit *circuit, QString *errmsg)
{
    // Now and then a stream fails, the very first of a fresh client above all;
    // another try on another circuit is what any program would do.
    QString failures;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Drops events of earlier fetches, as an old success on the same port would otherwise name
        // the wrong circuit.
        m_events.clear();
        if (!fetchOnce(host, port, seen, errmsg)) {
            // Read what tor said of the stream, for the message.
            QByteArray l;
            // Reads until 300 ms pass without a line, so the FAILED events are in m_events before
            // they are searched.
            while (readLine(&l, 300))
                if (l.startsWith("650")) {
                    m_events.append(l);
                    m_history.append(l);
                }
            failures += "\n" + *errmsg;
            QList<QByteArray> failedCircuits;
            for (const QByteArray &e : qAsConst(m_events)) {
                const QList<QByteArray> f = e.split(' ');
                if (f.size() > 4 && f[1] == "STREAM" && f[3] == "FAILED") {
                    failures += "\n" + QString::fromUtf8(e);
                    failedCircuits << f[4];
                }
            }
            // Not while walking m_events: command() adds to it.
            QStringList reply;
            // Closing the failed stream's circuit keeps the next try from being attached to it
            // again.
            for (const QByteArray &id : qAsConst(failedCircuits))
                command("CLOSECIRCUIT " + id, &reply);
            QThread::msleep(500);
            continue;
        }
        // From here on nothing is retried: the page has arrived, so a missing event or circuit is
        // reported as an error at once.
        const QString id = circuitOfStream(port, 10000);
        if (id.isEmpty()) {
            *errmsg = "no STREAM SUCCEEDED event for " + host + ":" + QString::number(port);
            return false;
        }
        const QHash<QString, TestnetCircuit> all = circuits();
        if (!all.contains(id)) {
            *errmsg = "circuit " + id + " of the stream is not in circuit-status:\n" + historyOf(id);
            return false;
        }
        *circuit = all.value(id);
        return true;
    }
    *errmsg = "no page in five tries:" + failures + "\n" + logTail();
    return false;
}

QString TestnetClient::logTail()
{
    // Adds what tor has printed since the last read, which is why this method is not const.
    m_log += m_tor.readAll();
    const QList<QByteArray> lines = m_log.split('\n');
    // Keeps the last twelve pieces: of 30, mid(18). A log ending in a newline has an empty last
    // piece, so eleven lines of text remain.
    return QString::fromUtf8(lines.mid(qMax(0, lines.size() - 12)).join('\n'));
}

QString TestnetClient::historyOf(const QString &circuit) const
{
    QStringList lines;
    for (const QByteArray &e : m_history) {
        const QList<QByteArray> f = e.split(' ');
        // The circuit id is the third word of a CIRC event but the fifth of a STREAM event.
        if ((f.size() > 2 && f[1] == "CIRC" && f[2] == circuit.toUtf8()) ||
            (f.size() > 4 && f[1] == "STREAM" && f[4] == circuit.toUtf8()))
            lines << QString::fromUtf8(e);
    }
    return lines.join('\n');
}

// Expects upper case, as stored by loadNetwork(). The pointer refers into m_relays and is null
// when nothing matches, so callers must check it.
const TestnetRelay *TestnetClient::relayByFingerprint(const QString &fp) const
{
    for (const TestnetRelay &r : m_relays)
        if (r.fingerprint == fp)
            return &r;
    return nullptr;
}

// Addresses are compared as text, and the first relay in file order wins if several share one.
const TestnetRelay *TestnetClient::relayByAddress(const QString &address) const
{
    for (const TestnetRelay &r : m_relays)
        if (r.address == address)
            return &r;
    return nullptr;
}
