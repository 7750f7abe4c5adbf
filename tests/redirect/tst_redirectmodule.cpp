// SPDX-License-Identifier: GPL-3.0-or-later
// The redirection module loaded into real programs (curl, /bin/true, ls and
// a probe of ours) against a loopback SOCKS5 server and web server.
#include "httpserver.h"
#include "loopbacksocket.h"
#include "redirect/sharedlayout.h"
#include "redirectfixture.h"
#include "socksserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <netdb.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace redirectfixture;

static const uint64_t BodySize = 100000;

class TstRedirectModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void curlRouting_data();
    void curlRouting();
    void addressForms_data();
    void addressForms();
    void straceShowsOnlyTheProxy();
    void lookupsAndDatagrams_data();
    void lookupsAndDatagrams();
    void lookupForms_data();
    void lookupForms();
    void refusedDestination_data();
    void refusedDestination();
    void replyForms_data();
    void replyForms();
    void hostProgramsUnchanged_data();
    void hostProgramsUnchanged();
    void secureProcessLeftAlone();
    void runningProgramFollowsTheBlock();
    void manyConnectionsAtOnce_data();
    void manyConnectionsAtOnce();
    void blockedState_data();
    void blockedState();
    void childrenOfListedPrograms_data();
    void childrenOfListedPrograms();
    void helpersGoThroughTheProxy_data();
    void helpersGoThroughTheProxy();
    void namesSharedBetweenProcesses_data();
    void namesSharedBetweenProcesses();
    void nameTableUnderLoad();

private:
    void writeBlock(int connected, const QStringList &rules);
    Run curl(const QString &url, bool preload);

    HttpServer m_web;
    SocksServer m_socks;
    QString m_probe = QStringLiteral(REDIRECTPROBE_PATH);
};

void TstRedirectModule::initTestCase()
{
    const QString why = isolate();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(QFile::exists(modulePath()));
    QVERIFY(m_web.start(BodySize));
    QVERIFY(m_socks.start(m_web.port()));
    m_socks.refuseName("refused.test");
}

void TstRedirectModule::cleanup()
{
    removeConfigBlock(geteuid());
    m_socks.clear();
}

void TstRedirectModule::writeBlock(int connected, const QStringList &rules)
{
    ConfigBlock b;
    b.connected = connected;
    b.rules = rules;
    b.proxyPort = m_socks.port();
    QVERIFY(writeConfigBlock(b, geteuid(), geteuid()));
}

Run TstRedirectModule::curl(const QString &url, bool preload)
{
    return run(QStringLiteral("curl"), {"-sS", "--max-time", "30", "-o", "-", url}, preload);
}

void TstRedirectModule::curlRouting_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QString>("expect");

    const QStringList browsers{"firefox.exe", "chrome.exe"};
    QTest::newRow("listed") << "connected" << QStringList{"curl"} << "proxied";
    QTest::newRow("listed with .exe, other case") << "connected" << QStringList{"CURL.EXE"} << "proxied";
    QTest::newRow("listed among others") << "connected" << (browsers + QStringList{"Curl"}) << "proxied";
    QTest::newRow("not listed") << "connected" << (browsers + QStringList{"curly", "url", "curl.ex"}) << "direct";
    QTest::newRow("flag 0") << "disconnected" << QStringList{"curl"} << "direct";
    QTest::newRow("no block") << "none" << QStringList{"curl"} << "direct";
    QTest::newRow("block of another user") << "foreign" << QStringList{"curl"} << "direct";
    // A block that says connected but names no proxy we can use: nothing may
    // leave around the proxy, so the connection fails.
    QTest::newRow("unknown proxy type") << "http" << QStringList{"curl"} << "refused";
    // Tor not listening: the connection fails at once, it does not go direct.
    QTest::newRow("proxy not listening") << "proxy down" << QStringList{"curl"} << "refused";
    // Tor lost: listed programs are blocked, unlisted ones untouched.
    QTest::newRow("blocked") << "blocked" << QStringList{"curl"} << "refused";
    QTest::newRow("blocked, not listed") << "blocked" << QStringList{"firefox"} << "direct";
    // Another user holds the SOCKS port: not one byte goes there.
    QTest::newRow("proxy port of another user") << "foreign proxy" << QStringList{"curl"} << "refused";
    // A proxy that takes no credentials still gets the connection.
    QTest::newRow("proxy without authentication") << "no credentials" << QStringList{"curl"} << "proxied";
}

void TstRedirectModule::curlRouting()
{
    QFETCH(QString, block);
    QFETCH(QStringList, rules);
    QFETCH(QString, expect);

    ConfigBlock b;
    b.connected = block == "disconnected" ? 0 : block == "blocked" ? 2 : 1;
    b.rules = rules;
    b.proxyPort = m_socks.port();
    if (block == "http")
        b.proxyType = "http";
    int impostor = -1;
    if (block == "foreign proxy") {
        if (geteuid() != 0)
            QSKIP("needs root to listen as another user");
        const uid_t before = static_cast<uid_t>(setfsuid(65534));
        uint16_t port = 0;
        impostor = loopback::listenAny(&port);
        setfsuid(before);
        QVERIFY(impostor >= 0);
        b.proxyPort = port;
    }
    const ClosedAtEnd closer{impostor};
    m_socks.setTakeCredentials(block != "no credentials");
    if (block == "proxy down") {
        uint16_t unused = 0;
        const int fd = loopback::listenAny(&unused);
        QVERIFY(fd >= 0);
        ::close(fd);
        b.proxyPort = unused;
    }
    if (block == "foreign" && geteuid() != 0)
        QSKIP("needs root to give the block away");
    if (block != "none")
        QVERIFY(writeConfigBlock(b, geteuid(), block == "foreign" ? 65534 : geteuid()));

    const int before = m_web.requestCount();
    const Run r = curl(QStringLiteral("http://web.test:%1/").arg(m_web.port()), true);
    const auto requests = m_socks.requests();
    m_socks.setTakeCredentials(true);
    if (expect == "refused") {
        QVERIFY2(r.exitCode != 0, r.err.constData());
        QCOMPARE(m_socks.connectionCount(), 0);
        QCOMPARE(m_web.requestCount(), before);
        if (impostor >= 0) {
            // Not even a connection is waiting to be accepted.
            pollfd p = {impostor, POLLIN, 0};
            QCOMPARE(poll(&p, 1, 0), 0);
        }
        return;
    }
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.out.size(), static_cast<int>(BodySize));
    QVERIFY(r.out == QByteArray::fromStdString(HttpServer::body(BodySize)));
    QCOMPARE(m_web.requestCount(), before + 1);
    if (expect == "proxied") {
        // The name went to the proxy as a name: nothing was looked up here.
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(requests[0].addressType, 3);
        QCOMPARE(QString::fromStdString(requests[0].host), QStringLiteral("web.test"));
        QCOMPARE(requests[0].port, m_web.port());
        // Credentials that name the program, so that Tor gives it circuits
        // of its own.
        QCOMPARE(requests[0].authenticated, block != "no credentials");
        if (requests[0].authenticated) {
            QCOMPARE(QString::fromStdString(requests[0].user), QStringLiteral("curl"));
            QCOMPARE(QString::fromStdString(requests[0].password), QString::number(geteuid()));
        }
    } else {
        QCOMPARE(m_socks.connectionCount(), 0);
    }
}

void TstRedirectModule::addressForms_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("addressType");
    QTest::addColumn<QString>("asked");

    // Addresses go to the proxy as they are (nothing is sent to them here).
    QTest::newRow("name, IPv6 only") << QStringList{"-6"} << "web.test" << 3 << "web.test";
    QTest::newRow("name, IPv4 only") << QStringList{"-4"} << "web.test" << 3 << "web.test";
    QTest::newRow("IPv4 address") << QStringList() << "192.0.2.7" << 1 << "192.0.2.7";
    QTest::newRow("IPv6 address") << QStringList() << "[2001:db8::1]" << 4 << "2001:db8::1";
    QTest::newRow("IPv4-mapped address") << QStringList() << "[::ffff:192.0.2.8]" << 1 << "192.0.2.8";
}

void TstRedirectModule::addressForms()
{
    QFETCH(QStringList, options);
    QFETCH(QString, host);
    QFETCH(int, addressType);
    QFETCH(QString, asked);
    writeBlock(1, {"curl"});
    const Run r = run(QStringLiteral("curl"),
                      options + QStringList{"-sS", "--max-time", "30", "-o", "/dev/null",
                                            QStringLiteral("http://%1:%2/").arg(host).arg(m_web.port())},
                      true);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const auto requests = m_socks.requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].addressType, addressType);
    QCOMPARE(QString::fromStdString(requests[0].host), asked);
    QCOMPARE(requests[0].port, m_web.port());
}

void TstRedirectModule::straceShowsOnlyTheProxy()
{
    writeBlock(1, {"curl"});
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace");
    const Run r =
        run(QStringLiteral("strace"),
            {"-f", "-qq", "-e", "trace=network", "-E", "LD_PRELOAD=" + modulePath(), "-o", trace, "curl", "-sS",
             "--max-time", "30", "-o", "/dev/null", QStringLiteral("http://web.test:%1/").arg(m_web.port())},
            false);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QFile f(trace);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(f.readAll()).split('\n');
    const QString proxy = QStringLiteral("sin_port=htons(%1), sin_addr=inet_addr(\"127.0.0.1\")").arg(m_socks.port());
    int proxyConnects = 0;
    for (const QString &line : lines) {
        QVERIFY2(!line.contains("htons(53)"), qPrintable(line));
        if (line.contains(QRegularExpression("\\b(connect|sendto|sendmsg)\\(")) &&
            line.contains(QRegularExpression("AF_INET6?"))) {
            QVERIFY2(line.contains("connect(") && line.contains(proxy), qPrintable(line));
            ++proxyConnects;
        }
    }
    QCOMPARE(proxyConnects, 1);
    QCOMPARE(m_socks.requests().size(), size_t(1));
}

void TstRedirectModule::lookupsAndDatagrams_data()
{
    QTest::addColumn<int>("connected");
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<QString>("udp");

    QTest::newRow("listed, connected") << 1 << QStringList{"RedirectProbe.exe"} << "240.0.0.1"
                                       << "send-refused";
    QTest::newRow("listed, flag 0") << 0 << QStringList{"redirectprobe"} << "127.0.0.1"
                                    << "sent";
    QTest::newRow("not listed") << 1 << QStringList{"curl"} << "127.0.0.1"
                                << "sent";
}

void TstRedirectModule::lookupsAndDatagrams()
{
    QFETCH(int, connected);
    QFETCH(QStringList, rules);
    QFETCH(QString, lookup);
    QFETCH(QString, udp);
    writeBlock(connected, rules);

    Run r = run(m_probe, {"gai", "web.test"}, true);
    QCOMPARE(QString::fromLatin1(r.out.trimmed()), lookup);
    r = run(m_probe, {"udp", "9"}, true);
    QVERIFY2(r.out.startsWith(udp.toLatin1()), r.out.constData());
    // Numeric and local names never become placeholders.
    r = run(m_probe, {"gai", "127.0.0.1"}, true);
    QCOMPARE(r.out.trimmed(), QByteArray("127.0.0.1"));
    r = run(m_probe, {"gai", "localhost"}, true);
    const QByteArray local = r.out.trimmed();
    QVERIFY2(local == "127.0.0.1" || local == "::1", local.constData());
}

void TstRedirectModule::lookupForms_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("redirected");
    QTest::addColumn<QString>("direct");

    // Every way to look a name up gives a placeholder while redirected (the
    // same one for the same name), and the local answer otherwise.
    QTest::newRow("gethostbyname") << "gethostbyname"
                                   << "240.0.0.1"
                                   << "127.0.0.1";
    QTest::newRow("gethostbyname_r") << "gethostbyname_r"
                                     << "240.0.0.1"
                                     << "127.0.0.1";
    QTest::newRow("gethostbyname2, IPv6") << "gethostbyname2"
                                          << "100::1"
                                          << "error";
    QTest::newRow("getaddrinfo_a") << "getaddrinfo_a"
                                   << "240.0.0.1"
                                   << "127.0.0.1";
    // A placeholder's name comes back without a query on the wire.
    QTest::newRow("reverse") << "reverse"
                             << "web.test"
                             << "localhost";
    // Raw DNS is refused; directly, there is no server to ask in here.
    QTest::newRow("res_query") << "res_query"
                               << "refused"
                               << "error";
}

void TstRedirectModule::lookupForms()
{
    QFETCH(QString, form);
    QFETCH(QString, redirected);
    QFETCH(QString, direct);
    writeBlock(1, {"redirectprobe"});
    Run r = run(m_probe, {"lookup", form, "web.test"}, true);
    QCOMPARE(QString::fromLatin1(r.out.trimmed()), redirected);
    writeBlock(1, {"curl"});
    r = run(m_probe, {"lookup", form, "web.test"}, true);
    QCOMPARE(QString::fromLatin1(r.out.trimmed()), direct);
}

void TstRedirectModule::refusedDestination_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("error");
    // A blocking connect waits for the proxy's answer; a non-blocking one
    // learns it at its first read.
    QTest::newRow("blocking") << "block"
                              << "connect: Connection refused";
    QTest::newRow("non-blocking") << "nonblock"
                                  << "recv: Connection refused";
}

void TstRedirectModule::refusedDestination()
{
    QFETCH(QString, mode);
    QFETCH(QString, error);
    writeBlock(1, {"redirectprobe", "curl"});
    const QString port = QString::number(m_web.port());
    const Run r = run(m_probe, {"fetch", "refused.test", port, mode, "1", "1", QString::number(BodySize)}, true);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.contains(error.toLatin1()), r.out.constData());
    const Run c = curl(QStringLiteral("http://refused.test:%1/").arg(port), true);
    QVERIFY(c.exitCode != 0);
    QVERIFY(c.out.isEmpty());
}

void TstRedirectModule::replyForms_data()
{
    QTest::addColumn<int>("addressType");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<QString>("mode");
    for (const char *mode : {"block", "nonblock"}) {
        QTest::newRow(qPrintable(QString("IPv6, %1").arg(mode))) << 4 << 0 << mode;
        QTest::newRow(qPrintable(QString("short name, %1").arg(mode))) << 3 << 1 << mode;
        QTest::newRow(qPrintable(QString("longest name, %1").arg(mode))) << 3 << 255 << mode;
    }
}

void TstRedirectModule::replyForms()
{
    // Whatever form the proxy's reply takes, exactly it is taken off the
    // stream: the program's data starts right after it.
    QFETCH(int, addressType);
    QFETCH(int, nameLength);
    QFETCH(QString, mode);
    writeBlock(1, {"redirectprobe"});
    m_socks.setReplyAddress(addressType, nameLength);
    const Run r = run(
        m_probe, {"fetch", "web.test", QString::number(m_web.port()), mode, "2", "2", QString::number(BodySize)}, true);
    m_socks.setReplyAddress(1);
    QVERIFY2(r.exitCode == 0, r.out.constData());
}

void TstRedirectModule::hostProgramsUnchanged_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("connected");

    const QStringList lsArgs{"-la", "--time-style=+%s", CORVANE_SOURCE_DIR "/redirect"};
    for (int connected : {0, 1}) {
        const char *state = connected ? "listed, connected" : "listed, flag 0";
        QTest::newRow(qPrintable(QString("true, %1").arg(state))) << "/bin/true" << QStringList() << connected;
        QTest::newRow(qPrintable(QString("false, %1").arg(state))) << "/bin/false" << QStringList() << connected;
        QTest::newRow(qPrintable(QString("ls, %1").arg(state))) << "ls" << lsArgs << connected;
    }
}

void TstRedirectModule::hostProgramsUnchanged()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, connected);
    writeBlock(connected, {"true", "false", "ls"});
    const Run plain = run(program, args, false);
    const Run loaded = run(program, args, true);
    QVERIFY(plain.exitCode >= 0);
    QCOMPARE(loaded.exitCode, plain.exitCode);
    QCOMPARE(loaded.out, plain.out);
    QCOMPARE(loaded.err, plain.err);
}

void TstRedirectModule::secureProcessLeftAlone()
{
    if (geteuid() != 0)
        QSKIP("needs root to make a set-uid program");
    // A set-uid copy of the probe, run by root, starts with AT_SECURE set. It
    // loads the module itself (the loader ignores LD_PRELOAD there) and calls
    // the module's own functions; a block of its effective user lists it.
    QTemporaryDir dir(QString::fromLocal8Bit(qgetenv("CORVANE_TEST_TMP")) + "/setuid-XXXXXX");
    QVERIFY(dir.isValid());
    QVERIFY(chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString copy = dir.filePath("redirectprobe");
    QVERIFY(QFile::copy(m_probe, copy));
    ConfigBlock b;
    b.rules = QStringList{"redirectprobe"};
    b.proxyPort = m_socks.port();
    QVERIFY(writeConfigBlock(b, geteuid(), geteuid()));
    QVERIFY(writeConfigBlock(b, 65534, 65534));
    const QStringList args{"dl", modulePath(), "web.test", "9"};

    // The same call without set-uid is redirected: the check below means something.
    Run r = run(copy, args, false);
    QCOMPARE(r.out.trimmed(), QByteArray("gai=240.0.0.1 udp=refused"));

    QVERIFY(chown(QFile::encodeName(copy).constData(), 65534, 65534) == 0);
    QVERIFY(chmod(QFile::encodeName(copy).constData(), 04755) == 0);
    r = run(copy, args, false);
    removeConfigBlock(65534);
    if (r.out.contains("dlopen failed"))
        QSKIP("the set-uid copy cannot be run here");
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.trimmed(), QByteArray("gai=127.0.0.1 udp=sent"));
}

void TstRedirectModule::runningProgramFollowsTheBlock()
{
    // A running program notices, within a second or two, the flag, its rules,
    // the program going away and the program coming back with a new block.
    writeBlock(0, {"redirectprobe"});
    QProcess probe;
    probe.setProcessEnvironment(preloadEnvironment());
    probe.start(m_probe, {"watch", "web.test", "30000"});
    QVERIFY(probe.waitForStarted(10000));
    auto next = [&probe](const QByteArray &expected) {
        QElapsedTimer t;
        t.start();
        while (!probe.canReadLine() && t.elapsed() < 5000)
            probe.waitForReadyRead(100);
        const QByteArray line = probe.readLine().trimmed();
        if (line != expected)
            qWarning("got \"%s\", expected \"%s\"", line.constData(), expected.constData());
        return line == expected;
    };
    QVERIFY(next("127.0.0.1"));
    writeBlock(1, {"redirectprobe"});
    QVERIFY(next("240.0.0.1"));
    writeBlock(1, {"curl"});
    QVERIFY(next("127.0.0.1"));
    writeBlock(1, {"redirectprobe"});
    QVERIFY(next("240.0.0.1"));
    removeConfigBlock(geteuid());
    QVERIFY(next("127.0.0.1"));
    writeBlock(1, {"redirectprobe"});
    QVERIFY(next("240.0.0.1"));
    probe.kill();
    probe.waitForFinished(5000);
}

void TstRedirectModule::manyConnectionsAtOnce_data()
{
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("proxied");

    QTest::newRow("listed, non-blocking") << QStringList{"redirectprobe"} << "nonblock" << true;
    QTest::newRow("listed, blocking") << QStringList{"redirectprobe"} << "block" << true;
    QTest::newRow("not listed, non-blocking") << QStringList{"curl"} << "nonblock" << false;
}

void TstRedirectModule::manyConnectionsAtOnce()
{
    QFETCH(QStringList, rules);
    QFETCH(QString, mode);
    QFETCH(bool, proxied);
    writeBlock(1, rules);
    const int threads = 32, each = 20;
    const Run r = run(m_probe,
                      {"fetch", "web.test", QString::number(m_web.port()), mode, QString::number(threads),
                       QString::number(each), QString::number(BodySize)},
                      true, 240000);
    QVERIFY2(r.exitCode == 0, r.out.constData());
    QCOMPARE(r.out.trimmed(), QStringLiteral("ok %1 of %1").arg(threads * each).toLatin1());
    QCOMPARE(m_socks.connectionCount(), proxied ? threads * each : 0);
}

void TstRedirectModule::blockedState_data()
{
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expect");
    QTest::addColumn<int>("state");
    const QString noName = QString::fromLatin1(gai_strerror(EAI_FAIL));
    // Blocked: no lookup anywhere, no connect anywhere but loopback.
    QTest::newRow("name") << QStringList{"redirectprobe"} << "web.test"
                          << "gai " + noName << 2;
    QTest::newRow("public IPv4 address") << QStringList{"redirectprobe"} << "203.0.113.5"
                                         << "connect Connection refused" << 2;
    QTest::newRow("public IPv6 address") << QStringList{"redirectprobe"} << "2001:db8::5"
                                         << "connect Connection refused" << 2;
    QTest::newRow("loopback") << QStringList{"redirectprobe"} << "127.0.0.1"
                              << "ok" << 2;
    QTest::newRow("localhost") << QStringList{"redirectprobe"} << "localhost"
                               << "ok" << 2;
    // A resolver on loopback is never asked, blocked or redirected.
    QTest::newRow("loopback resolver, blocked") << QStringList{"redirectprobe"} << "127.0.0.1:53"
                                                << "connect Connection refused" << 2;
    QTest::newRow("loopback resolver, redirected") << QStringList{"redirectprobe"} << "127.0.0.1:53"
                                                   << "connect Connection refused" << 1;
    // Unlisted programs look up and connect as always.
    QTest::newRow("name, not listed") << QStringList{"curl"} << "web.test"
                                      << "ok" << 2;
}

void TstRedirectModule::blockedState()
{
    QFETCH(QStringList, rules);
    QFETCH(QString, host);
    QFETCH(QString, expect);
    QFETCH(int, state);
    writeBlock(state, rules);
    QString target = host, port = QString::number(m_web.port());
    int resolver = -1;
    if (host.endsWith(":53")) {
        // A listener where a local stub resolver would be.
        target = host.section(':', 0, 0);
        port = "53";
        resolver = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(53);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(resolver, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(resolver, 4) != 0)
            QSKIP("cannot listen on port 53 here");
    }
    const ClosedAtEnd closer{resolver};
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace");
    const Run r = run(QStringLiteral("strace"),
                      {"-f", "-qq", "-e", "trace=network", "-E", "LD_PRELOAD=" + modulePath(), "-o", trace, m_probe,
                       "tcp", target, port},
                      false);
    if (resolver >= 0) {
        pollfd p = {resolver, POLLIN, 0};
        QCOMPARE(poll(&p, 1, 0), 0);
    }
    const QString out = QString::fromLatin1(r.out.trimmed());
    QVERIFY2(expect == "ok" ? out.startsWith("ok ") : out == expect, qPrintable(out));
    QCOMPARE(m_socks.connectionCount(), 0);
    QFile f(trace);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString lines = QString::fromLocal8Bit(f.readAll());
    // Refused before any system call: nothing toward the address or a resolver.
    QVERIFY2(!lines.contains("203.0.113.5") && !lines.contains("2001:db8::5"), qPrintable(lines));
    QVERIFY2(!lines.contains("htons(53)"), qPrintable(lines));
    // Any connect that reached the system went to loopback.
    for (const QString &line : lines.split('\n')) {
        if (line.contains("connect(") && line.contains(QRegularExpression("AF_INET6?")))
            QVERIFY2(line.contains("127.0.0.1") || line.contains("::1"), qPrintable(line));
    }
}

void TstRedirectModule::childrenOfListedPrograms_data()
{
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("user");

    const QString url = QStringLiteral("http://web.test:%1/").arg(m_web.port());
    const QStringList curl{"curl", "-sS", "--max-time", "30", "-o", "/dev/null", url};
    const QStringList listed{"redirectprobe"};
    // Whatever the child's name, and whatever environment the parent hands
    // it, a listed program's child goes through the proxy under the
    // parent's name; an empty user means direct.
    for (const char *way : {"fork-execve", "posix_spawn", "system", "execvp"}) {
        for (const char *env : {"inherit", "clear"}) {
            QTest::newRow(qPrintable(QString("%1, %2 environment").arg(way, env)))
                << listed << (QStringList{m_probe, "spawn", way, env} + curl) << "redirectprobe";
        }
    }
    // The list forms take at most seven arguments here.
    const QStringList shortCurl{"-sS", "-o", "/dev/null", url};
    QTest::newRow("execlp, cleared environment")
        << listed << (QStringList{m_probe, "spawn", "execlp", "clear", "curl"} + shortCurl) << "redirectprobe";
    QTest::newRow("execle, cleared environment")
        << listed << (QStringList{m_probe, "spawn", "execle", "clear", "/usr/bin/curl"} + shortCurl) << "redirectprobe";
    QTest::newRow("grandchild through sh -c, cleared environment")
        << listed << (QStringList{m_probe, "spawn", "posix_spawn", "clear", "sh", "-c"} + QStringList{curl.join(' ')})
        << "redirectprobe";
    QTest::newRow("listed sh -c") << QStringList{"sh"} << (QStringList{"sh", "-c"} + QStringList{curl.join(' ')})
                                  << "sh";
    QTest::newRow("unlisted parent, unlisted child")
        << QStringList{"firefox"} << (QStringList{m_probe, "spawn", "posix_spawn", "clear"} + curl) << "";
    QTest::newRow("unlisted parent, listed child")
        << QStringList{"curl"} << (QStringList{m_probe, "spawn", "posix_spawn", "clear"} + curl) << "curl";
}

void TstRedirectModule::childrenOfListedPrograms()
{
    QFETCH(QStringList, rules);
    QFETCH(QStringList, command);
    QFETCH(QString, user);
    writeBlock(1, rules);
    const int before = m_web.requestCount();
    const Run r = run(command.first(), command.mid(1), true);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(m_web.requestCount(), before + 1);
    const auto requests = m_socks.requests();
    if (user.isEmpty()) {
        QCOMPARE(m_socks.connectionCount(), 0);
        return;
    }
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(QString::fromStdString(requests[0].host), QStringLiteral("web.test"));
    QCOMPARE(QString::fromStdString(requests[0].user), user);
}

void TstRedirectModule::helpersGoThroughTheProxy_data()
{
    QTest::addColumn<QString>("program");
    // git runs git-remote-http for the transfer, apt-get its http method:
    // only the launcher is listed.
    QTest::newRow("git ls-remote") << "git";
    QTest::newRow("apt-get update") << "apt-get";
}

void TstRedirectModule::helpersGoThroughTheProxy()
{
    QFETCH(QString, program);
    writeBlock(1, {program});
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = preloadEnvironment();
    env.insert("HOME", home.path());
    env.insert("GIT_CONFIG_NOSYSTEM", "1");
    p.setProcessEnvironment(env);
    const QString url = QStringLiteral("http://web.test:%1/").arg(m_web.port());
    if (program == "git") {
        p.start("git", {"ls-remote", url + "x.git"});
    } else {
        // A private apt: its own sources, lists and cache, no lock, no
        // change of user for the method.
        const QString dir = home.path();
        QDir().mkpath(dir + "/lists/partial");
        QDir().mkpath(dir + "/cache/archives/partial");
        QFile sources(dir + "/sources.list");
        QVERIFY(sources.open(QIODevice::WriteOnly));
        sources.write(("deb [trusted=yes] " + url + " stable main\n").toLatin1());
        sources.close();
        p.start("apt-get", {"update", "-o", "Dir::Etc::sourcelist=" + sources.fileName(), "-o",
                            "Dir::Etc::sourceparts=" + dir + "/none", "-o", "Dir::State::Lists=" + dir + "/lists", "-o",
                            "Dir::Cache=" + dir + "/cache", "-o", "APT::Sandbox::User=root", "-o", "Debug::NoLocking=1",
                            "-o", "Acquire::Retries=0"});
    }
    QVERIFY(p.waitForFinished(120000));
    // The web server speaks neither protocol: the answer does not matter,
    // the road does.
    const auto requests = m_socks.requests();
    QVERIFY2(!requests.empty(), p.readAllStandardError().constData());
    for (const auto &r : requests) {
        QCOMPARE(QString::fromStdString(r.host), QStringLiteral("web.test"));
        QCOMPARE(QString::fromStdString(r.user), program);
    }
}

void TstRedirectModule::namesSharedBetweenProcesses_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("parent looks up, child connects") << "handoff";
    QTest::newRow("one process looks up, another connects") << "separate";
}

void TstRedirectModule::namesSharedBetweenProcesses()
{
    // A name looked up in one listed process is known in every other one of
    // this user: the proxy gets the name, not the placeholder.
    QFETCH(QString, how);
    writeBlock(1, {"redirectprobe"});
    const QString name = "shared-" + how + ".test";
    const QString port = QString::number(m_web.port());
    Run r;
    if (how == "handoff") {
        r = run(m_probe, {"handoff", name, port}, true);
    } else {
        const Run lookup = run(m_probe, {"gai", name}, true);
        const QString address = QString::fromLatin1(lookup.out.trimmed());
        QVERIFY2(address.startsWith("240."), qPrintable(address));
        r = run(m_probe, {"tcp", address, port}, true);
    }
    QVERIFY2(r.exitCode == 0 && r.out.startsWith("ok "), r.out.constData());
    const auto requests = m_socks.requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].addressType, 3);
    QCOMPARE(QString::fromStdString(requests[0].host), name);
}

void TstRedirectModule::nameTableUnderLoad()
{
    writeBlock(1, {"redirectprobe"});
    // Processes that look up the same names at once agree on every one.
    QList<QProcess *> probes;
    for (int i = 0; i < 4; ++i) {
        auto *p = new QProcess(this);
        p->setProcessEnvironment(preloadEnvironment());
        p->start(m_probe, {"names", "1000", "same"});
        probes << p;
    }
    for (QProcess *p : probes) {
        QVERIFY(p->waitForFinished(60000));
        const QByteArray out = p->readAllStandardOutput().trimmed();
        QVERIFY2(p->exitCode() == 0 && out.endsWith(" wrong 0"), out.constData());
        delete p;
    }
    // The table is bounded: past its size the oldest names give way, and
    // their placeholders are refused rather than sent for another name.
    const Run r = run(m_probe, {"names", "9000", "many"}, true, 120000);
    QVERIFY2(r.exitCode == 0, r.out.constData());
    const QStringList words = QString::fromLatin1(r.out.trimmed()).split(' ');
    QCOMPARE(words.size(), 6);
    const QString port = QString::number(m_web.port());
    m_socks.clear();
    Run old = run(m_probe, {"tcp", words[1], port}, true);
    QCOMPARE(old.out.trimmed(), QByteArray("connect Network is unreachable"));
    Run recent = run(m_probe, {"tcp", words[3], port}, true);
    QVERIFY2(recent.out.startsWith("ok "), recent.out.constData());
    const auto requests = m_socks.requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(QString::fromStdString(requests[0].host), QStringLiteral("many8999.test"));
    QFileInfo table(QString::fromLocal8Bit(blockFile(CORVANE_NAMES_BLOCK_NAME, geteuid())));
    QVERIFY(table.exists());
    QVERIFY2(table.size() < 4 * 1024 * 1024, qPrintable(QString::number(table.size())));
    QCOMPARE(table.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

QTEST_GUILESS_MAIN(TstRedirectModule)
#include "tst_redirectmodule.moc"
