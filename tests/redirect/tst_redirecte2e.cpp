// SPDX-License-Identifier: GPL-3.0-or-later
// The module against the private Tor test network: a listed curl fetches the
// network's web server by name through a real tor client; the page comes
// from an exit relay, tor reports the stream, and curl itself opened no
// connection but the one to the SOCKS port. Unlisted, or with the flag 0, the
// same curl goes straight to the server.
#include "redirectfixture.h"
#include "testnetclient.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

using namespace redirectfixture;

static const quint16 ControlPort = 21160;
static const quint16 SocksPort = 21161;

class TstRedirectE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listedCurlGoesThroughTor();
    void otherwiseDirect_data();
    void otherwiseDirect();
    void eachProgramItsOwnCircuits();

private:
    QString fetch(bool underStrace, QString *trace);

    TestnetClient m_client;
    QString m_webPort;
    QStringList m_exitAddresses;
};

void TstRedirectE2E::initTestCase()
{
    QString err;
    QVERIFY2(m_client.loadNetwork(&err), qPrintable(err));
    m_webPort = QString::number(m_client.webPort());
    for (const TestnetRelay &r : m_client.relays()) {
        if (r.role == "exit")
            m_exitAddresses << r.address;
    }
    QVERIFY(!m_exitAddresses.isEmpty());
    // Direct lookups of web.test find the server (as a resolver here would).
    const QString why = isolate(QString(), m_client.webAddress().toLatin1());
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(m_client.start(ControlPort, SocksPort, &err), qPrintable(err));
}

void TstRedirectE2E::cleanupTestCase()
{
    removeConfigBlock(geteuid());
    m_client.stop();
}

// The page of http://web.test:PORT/ as curl with the module got it.
QString TstRedirectE2E::fetch(bool underStrace, QString *trace)
{
    const QString url = QStringLiteral("http://web.test:%1/").arg(m_webPort);
    const QStringList curl{"curl", "-sS", "--max-time", "60", url};
    Run r;
    if (underStrace) {
        *trace = m_client.dataDirectory() + "/../curl.trace";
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

void TstRedirectE2E::listedCurlGoesThroughTor()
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
    // then remaps it to the address): NEW on no circuit yet, SUCCEEDED on
    // the one it took.
    QStringList reply;
    QVERIFY(m_client.command("GETINFO version", &reply));
    QString stream;
    const QString target = QStringLiteral(" web.test:%1").arg(m_webPort);
    for (const QString &line : m_client.historyOf("0").split('\n')) {
        const QStringList f = line.split(' ');
        if (f.size() > 3 && f[3] == "NEW" && line.toLower().contains(target))
            stream = f[2];
    }
    QVERIFY2(!stream.isEmpty(), qPrintable("no stream to web.test:\n" + m_client.historyOf("0")));
    bool succeeded = false;
    for (const TestnetCircuit &c : m_client.circuits())
        succeeded = succeeded || m_client.historyOf(c.id).contains("STREAM " + stream + " SUCCEEDED ");
    QVERIFY2(succeeded, qPrintable("stream " + stream + " did not succeed"));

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

void TstRedirectE2E::otherwiseDirect_data()
{
    QTest::addColumn<int>("connected");
    QTest::addColumn<QStringList>("rules");
    QTest::newRow("not listed") << 1 << QStringList{"firefox.exe"};
    QTest::newRow("flag 0") << 0 << QStringList{"curl"};
}

void TstRedirectE2E::otherwiseDirect()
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

void TstRedirectE2E::eachProgramItsOwnCircuits()
{
    // Two listed programs: tor keeps their streams apart by the credentials
    // the module sends (the program's name, the uid).
    ConfigBlock b;
    b.rules = QStringList{"curl", "wget"};
    b.proxyPort = SocksPort;
    QVERIFY(writeConfigBlock(b, geteuid(), geteuid()));
    const QString url = QStringLiteral("http://web.test:%1/").arg(m_webPort);
    const QHash<QString, QStringList> commands{{"curl", {"curl", "-sS", "--max-time", "60", "-o", "/dev/null", url}},
                                               {"wget", {"wget", "-q", "-T", "60", "-t", "1", "-O", "/dev/null", url}}};
    QHash<QString, QString> circuitOf;
    for (int round = 0; round < 3 && circuitOf.size() < 2; ++round) {
        for (auto c = commands.begin(); c != commands.end(); ++c) {
            if (!circuitOf.contains(c.key()))
                run(c.value().first(), c.value().mid(1), true, 90000);
        }
        QStringList reply;
        QVERIFY(m_client.command("GETINFO version", &reply));
        const QString password = QStringLiteral("SOCKS_PASSWORD=\"%1\"").arg(geteuid());
        for (const TestnetCircuit &c : m_client.circuits()) {
            for (const QString &line : m_client.historyOf(c.id).split('\n')) {
                const QStringList f = line.split(' ');
                if (f.size() < 5 || f[3] != "SUCCEEDED" || !line.contains(password))
                    continue;
                for (const QString &program : commands.keys()) {
                    if (line.contains(QStringLiteral("SOCKS_USERNAME=\"%1\"").arg(program)))
                        circuitOf.insert(program, f[4]);
                }
            }
        }
    }
    QVERIFY2(
        circuitOf.contains("curl") && circuitOf.contains("wget"),
        qPrintable(QStringLiteral("streams seen: %1\n%2").arg(circuitOf.keys().join(','), m_client.historyOf("0"))));
    QVERIFY2(circuitOf.value("curl") != circuitOf.value("wget"), qPrintable(circuitOf.value("curl")));
}

QTEST_GUILESS_MAIN(TstRedirectE2E)
#include "tst_redirecte2e.moc"
