// SPDX-License-Identifier: GPL-3.0-or-later
// Real clients, listed, while the real window is Established on the test
// network: command-line clients, clients that resolve in one process and
// connect in another, a listed launcher whose unlisted child fetches, and
// headless browsers. Each fetches a page of its own through the SOCKS port,
// and strace sees no connect and no name query anywhere else. A statically
// linked program, which the module cannot reach, is flagged in the dialog.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include "appconfig.h"
#include "mainwindow.h"
#include "programdlg.h"
#include "redirect/sharedlayout.h"
#include "redirectservice.h"
#include "sharedblock.h"
#include "testnetprogram.h"

#include "common/platform/namedmutex.h"
#include "common/utils.h"

#include <QtEndian>

#include <cstring>

#include <csignal>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const char Module[] = CORVANE_PROGRAM_DIR "/libcorvane-redirect.so";
const char ClientProbe[] = CORVANE_TEST_DIR "/clientprobe";

// Every connect to an internet address, and every datagram to a name server,
// that the trace shows; the SOCKS port on loopback aside.
QStringList leaks(const QString &trace, int socksPort)
{
    QStringList found;
    const QString socks = QStringLiteral("sin_port=htons(%1), sin_addr=inet_addr(\"127.0.0.1\")").arg(socksPort);
    // An IPv6 socket reaches the same port through the mapped address.
    const QRegularExpression socks6(
        QStringLiteral("sin6_port=htons\\(%1\\), .*inet_pton\\(AF_INET6, \"::ffff:127\\.0\\.0\\.1\"").arg(socksPort));
    const QRegularExpression inet(QStringLiteral("sa_family=AF_INET6?\\b"));
    const QStringList lines = trace.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.contains(inet))
            continue;
        if (line.contains(QLatin1String("htons(53)")) || line.contains(QLatin1String("htons(853)"))) {
            found << line;
            continue;
        }
        const bool sends = line.contains(QLatin1String("connect(")) || line.contains(QLatin1String("sendto(")) ||
                           line.contains(QLatin1String("sendmsg(")) || line.contains(QLatin1String("sendmmsg("));
        if (sends && !line.contains(socks) && !line.contains(socks6))
            found << line;
    }
    return found;
}

// The processes whose parent is one of parents, and theirs, and so on.
QSet<pid_t> descendants(QSet<pid_t> parents)
{
    QSet<pid_t> found;
    while (!parents.isEmpty()) {
        QSet<pid_t> next;
        DIR *proc = opendir("/proc");
        while (dirent *e = proc ? readdir(proc) : nullptr) {
            const pid_t pid = pid_t(atoi(e->d_name));
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && parents.contains(pid_t(rest[1].toInt())) && !found.contains(pid))
                next.insert(pid);
        }
        if (proc)
            closedir(proc);
        found += next;
        parents = next;
    }
    return found;
}

} // namespace

class TstBrowsersE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void leakDetector_data();
    void leakDetector();
    void listedClientsGoThroughTor_data();
    void listedClientsGoThroughTor();
    void staticProgramIsFlagged();

private:
    QString webLog() const;
    QTemporaryDir tmp;
    TestnetProgram program;
    MainWindow *window = nullptr;
    int socksPort = 0;
};

void TstBrowsersE2E::initTestCase()
{
    // Processes a client leaves behind when it ends come to this one, so
    // each attempt can end them all.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TESTNET_PROGRAM_PREPARE(program, "e2ebrowsers", tmp.path());
    QVERIFY(QFile::exists(QString::fromLatin1(Module)));
    QVERIFY(QFile::exists(CORVANE_PROGRAM_DIR "/corvanesvr"));
    QVERIFY(QFile::exists(QString::fromLatin1(ClientProbe)));
    AppConfig::appSettings.entry("minispeed") = "0";
    QVERIFY(makeParentFolder(AppConfig::rulesFilePath()));
    QVERIFY(writeTextFile(AppConfig::rulesFilePath(),
                          QStringLiteral("\ncurl\npython3\nnode\nclientprobe\nfirefox-esr\nchromium\nbusybox")));

    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY2(program.launchRedirectService(), qPrintable(program.error));
    window->keepServiceRunning();

    QTest::mouseClick(window->findChild<QPushButton *>("startBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::Established), 120000);
    const uchar *block = configBlock(false);
    QVERIFY(block);
    QCOMPARE(block[CORVANE_CFG_CONNECTED], uchar(1));
    socksPort = qFromLittleEndian<quint16>(block + CORVANE_CFG_PROXY_PORT);
    QVERIFY(socksPort > 0);
}

void TstBrowsersE2E::cleanupTestCase()
{
    if (window) {
        QTest::mouseClick(window->findChild<QPushButton *>("stopBtn"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::NotRunning), 30000);
        // A cleared window handle ends the redirect service we started.
        std::memset(configBlock(false) + CORVANE_CFG_WINDOW_HANDLE, 0, 4);
        delete window;
    }
    program.cleanup();
}

QString TstBrowsersE2E::webLog() const
{
    QFile f(program.net + QStringLiteral("/web.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// The judge of the traces below, on lines as strace writes them.
void TstBrowsersE2E::leakDetector_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("leak");
    const QString socks = QStringLiteral("{sa_family=AF_INET, sin_port=htons(%1), sin_addr=inet_addr(\"127.0.0.1\")}");
    QTest::newRow("SOCKS port") << "12 connect(5, " + socks.arg(socksPort) + ", 16) = 0" << false;
    QTest::newRow("SOCKS port, IPv6 socket")
        << "12 connect(21, {sa_family=AF_INET6, sin6_port=htons(" + QString::number(socksPort) +
               "), sin6_flowinfo=htonl(0), inet_pton(AF_INET6, \"::ffff:127.0.0.1\", &sin6_addr), "
               "sin6_scope_id=0}, 28 <unfinished ...>"
        << false;
    QTest::newRow("other port, IPv6 socket")
        << "12 connect(21, {sa_family=AF_INET6, sin6_port=htons(" + QString::number(socksPort + 1) +
               "), sin6_flowinfo=htonl(0), inet_pton(AF_INET6, \"::ffff:127.0.0.1\", &sin6_addr), "
               "sin6_scope_id=0}, 28) = 0"
        << true;
    QTest::newRow("unix socket") << "12 connect(5, {sa_family=AF_UNIX, sun_path=\"/run/x\"}, 110) = 0" << false;
    QTest::newRow("netlink") << "12 sendto(4, [{nlmsg_len=20}], 20, 0, {sa_family=AF_NETLINK, nl_pid=0}, 12) = 20"
                             << false;
    QTest::newRow("other loopback port") << "12 connect(5, " + socks.arg(socksPort + 1) + ", 16) = 0" << true;
    QTest::newRow("internet address")
        << "12 connect(5, {sa_family=AF_INET, sin_port=htons(80), sin_addr=inet_addr(\"203.0.113.5\")}, 16) = -1"
        << true;
    QTest::newRow("IPv6") << "12 connect(5, {sa_family=AF_INET6, sin6_port=htons(443), sin6_flowinfo=htonl(0), "
                             "inet_pton(AF_INET6, \"2001:db8::5\", &sin6_addr), sin6_scope_id=0}, 28) = -1"
                          << true;
    QTest::newRow("name query") << "12 sendto(6, \"\\x12\\x34\", 30, MSG_NOSIGNAL, {sa_family=AF_INET, "
                                   "sin_port=htons(53), sin_addr=inet_addr(\"127.0.0.53\")}, 16) = 30"
                                << true;
    QTest::newRow("name query by sendmmsg")
        << "12 sendmmsg(6, [{msg_hdr={msg_name={sa_family=AF_INET, sin_port=htons(53), "
           "sin_addr=inet_addr(\"192.0.2.53\")}}}], 2, MSG_NOSIGNAL) = 2"
        << true;
}

void TstBrowsersE2E::leakDetector()
{
    QFETCH(QString, line);
    QFETCH(bool, leak);
    QCOMPARE(!leaks(line, socksPort).isEmpty(), leak);
}

void TstBrowsersE2E::listedClientsGoThroughTor_data()
{
    // %URL, %HOST, %PORT, %PATH and %DIR are filled in per attempt.
    QTest::addColumn<QStringList>("command");
    // A client that prints the page ends by itself; a browser that renders
    // it to a file (shot.png) is ended once the file is there.
    QTest::addColumn<bool>("prints");
    QTest::addColumn<int>("timeout");
    QTest::newRow("curl") << QStringList{"curl", "-sS", "--max-time", "60", "%URL"} << true << 90;
    QTest::newRow("python requests") << QStringList{"/usr/bin/python3", "-c",
                                                    "import sys, requests\n"
                                                    "sys.stdout.write(requests.get(sys.argv[1], timeout=60).text)",
                                                    "%URL"}
                                     << true << 90;
    QTest::newRow("node http.get") << QStringList{"node", "-e",
                                                  "require('http').get(process.argv[1], r => r.pipe(process.stdout))"
                                                  ".on('error', e => { console.error(e.message); process.exit(1); })",
                                                  "%URL"}
                                   << true << 90;
    QTest::newRow("resolve here, connect in a new process")
        << QStringList{ClientProbe, "split", "%HOST", "%PORT", "%PATH"} << true << 90;
    // Launcher style: the listed parent's unlisted child does the fetch.
    QTest::newRow("listed parent execs an unlisted child")
        << QStringList{ClientProbe, "exec", "wget", "-q", "-O", "-", "--timeout=60", "--tries=1", "%URL"} << true << 90;
    QTest::newRow("headless firefox") << QStringList{"firefox-esr",  "--headless",   "--no-remote",   "--profile",
                                                     "%DIR/profile", "--screenshot", "%DIR/shot.png", "%URL"}
                                      << false << 180;
    // Chromium's default multi-process model: the browser process resolves,
    // the network service connects.
    QTest::newRow("headless chromium")
        << QStringList{"chromium",   "--no-sandbox", "--headless=new", "--user-data-dir=%DIR/profile", "--no-first-run",
                       "--dump-dom", "%URL"}
        << true << 180;
}

void TstBrowsersE2E::listedClientsGoThroughTor()
{
    QFETCH(QStringList, command);
    QFETCH(bool, prints);
    QFETCH(int, timeout);
    // Tor may pick a circuit that fails: a few attempts, each with a page of its own.
    QString failures;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
        const QString path = QStringLiteral("/%1-%2").arg(tag).arg(attempt);
        const QString url = QStringLiteral("http://web.test:%1%2").arg(program.webPort).arg(path);
        const QString dir = tmp.filePath(tag + QString::number(attempt));
        QVERIFY(QDir().mkpath(dir + "/profile"));
        QStringList args{"-f", "-qq",          "-e", "trace=network",
                         "-o", dir + "/trace", "-E", QStringLiteral("LD_PRELOAD=") + Module};
        for (QString a : command) {
            a.replace("%URL", url).replace("%HOST", "web.test").replace("%PORT", QString::number(program.webPort));
            args << a.replace("%PATH", path).replace("%DIR", dir);
        }
        const QRegularExpression served(
            QStringLiteral("\\S+ \\S+/\\S+ \"GET %1 ").arg(QRegularExpression::escape(path)));
        // This process's tree before the client: everything added to it
        // later is the client's (a subreaper keeps orphans in it).
        const QSet<pid_t> before = descendants({getpid()});
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir);
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(dir);
        client.start("strace", args);
        QVERIFY2(client.waitForStarted(), "strace did not start");
        QDeadlineTimer deadline(timeout * 1000);
        bool finished = false;
        while (!deadline.hasExpired()) {
            if ((finished = client.waitForFinished(500)))
                break;
            if (!prints && QFile::exists(dir + "/shot.png") && webLog().contains(served))
                break;
        }
        // Whatever the client left running goes, by process id, and only
        // from this process's own tree.
        const QSet<pid_t> strays = descendants({getpid()}) - before;
        for (const pid_t pid : strays) {
            if (pid > 1 && pid != getpid())
                ::kill(pid, SIGKILL);
        }
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(30000);
        }
        for (const pid_t pid : strays) {
            if (pid > 1)
                waitpid(pid, nullptr, WNOHANG);
        }
        const QString out = QString::fromLocal8Bit(client.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(client.readAllStandardError());
        QFile traceFile(dir + "/trace");
        QVERIFY(traceFile.open(QIODevice::ReadOnly));
        const QString trace = QString::fromLocal8Bit(traceFile.readAll());
        // Never a leak, whether or not the page came.
        const QStringList leaked = leaks(trace, socksPort);
        QVERIFY2(leaked.isEmpty(), qPrintable(leaked.mid(0, 10).join('\n')));
        // The page went through an exit relay: the web server names one.
        const bool viaRelay = QTest::qWaitFor([&] { return webLog().contains(served); }, 5000);
        const bool pageShown =
            prints ? finished && out.contains(QLatin1String("you are 127.0.0.")) : QFile::exists(dir + "/shot.png");
        const bool socksUsed = trace.contains(QStringLiteral("sin_port=htons(%1)").arg(socksPort));
        if (viaRelay && pageShown && socksUsed)
            return;
        failures += QStringLiteral("attempt %1: finished %2, via relay %3, page %4, socks %5\n%6\n%7\n")
                        .arg(attempt)
                        .arg(finished)
                        .arg(viaRelay)
                        .arg(pageShown)
                        .arg(socksUsed)
                        .arg(out.left(500), err.right(1500));
    }
    QFAIL(qPrintable(failures));
}

void TstBrowsersE2E::staticProgramIsFlagged()
{
    QVERIFY2(QFile::exists("/bin/busybox"), "busybox-static is not installed");
    ProgramDlg dlg(window);
    QVERIFY(dlg.containsProgram("busybox"));
    QCOMPARE(dlg.programNote("busybox"), QStringLiteral("cannot be redirected: statically linked"));
    QCOMPARE(dlg.programNote("curl"), QString());
    QCOMPARE(dlg.programNote("chromium"), QString());
    // And indeed: listed, it still finds no way to the page (no resolver
    // knows web.test, and nothing leaves the namespace).
    QProcess busybox;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", QString::fromLatin1(Module));
    busybox.setProcessEnvironment(env);
    busybox.start("/bin/busybox", {"wget", "-q", "-O", "-", "-T", "20",
                                   QStringLiteral("http://web.test:%1/static").arg(program.webPort)});
    QVERIFY(busybox.waitForFinished(60000));
    QVERIFY(busybox.exitCode() != 0);
    QVERIFY(!webLog().contains(QLatin1String("GET /static ")));
}

QTEST_MAIN(TstBrowsersE2E)
#include "tst_browsers_e2e.moc"
