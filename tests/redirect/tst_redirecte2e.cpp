// The module against the private Tor test network: a listed curl fetches the
// network's web server by name through a real tor client; the page comes
// from an exit relay, tor reports the stream, and curl itself opened no
// connection but the one to the SOCKS port. Unlisted, or with the flag 0, the
// same curl goes straight to the server.
#include "redirectfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace redirectfixture;

static const quint16 ControlPort = 21160;
static const quint16 SocksPort = 21161;

class TestRedirectE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listedCurlGoesThroughTor();
    void otherwiseDirect_data();
    void otherwiseDirect();

private:
    bool readLine(QByteArray *line, int timeoutMs);
    QString fetch(bool underStrace, QString *trace);

    QString m_net;
    QString m_webAddress;
    QString m_webPort;
    QStringList m_exitAddresses;
    QTemporaryDir m_data;
    QProcess m_tor;
    QTcpSocket m_control;
    QByteArray m_buffer;
};

void TestRedirectE2E::initTestCase()
{
    m_net = qEnvironmentVariable("CORVANE_TESTNET_DIR");
    QVERIFY2(!m_net.isEmpty(), "CORVANE_TESTNET_DIR is not set (the testnet fixture sets it)");
    QFile env(m_net + "/testnet.env");
    QVERIFY2(env.open(QIODevice::ReadOnly), qPrintable("no test network in " + m_net));
    const QString envText = QString::fromUtf8(env.readAll());
    m_webAddress = QRegularExpression("TESTNET_WEB_ADDRESS=(\\S+)").match(envText).captured(1);
    m_webPort = QRegularExpression("TESTNET_WEB_PORT=(\\d+)").match(envText).captured(1);
    QVERIFY(!m_webAddress.isEmpty() && !m_webPort.isEmpty());
    QFile relays(m_net + "/relays.txt");
    QVERIFY(relays.open(QIODevice::ReadOnly));
    while (!relays.atEnd()) {
        const QStringList f = QString::fromUtf8(relays.readLine()).split(' ', Qt::SkipEmptyParts);
        if (f.size() >= 6 && !f[0].startsWith('#') && f[5] == "exit")
            m_exitAddresses << f[2];
    }
    QVERIFY(!m_exitAddresses.isEmpty());

    // Direct lookups of web.test find the server (as a resolver here would).
    const QString why = isolate(QString(), m_webAddress.toLatin1());
    if (!why.isEmpty())
        QSKIP(qPrintable(why));

    const QString data = m_data.path() + "/tor";
    m_tor.setProcessChannelMode(QProcess::MergedChannels);
    m_tor.start(m_net + "/tor-client", {"DataDirectory", data, "ControlPort", QString::number(ControlPort), "SocksPort",
                                        QString::number(SocksPort), "CookieAuthentication", "1"});
    QVERIFY2(m_tor.waitForStarted(10000), qPrintable(m_tor.errorString()));
    QElapsedTimer clock;
    clock.start();
    QByteArray log;
    while (!log.contains("Bootstrapped 100%")) {
        QVERIFY2(m_tor.state() == QProcess::Running, log.constData());
        QVERIFY2(clock.elapsed() < 120000, ("no bootstrap in 120 s:\n" + log).constData());
        m_tor.waitForReadyRead(200);
        log += m_tor.readAll();
    }
    m_control.connectToHost("127.0.0.1", ControlPort);
    QVERIFY(m_control.waitForConnected(10000));
    QFile cookie(data + "/control_auth_cookie");
    QVERIFY(cookie.open(QIODevice::ReadOnly));
    m_control.write("AUTHENTICATE " + cookie.readAll().toHex() + "\r\nSETEVENTS STREAM\r\n");
    QByteArray line;
    for (int i = 0; i < 2; ++i) {
        QVERIFY(readLine(&line, 30000));
        QCOMPARE(line, QByteArray("250 OK"));
    }
}

void TestRedirectE2E::cleanupTestCase()
{
    removeConfigBlock(geteuid());
    m_control.abort();
    if (m_tor.state() != QProcess::NotRunning) {
        m_tor.terminate();
        if (!m_tor.waitForFinished(10000)) {
            m_tor.kill();
            m_tor.waitForFinished(5000);
        }
    }
}

bool TestRedirectE2E::readLine(QByteArray *line, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!m_buffer.contains("\r\n")) {
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0 || m_control.state() != QAbstractSocket::ConnectedState)
            return false;
        if (m_control.waitForReadyRead(qMin(left, 200)))
            m_buffer += m_control.readAll();
    }
    const int end = m_buffer.indexOf("\r\n");
    *line = m_buffer.left(end);
    m_buffer.remove(0, end + 2);
    return true;
}

// The page of http://web.test:PORT/ as curl with the module got it.
QString TestRedirectE2E::fetch(bool underStrace, QString *trace)
{
    const QString url = QStringLiteral("http://web.test:%1/").arg(m_webPort);
    const QStringList curl{"curl", "-sS", "--max-time", "60", url};
    Run r;
    if (underStrace) {
        *trace = m_data.path() + "/trace";
        r = run("strace",
                QStringList{"-f", "-qq", "-e", "trace=network", "-E", "LD_PRELOAD=" + modulePath(), "-o", *trace} +
                    curl,
                false, 90000);
    } else {
        r = run(curl.first(), curl.mid(1), true, 90000);
    }
    if (r.exitCode != 0)
        return QString("curl failed: ") + QString::fromLocal8Bit(r.err);
    return QString::fromLatin1(r.out).trimmed();
}

void TestRedirectE2E::listedCurlGoesThroughTor()
{
    ConfigBlock b;
    b.rules = QStringList{"firefox.exe", "curl.exe"};
    b.proxyPort = SocksPort;
    QVERIFY(writeConfigBlock(b, geteuid(), geteuid()));

    QString trace;
    QString page = fetch(true, &trace);
    // The first stream of a fresh client now and then fails; once more then.
    if (!page.startsWith("you are "))
        page = fetch(true, &trace);
    QVERIFY2(page.startsWith("you are "), qPrintable(page));
    QVERIFY2(m_exitAddresses.contains(page.mid(8)), qPrintable(page + " is no exit of " + m_exitAddresses.join(',')));

    // Tor carried a stream to the name curl asked for (the exit's answer
    // then remaps it to the address).
    QByteArray stream;
    bool succeeded = false;
    QByteArray line, seen;
    const QByteArray target = QStringLiteral(" web.test:%1").arg(m_webPort).toLatin1();
    while (!succeeded && readLine(&line, 10000)) {
        seen += line + "\n";
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 4 || f[1] != "STREAM")
            continue;
        if (f[3] == "NEW" && line.toLower().contains(target))
            stream = f[2];
        else if (f[3] == "SUCCEEDED" && f[2] == stream)
            succeeded = true;
    }
    QVERIFY2(succeeded, ("no stream to web.test succeeded:\n" + seen).constData());

    QFile f(trace);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString socks = QStringLiteral("sin_port=htons(%1), sin_addr=inet_addr(\"127.0.0.1\")").arg(SocksPort);
    int connects = 0;
    for (const QString &l : QString::fromLocal8Bit(f.readAll()).split('\n')) {
        QVERIFY2(!l.contains("htons(53)"), qPrintable(l));
        if (l.contains(QRegularExpression("\\b(connect|sendto|sendmsg)\\(")) && l.contains("AF_INET")) {
            QVERIFY2(l.contains("connect(") && l.contains(socks), qPrintable(l));
            ++connects;
        }
    }
    QVERIFY(connects >= 1);
}

void TestRedirectE2E::otherwiseDirect_data()
{
    QTest::addColumn<int>("connected");
    QTest::addColumn<QStringList>("rules");
    QTest::newRow("not listed") << 1 << QStringList{"firefox.exe"};
    QTest::newRow("flag 0") << 0 << QStringList{"curl"};
}

void TestRedirectE2E::otherwiseDirect()
{
    QFETCH(int, connected);
    QFETCH(QStringList, rules);
    ConfigBlock b;
    b.connected = connected;
    b.rules = rules;
    b.proxyPort = SocksPort;
    QVERIFY(writeConfigBlock(b, geteuid(), geteuid()));
    // Straight from curl: the server sees the machine's own address.
    QCOMPARE(fetch(false, nullptr), QStringLiteral("you are 127.0.0.1"));
}

QTEST_GUILESS_MAIN(TestRedirectE2E)
#include "tst_redirecte2e.moc"
