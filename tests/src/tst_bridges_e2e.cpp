// SPDX-License-Identifier: GPL-3.0-or-later
// Bridges end to end: a bridge line of the test network pasted into the real
// settings dialog, the real window and its tor under strace. tor must reach
// the network only through the bridge (through obfs4proxy for an obfs4
// bridge), the chain must start at the bridge, and a bridge that does not
// answer must be said in words.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "anonymityview.h"
#include "appconfig.h"
#include "bridgesettings.h"
#include "mainwindow.h"
#include "rtornetwork.h"
#include "screens.h"
#include "settingdlg.h"
#include "testnetprogram.h"
#include "torlaunch.h"

namespace {

struct Bridge
{
    QString line, transport, address, fingerprint;
    quint16 port = 0;
};

// What an strace log of tor and its children says about their sockets.
struct Trace
{
    QStringList connects;         // "ip:port" of every stream connect
    QStringList datagramConnects; // of every datagram connect (sends nothing itself)
    QSet<QString> listening;      // "ip:port" of every listening socket
};

Trace readTrace(const QString &path)
{
    Trace t;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return t;
    // "PID call(FD, ...) = RESULT", the address as strace prints it.
    static const QRegularExpression call(QStringLiteral("^(\\d+)\\s+(\\w+)\\((\\d+)?(.*)\\)\\s+= (-?\\d+)"));
    static const QRegularExpression address(QStringLiteral(
        "sin6?_port=htons\\((\\d+)\\).*?(?:inet_addr\\(\"([^\"]+)\"\\)|inet_pton\\(AF_INET6, \"([^\"]+)\")"));
    QSet<QString> datagram, listens;
    QHash<QString, QString> named;      // pid/fd -> its own address
    QHash<QString, QString> unfinished; // pid -> the start of its interrupted call
    for (QString line : QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'))) {
        const QString pid0 = line.section(QLatin1Char(' '), 0, 0);
        if (line.endsWith(QLatin1String("<unfinished ...>"))) {
            unfinished.insert(pid0, line.left(line.indexOf(QLatin1String("<unfinished"))));
            continue;
        }
        const int resumed = line.indexOf(QLatin1String(" resumed>"));
        if (resumed > 0)
            line = unfinished.take(pid0) + line.mid(resumed + 9);
        const QRegularExpressionMatch m = call.match(line);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(2);
        const QString pid = m.captured(1);
        if (name == QLatin1String("socket")) {
            if (m.captured(4).contains(QLatin1String("SOCK_DGRAM")))
                datagram.insert(pid + "/" + m.captured(5));
            continue;
        }
        const QString fd = pid + "/" + m.captured(3);
        if (name == QLatin1String("listen")) {
            listens.insert(fd);
            continue;
        }
        const QRegularExpressionMatch a = address.match(m.captured(4));
        if (!a.hasMatch())
            continue;
        const QString where =
            (a.captured(2).isEmpty() ? "[" + a.captured(3) + "]" : a.captured(2)) + ":" + a.captured(1);
        if (name == QLatin1String("connect"))
            (datagram.contains(fd) ? t.datagramConnects : t.connects) << where;
        else if ((name == QLatin1String("bind") || name == QLatin1String("getsockname")) && !where.endsWith(":0"))
            named.insert(fd, where);
    }
    for (const QString &fd : listens)
        if (named.contains(fd))
            t.listening.insert(named.value(fd));
    return t;
}

} // namespace

class TstBridgesE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void torReachesTheNetworkOnlyThroughTheBridge_data();
    void torReachesTheNetworkOnlyThroughTheBridge();
    void bridgeThatDoesNotAnswerIsSaidInWords_data();
    void bridgeThatDoesNotAnswerIsSaidInWords();

private:
    // Opens Settings from the toolbar, pastes line into the Bridges tab
    // through the clipboard and presses OK.
    void pasteIntoDialog(MainWindow &window, const QString &transport, const QString &line);
    QString tracedTor(const QString &name);

    QTemporaryDir tmp;
    TestnetProgram program;
    QHash<QString, Bridge> bridges; // by transport
    QSet<QString> relayPorts;       // every ORPort and DirPort of the listed relays
};

void TstBridgesE2E::initTestCase()
{
    TESTNET_PROGRAM_PREPARE(program, "e2ebridges", tmp.path());
    if (QStandardPaths::findExecutable("strace").isEmpty())
        QSKIP("strace missing");
    QFile lines(program.net + "/bridges.txt");
    QVERIFY2(lines.open(QIODevice::ReadOnly), "the test network wrote no bridges.txt");
    for (const QString &text : QString::fromUtf8(lines.readAll()).split('\n')) {
        if (text.trimmed().isEmpty() || text.startsWith('#'))
            continue;
        const bool obfs4 = text.startsWith("obfs4 ");
        const BridgeSettings::Line line =
            BridgeSettings::checkLine(text, obfs4 ? BridgeSettings::Obfs4 : BridgeSettings::Plain);
        QVERIFY2(line.reason.isEmpty(), qPrintable(text + ": " + line.reason));
        Bridge b{text.trimmed(), obfs4 ? "obfs4" : "plain", line.address.section(':', 0, 0), line.fingerprint};
        b.port = quint16(line.address.section(':', 1).toUInt());
        bridges.insert(b.transport, b);
    }
    QVERIFY2(bridges.contains("obfs4") && bridges.contains("plain"), qPrintable(bridges.keys().join(',')));

    QFile relays(program.net + "/relays.txt");
    QVERIFY(relays.open(QIODevice::ReadOnly));
    for (const QByteArray &row : relays.readAll().split('\n')) {
        const QList<QByteArray> f = row.simplified().split(' ');
        if (f.size() >= 4 && !row.startsWith('#'))
            relayPorts.insert(QString::fromLatin1(f[2] + ':' + f[3]));
    }
    QFile client(program.net + "/client.torrc");
    QVERIFY(client.open(QIODevice::ReadOnly));
    static const QRegularExpression dirAuthority(QStringLiteral("^DirAuthority .* (\\d+\\.\\d+\\.\\d+\\.\\d+:\\d+) "));
    for (const QString &row : QString::fromUtf8(client.readAll()).split('\n')) {
        const QRegularExpressionMatch m = dirAuthority.match(row);
        if (m.hasMatch())
            relayPorts.insert(m.captured(1));
    }
    QVERIFY(relayPorts.size() >= 9);
    // The network's only guards are slower than the default minimum speed.
    AppConfig::appSettings.entry("minispeed") = "0";
}

void TstBridgesE2E::cleanupTestCase()
{
    program.cleanup();
}

QString TstBridgesE2E::tracedTor(const QString &name)
{
    // strace follows tor into obfs4proxy (-f); only the network calls.
    const QString wrapper = tmp.filePath("tor-" + name);
    QFile script(wrapper);
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    script.write(QStringLiteral("#!/bin/sh\nexec strace -f -qq -e trace=socket,connect,bind,listen,getsockname -o '%1' "
                                "'%2/tor-client' \"$@\"\n")
                     .arg(tmp.filePath("strace-" + name + ".log"), program.net)
                     .toLocal8Bit());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return wrapper;
}

void TstBridgesE2E::pasteIntoDialog(MainWindow &window, const QString &transport, const QString &line)
{
    bool filled = false;
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dlg = qobject_cast<SettingDlg *>(QApplication::activeModalWidget());
        if (!dlg || filled)
            return;
        filled = true;
        dlg->findChild<QTabWidget *>("tabWidget")->setCurrentWidget(dlg->findChild<QWidget *>("bridgesTab"));
        dlg->findChild<QCheckBox *>("useBridges")->setChecked(true);
        dlg->findChild<QComboBox *>("bridgeTransport")->setCurrentText(transport);
        auto *lines = dlg->findChild<QPlainTextEdit *>("bridgeLines");
        lines->clear();
        lines->setFocus();
        QApplication::clipboard()->setText(line + "\n");
        QTest::keyClick(lines, Qt::Key_V, Qt::ControlModifier);
        dlg->findChild<QPushButton *>("okBtn")->click();
    });
    poll.start();
    window.findChild<QToolButton *>("settingBtn")->click();
    QVERIFY(filled);
}

void TstBridgesE2E::torReachesTheNetworkOnlyThroughTheBridge_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("country");
    QTest::newRow("obfs4") << "obfs4"
                           << "JP";
    QTest::newRow("plain") << "plain"
                           << "NO";
}

void TstBridgesE2E::torReachesTheNetworkOnlyThroughTheBridge()
{
    QFETCH(QString, transport);
    QFETCH(QString, country);
    const Bridge bridge = bridges.value(transport);
    QDir(AppConfig::dataFolder + "/apps").removeRecursively();
    const QString wrapper = tracedTor(transport);
    QVERIFY(!wrapper.isEmpty());
    AppConfig::appSettings.entry(TorExecutableKey) = wrapper;
    BridgeSettings::store(AppConfig::appSettings, false, BridgeSettings::Obfs4, QString());

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    pasteIntoDialog(window, transport, bridge.line);
    QVERIFY(BridgeSettings::enabled(AppConfig::appSettings));
    QCOMPARE(BridgeSettings::lines(AppConfig::appSettings).trimmed(), bridge.line);

    QTest::mouseClick(window.findChild<QPushButton *>("startBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.anonymityState(), int(AnonymityState::Established), 90000);
    QTRY_VERIFY_WITH_TIMEOUT(window.torNetwork().chainCount() >= 1, 30000);
    const QStringList hops = window.torNetwork().currentChain().hopIds();
    QVERIFY2(!hops.isEmpty() && hops.first().toUpper() == bridge.fingerprint, qPrintable(hops.join(',')));
    const QString chain = window.findChild<QLabel *>("chainLabel")->text();
    QVERIFY2(chain.startsWith(country + " " + bridge.address + " -> "), qPrintable(chain));
    QCOMPARE(chain.count(" -> "), 2);
    QVERIFY(saveWidgetShot(&window, "bridges-established-" + transport));

    QTest::mouseClick(window.findChild<QPushButton *>("stopBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.anonymityState(), int(AnonymityState::NotRunning), 30000);

    // Every connect of tor and its transport program: to the transport
    // program's own port on loopback, or to the bridge; never to a relay or
    // a directory authority.
    const Trace trace = readTrace(tmp.filePath("strace-" + transport + ".log"));
    const QString toBridge = bridge.address + ":" + QString::number(bridge.port);
    QVERIFY2(trace.connects.contains(toBridge), qPrintable(trace.connects.join(' ')));
    int toTransport = 0;
    for (const QString &to : trace.connects) {
        QVERIFY2(!relayPorts.contains(to), qPrintable("tor connected to a relay: " + to));
        if (to == toBridge)
            continue;
        const bool local = trace.listening.contains(to) && to.startsWith("127.0.0.1:") &&
                           to != QStringLiteral("127.0.0.1:%1").arg(TorSocksPort) &&
                           to != QStringLiteral("127.0.0.1:%1").arg(TorControlPort);
        QVERIFY2(local, qPrintable("unexpected connect to " + to + "; all: " + trace.connects.join(' ') +
                                   "; listening: " + QStringList(trace.listening.values()).join(' ')));
        ++toTransport;
    }
    // tor learns its own interface address by connecting a datagram socket
    // to these (nothing is sent); no other datagram goes anywhere.
    for (const QString &to : trace.datagramConnects)
        QVERIFY2(to == QLatin1String("18.0.0.1:9") || to == QLatin1String("[2002::]:9"), qPrintable(to));
    // tor talks to obfs4proxy; to a plain bridge it goes itself.
    QCOMPARE(toTransport > 0, transport == QLatin1String("obfs4"));
}

void TstBridgesE2E::bridgeThatDoesNotAnswerIsSaidInWords_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("wrong cert") << "cert";
    QTest::newRow("nothing listens") << "port";
}

void TstBridgesE2E::bridgeThatDoesNotAnswerIsSaidInWords()
{
    QFETCH(QString, what);
    Bridge bridge = bridges.value("obfs4");
    if (what == QLatin1String("cert")) {
        // Another key of the same form: obfs4proxy's handshake fails.
        const int at = bridge.line.indexOf("cert=") + 5;
        bridge.line[at] = bridge.line[at] == 'A' ? 'B' : 'A';
    } else {
        bridge.line.replace(QString(":%1 ").arg(bridge.port), QStringLiteral(":%1 ").arg(21099));
    }
    QVERIFY(BridgeSettings::reasons(bridge.line, BridgeSettings::Obfs4).isEmpty());
    QDir(AppConfig::dataFolder + "/apps").removeRecursively();
    AppConfig::appSettings.entry(TorExecutableKey) = program.net + "/tor-client";

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    pasteIntoDialog(window, "obfs4", bridge.line);
    QTest::mouseClick(window.findChild<QPushButton *>("startBtn"), Qt::LeftButton);
    auto *status = window.findChild<QLabel *>("statusLabel");
    const int wait = BridgeSettings::unreachableWaitMs(AppConfig::appSettings);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), AnonymityView::bridgeUnreachableText(), wait + 60000);
    QCOMPARE(window.anonymityState(), int(AnonymityState::Authenticated));
    QVERIFY(window.torNetwork().chainCount() == 0);
    QVERIFY(window.findChild<QPushButton *>("stopBtn")->isEnabled());

    QVERIFY(saveWidgetShot(&window, "bridges-no-answer-" + what));
    QTest::mouseClick(window.findChild<QPushButton *>("stopBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.anonymityState(), int(AnonymityState::NotRunning), 30000);
}

QTEST_MAIN(TstBridgesE2E)
#include "tst_bridges_e2e.moc"
