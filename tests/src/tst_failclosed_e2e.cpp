// SPDX-License-Identifier: GPL-3.0-or-later
// Listed programs never go around Tor when it is lost: the real window in a
// process of its own on the test network, every way of losing Tor with the
// blocking setting off and on, impostors on the program's ports, an upstream
// proxy in force before tor's first connection, and the helpers a listed
// program starts.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "appconfig.h"
#include "controlclient.h"
#include "redirect/sharedlayout.h"
#include "testnetprogram.h"
#include "torlaunch.h"

#include "common/platform/sharedmemory.h"

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

// One run of the program (tests/failclosedprogram), read line by line.
class ProgramRun
{
public:
    ~ProgramRun() { end(); }

    bool start(const QProcessEnvironment &env)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(CORVANE_BINARY_DIR "/tests/failclosedprogram"), QStringList());
        return process.waitForStarted(10000) && waitFor(QStringLiteral("ready"), 30000);
    }
    void send(const QByteArray &command) { process.write(command + '\n'); }
    // Waits for an output line that starts with prefix; true when it came.
    bool waitFor(const QString &prefix, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (int i = seen; i < lines.size(); ++i) {
                if (lines.at(i).startsWith(prefix)) {
                    seen = i + 1;
                    return true;
                }
            }
            if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(200);
            while (process.canReadLine())
                lines << QString::fromUtf8(process.readLine()).trimmed();
        }
    }
    QString lastLine(const QString &prefix)
    {
        while (process.canReadLine())
            lines << QString::fromUtf8(process.readLine()).trimmed();
        for (int i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).startsWith(prefix))
                return lines.at(i);
        }
        return QString();
    }
    qint64 pid() const { return process.processId(); }
    bool waitForEnd(int timeoutMs)
    {
        return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
    }
    void end()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        send("exit");
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QString transcript() const { return lines.join('\n'); }

    QProcess process;
    QStringList lines;
    int seen = 0;
};

// The processes whose parent is pid.
static QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> found;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLatin1(stat.readAll());
        if (text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong() == pid)
            found << entry.toLongLong();
    }
    return found;
}

// A listener run as another user (runuser, then its python): both end with it.
class Impostor
{
public:
    ~Impostor()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        for (qint64 child : childrenOf(process.processId()))
            ::kill(pid_t(child), SIGKILL);
        process.kill();
        process.waitForFinished(5000);
    }
    QProcess process;
};

class TstFailClosedE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void lossOfTor_data();
    void lossOfTor();
    void impostorsHearNothing_data();
    void impostorsHearNothing();
    void killedServiceComesBack_data();
    void killedServiceComesBack();
    void proxyInForceBeforeFirstConnection();
    void listedGitsHelperGoesThroughTor();

private:
    QProcessEnvironment environment(bool block, const QString &rules = QStringLiteral("curl")) const;
    // Where a listed client's connection went: "socks", "direct" or
    // "blocked", from strace of the client; *output gets what it printed,
    // *exitCode its exit code.
    QString whereItGoes(const QStringList &command, QString *output = nullptr, int *exitCode = nullptr);
    QString curlGoes(const QString &url, QString *output = nullptr, int *exitCode = nullptr);
    qint64 childTor(qint64 parent) const;
    QList<qint64> services() const;
    int serviceCount() const { return services().size(); }
    uchar blockByte();
    QByteArray cookie() const;

    QTemporaryDir tmp;
    QString lastTrace;
    TestnetProgram program;
    QByteArray tag;
    int traces = 0;
};

void TstFailClosedE2E::initTestCase()
{
    // The program's data folder (and its tor's cookie) under the program's name.
    QCoreApplication::setApplicationName(QStringLiteral("Corvane Proxy Chain"));
    TESTNET_PROGRAM_PREPARE(program, "failclosed", tmp.path());
    // The blocks of this run, which the program's runs and the clients share.
    tag = qgetenv(CORVANE_SHM_TAG_ENV);
    QVERIFY(QFile::exists(CORVANE_PROGRAM_DIR "/libcorvane-redirect.so"));
    QVERIFY(QFile::exists(CORVANE_BINARY_DIR "/tests/corvanesvr"));
    if (QStandardPaths::findExecutable("strace").isEmpty())
        QSKIP("strace missing");
}

// A service that a failed check left behind would hold the test's output
// open: it goes with the check.
void TstFailClosedE2E::cleanup()
{
    for (qint64 pid : services())
        ::kill(pid_t(pid), SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(serviceCount(), 0, 5000);
}

void TstFailClosedE2E::cleanupTestCase()
{
    program.cleanup();
}

QProcessEnvironment TstFailClosedE2E::environment(bool block, const QString &rules) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(CORVANE_SHM_TAG_ENV, QString::fromLatin1(tag));
    env.insert("CORVANE_FC_SCRATCH", tmp.path());
    env.insert("CORVANE_FC_BLOCK", block ? "1" : "0");
    env.insert("CORVANE_FC_RULES", rules);
    env.remove("LD_PRELOAD");
    return env;
}

QString TstFailClosedE2E::whereItGoes(const QStringList &command, QString *output, int *exitCode)
{
    const QString trace = tmp.filePath(QStringLiteral("trace-%1.txt").arg(++traces));
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(CORVANE_SHM_TAG_ENV, QString::fromLatin1(tag));
    env.insert("LD_PRELOAD", CORVANE_PROGRAM_DIR "/libcorvane-redirect.so");
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start("strace", QStringList{"-f", "-qq", "-e", "trace=connect,sendto,sendmsg", "-o", trace} + command);
    if (!client.waitForFinished(90000))
        client.kill();
    if (output)
        *output = QString::fromLocal8Bit(client.readAll());
    if (exitCode)
        *exitCode = client.exitCode();
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("no trace");
    const QString text = QString::fromLatin1(file.readAll());
    lastTrace = text;
    if (text.contains(QRegularExpression("htons\\(9055\\), sin_addr=inet_addr\\(\"127\\.0\\.0\\.1\"\\)")))
        return QStringLiteral("socks");
    // Direct: the address itself, or the system resolver. In the loopback-only
    // namespace the kernel refuses either at once.
    if (text.contains(QLatin1String("203.0.113.5")) || text.contains(QLatin1String("htons(53)")))
        return text.contains(QLatin1String("ENETUNREACH")) ? QStringLiteral("direct")
                                                           : QStringLiteral("direct, not refused by the kernel");
    return QStringLiteral("blocked");
}

QString TstFailClosedE2E::curlGoes(const QString &url, QString *output, int *exitCode)
{
    return whereItGoes({"curl", "-sS", "--max-time", "30", url}, output, exitCode);
}

// The tor that the program started: its child named "tor".
qint64 TstFailClosedE2E::childTor(qint64 parent) const
{
    for (qint64 child : childrenOf(parent)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(child));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "tor")
            return child;
    }
    return 0;
}

// Services of this test's runs: the program folder's corvanesvr with our tag.
QList<qint64> TstFailClosedE2E::services() const
{
    QList<qint64> found;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        if (QFileInfo("/proc/" + entry + "/exe").symLinkTarget() !=
            QFileInfo(CORVANE_PROGRAM_DIR "/corvanesvr").canonicalFilePath())
            continue;
        QFile environ("/proc/" + entry + "/environ");
        if (environ.open(QIODevice::ReadOnly) &&
            environ.readAll().split('\0').contains(QByteArray(CORVANE_SHM_TAG_ENV "=") + tag))
            found << entry.toLongLong();
    }
    return found;
}

uchar TstFailClosedE2E::blockByte()
{
    SharedMemory block(CORVANE_CONFIG_BLOCK_NAME, CORVANE_CONFIG_BLOCK_SIZE);
    if (!block.openHandle(false) || !block.mapView())
        return 0xff;
    return block.view()[CORVANE_CFG_CONNECTED];
}

QByteArray TstFailClosedE2E::cookie() const
{
    QFile file(torCookieFile(AppConfig::dataFolder));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TstFailClosedE2E::lossOfTor_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("block");
    QTest::addColumn<QString>("goes");   // where the listed client goes afterwards
    QTest::addColumn<QString>("status"); // the window's last status line ("" when it has ended)
    QTest::addColumn<int>("services");   // corvanesvr of this run afterwards
    const QString lost = QStringLiteral("blocked until you press Start or Stop");
    for (bool block : {false, true}) {
        const char *setting = block ? "blocking on" : "blocking off";
        QTest::addRow("user's Stop, %s", setting)
            << "stop" << block << (block ? "blocked" : "direct") << "Corvane is not running" << 1;
        QTest::addRow("tor SIGKILL, %s", setting) << "tor SIGKILL" << block << "blocked" << lost << 1;
        QTest::addRow("tor ends on its own, %s", setting) << "tor shutdown" << block << "blocked" << lost << 1;
        QTest::addRow("control connection closed by tor, %s", setting)
            << "control closed" << block << "blocked" << lost << 1;
        QTest::addRow("program SIGTERM, %s", setting)
            << "program SIGTERM" << block << (block ? "blocked" : "direct") << "" << 0;
        QTest::addRow("program SIGKILL, %s", setting) << "program SIGKILL" << block << "blocked"
                                                      << "" << 0;
        QTest::addRow("display lost, %s", setting)
            << "display lost" << block << (block ? "blocked" : "direct") << "" << 0;
    }
    // The other termination signals take the same Exit path as SIGTERM.
    QTest::addRow("program SIGINT, blocking off") << "program SIGINT" << false << "direct"
                                                  << "" << 0;
    QTest::addRow("program SIGHUP, blocking on") << "program SIGHUP" << true << "blocked"
                                                 << "" << 0;
}

void TstFailClosedE2E::lossOfTor()
{
    QFETCH(QString, way);
    QFETCH(bool, block);
    QFETCH(QString, goes);
    QFETCH(QString, status);
    QFETCH(int, services);
    const QString ip = QStringLiteral("http://203.0.113.5/");
    const QString name = QStringLiteral("http://web.test:%1/").arg(program.webPort);

    // A display of its own for the run whose display goes.
    QProcess display;
    QProcessEnvironment env = environment(block);
    if (way == QLatin1String("display lost")) {
        display.start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        QVERIFY(display.waitForStarted() && display.waitForReadyRead(10000));
        env.insert("DISPLAY", ":" + QString::fromLatin1(display.readLine()).trimmed());
    }
    auto run = std::make_unique<ProgramRun>();
    QVERIFY(run->start(env));
    // Before the first Start listed programs go as the setting says.
    QVERIFY(run->waitFor(QStringLiteral("state 2 %1").arg(block ? 2 : 0), 10000));
    QCOMPARE(curlGoes(ip), QString(block ? "blocked" : "direct"));
    run->send("start");
    QVERIFY2(run->waitFor(QStringLiteral("state 7 1"), 120000), qPrintable(run->transcript()));
    QString page;
    // About once in twenty fresh starts the first stream fails: retry.
    for (int i = 0; i < 3 && !page.startsWith(QLatin1String("you are")); ++i)
        QVERIFY2(curlGoes(name, &page) == QLatin1String("socks"), qPrintable(lastTrace + page));
    QVERIFY2(page.startsWith(QLatin1String("you are")), qPrintable(page));

    const qint64 tor = childTor(run->pid());
    QVERIFY(tor > 0);
    if (way == QLatin1String("stop")) {
        run->send("stop");
    } else if (way == QLatin1String("tor SIGKILL")) {
        QCOMPARE(::kill(pid_t(tor), SIGKILL), 0);
    } else if (way == QLatin1String("tor shutdown")) {
        ControlClient control;
        QVERIFY2(control.open(cookie()), qPrintable(QString("cookie of %1 bytes").arg(cookie().size())));
        control.command(QStringLiteral("SIGNAL HALT"));
    } else if (way == QLatin1String("control closed")) {
        // Tor's end of the program's control connection goes.
        QCOMPARE(QProcess::execute("ss", {"-K", "-t", "state", "established", "( sport = :9056 )"}), 0);
    } else if (way == QLatin1String("program SIGTERM")) {
        QCOMPARE(::kill(pid_t(run->pid()), SIGTERM), 0);
    } else if (way == QLatin1String("program SIGINT")) {
        QCOMPARE(::kill(pid_t(run->pid()), SIGINT), 0);
    } else if (way == QLatin1String("program SIGHUP")) {
        QCOMPARE(::kill(pid_t(run->pid()), SIGHUP), 0);
    } else if (way == QLatin1String("display lost")) {
        display.kill();
        QVERIFY(display.waitForFinished(5000));
    } else {
        QCOMPARE(::kill(pid_t(run->pid()), SIGKILL), 0);
    }

    if (status.isEmpty()) {
        QVERIFY(run->waitForEnd(20000));
        if (way.startsWith(QLatin1String("program SIG")) && way != QLatin1String("program SIGKILL")) {
            // The Exit path: no question, the event loop ended normally.
            QCOMPARE(run->process.exitStatus(), QProcess::NormalExit);
            QVERIFY2(run->lastLine("ended") == QLatin1String("ended"), qPrintable(run->transcript()));
        }
        // The service notices and ends; its tor ends with the program.
        QTRY_COMPARE_WITH_TIMEOUT(uint(blockByte()), uint(goes == QLatin1String("blocked") ? 2 : 0), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(serviceCount(), services, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(tor), 0) != 0, 10000);
    } else {
        QVERIFY2(run->waitFor(QStringLiteral("state 2 %1").arg(goes == QLatin1String("blocked") ? 2 : 0), 30000),
                 qPrintable(run->transcript()));
        QVERIFY2(run->lastLine("status ").contains(status), qPrintable(run->transcript()));
        if (status != QLatin1String("Corvane is not running"))
            QVERIFY2(run->lastLine("balloon ").startsWith("balloon Tor stopped unexpectedly|"),
                     qPrintable(run->transcript()));
        QTRY_COMPARE_WITH_TIMEOUT(serviceCount(), services, 10000);
    }

    // Where the listed client goes now, by address and by name.
    // curl's own result: 7 (could not connect), 6 (could not resolve).
    QString result;
    int exitCode = 0;
    QCOMPARE(curlGoes(ip, &result, &exitCode), goes);
    QVERIFY2(exitCode == 7, qPrintable(result));
    QCOMPARE(curlGoes(name, &result, &exitCode), goes);
    QVERIFY2(exitCode == 6, qPrintable(result));

    // The next Start reaches Established again, in this run or the next.
    if (status.isEmpty()) {
        run = std::make_unique<ProgramRun>();
        QVERIFY(run->start(environment(block)));
    }
    run->send("start");
    QVERIFY2(run->waitFor(QStringLiteral("state 7 1"), 120000), qPrintable(run->transcript()));
    QCOMPARE(curlGoes(name), QString("socks"));
    run->end();
    QTRY_COMPARE_WITH_TIMEOUT(serviceCount(), 0, 10000);
}

void TstFailClosedE2E::impostorsHearNothing_data()
{
    QTest::addColumn<int>("port");
    QTest::newRow("control port") << int(TorControlPort);
    QTest::newRow("SOCKS port") << int(TorSocksPort);
}

// Another user holds one of the program's ports before Start: tor cannot
// start, the user reads why, listed programs are blocked, and the impostor
// receives nothing, neither from the program nor from a listed client.
void TstFailClosedE2E::impostorsHearNothing()
{
    QFETCH(int, port);
    // Prints the length of whatever each connection sends it.
    const QString listener =
        QStringLiteral("import socket\n"
                       "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                       "s.bind(('127.0.0.1', %1)); s.listen(8); print('listening', flush=True)\n"
                       "while True:\n"
                       "    c,_=s.accept(); c.settimeout(3)\n"
                       "    try: d=c.recv(65536)\n"
                       "    except Exception: d=b''\n"
                       "    print('heard', len(d), d, flush=True)\n"
                       "    c.close()\n")
            .arg(port);
    Impostor guard;
    QProcess &impostor = guard.process;
    impostor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    impostor.start("runuser", {"-u", "nobody", "--", "python3", "-c", listener});
    QVERIFY(impostor.waitForStarted());
    QVERIFY(impostor.waitForReadyRead(10000));
    QVERIFY(impostor.readLine().startsWith("listening"));

    ProgramRun run;
    QVERIFY(run.start(environment(false)));
    run.send("start");
    QVERIFY2(run.waitFor(QStringLiteral("state 2 2"), 60000), qPrintable(run.transcript()));
    const QString status = run.lastLine("status ");
    QVERIFY2(status.contains(QStringLiteral("port %1 is already in use by another program").arg(port)),
             qPrintable(run.transcript()));
    QVERIFY2(status.contains(QLatin1String("blocked until you press Start or Stop")), qPrintable(status));
    QCOMPARE(curlGoes(QStringLiteral("http://web.test:%1/secret-page").arg(program.webPort)), QString("blocked"));
    QCOMPARE(curlGoes(QStringLiteral("http://203.0.113.5/secret-page")), QString("blocked"));
    run.end();
    QTest::qWait(500);
    // A connection that sent nothing is all it may have seen.
    for (const QByteArray &line : impostor.readAll().split('\n'))
        QVERIFY2(line.isEmpty() || line.startsWith("heard 0 "), line.constData());
}

void TstFailClosedE2E::killedServiceComesBack_data()
{
    QTest::addColumn<bool>("start");
    QTest::newRow("not started") << false;
    QTest::newRow("established") << true;
}

// The service watches the program; a killed one is started again within a
// few seconds, whatever the program is doing, and only one runs.
void TstFailClosedE2E::killedServiceComesBack()
{
    QFETCH(bool, start);
    ProgramRun run;
    QVERIFY(run.start(environment(false)));
    if (start) {
        run.send("start");
        QVERIFY2(run.waitFor(QStringLiteral("state 7 1"), 120000), qPrintable(run.transcript()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(serviceCount(), 1, 10000);
    const qint64 first = services().value(0);
    QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(services().size() == 1 && services().value(0) != first, 6000);
    QTest::qWait(2500);
    QCOMPARE(serviceCount(), 1);
    if (start)
        QCOMPARE(curlGoes(QStringLiteral("http://web.test:%1/").arg(program.webPort)), QString("socks"));
    run.end();
    QTRY_COMPARE_WITH_TIMEOUT(serviceCount(), 0, 10000);
}

// With an upstream proxy set, tor's first connection goes to the proxy: no
// relay is ever contacted directly (the proxy here is dead, so tor never
// gets further than asking it).
void TstFailClosedE2E::proxyInForceBeforeFirstConnection()
{
    const QString trace = tmp.filePath("tor-trace.txt");
    const QString wrapper = tmp.filePath("traced-tor");
    QFile script(wrapper);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nexec strace -f -qq -e trace=connect -o '%1' '%2/tor-client' \"$@\"\n")
                     .arg(trace, program.net)
                     .toLocal8Bit());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A cold start: no relay known from an earlier run's data directory.
    QDir(torDataDirectory(AppConfig::dataFolder)).removeRecursively();

    QProcessEnvironment env = environment(false);
    env.insert("CORVANE_FC_PROXY", "127.0.0.9:1080");
    env.insert("CORVANE_FC_TOR", wrapper);
    ProgramRun run;
    QVERIFY(run.start(env));
    run.send("start");
    QVERIFY2(run.waitFor(QStringLiteral("state 6"), 60000), qPrintable(run.transcript()));
    QTest::qWait(6000);
    run.send("stop");
    QVERIFY(run.waitFor(QStringLiteral("state 2"), 30000));
    run.end();

    QFile file(trace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    int toProxy = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.contains("AF_INET"))
            continue;
        if (line.contains("htons(1080)") && line.contains("127.0.0.9"))
            ++toProxy;
        else
            QFAIL(line.constData());
    }
    QVERIFY(toProxy > 0);
}

// With only git listed, git's HTTP helper (another program name) goes through
// Tor too: its lookup and its connection.
void TstFailClosedE2E::listedGitsHelperGoesThroughTor()
{
    ProgramRun run;
    QVERIFY(run.start(environment(false, QStringLiteral("git"))));
    run.send("start");
    QVERIFY2(run.waitFor(QStringLiteral("state 7 1"), 120000), qPrintable(run.transcript()));
    QString output;
    QString goes;
    for (int i = 0; i < 3 && goes != QLatin1String("socks"); ++i)
        goes =
            whereItGoes({"git", "ls-remote", QStringLiteral("http://web.test:%1/x.git").arg(program.webPort)}, &output);
    QCOMPARE(goes, QString("socks"));
    // The request reached the test web server (it serves no repository).
    QVERIFY2(!output.contains(QLatin1String("Could not resolve host")), qPrintable(output));
    run.end();
}

QTEST_MAIN(TstFailClosedE2E)
#include "tst_failclosed_e2e.moc"
