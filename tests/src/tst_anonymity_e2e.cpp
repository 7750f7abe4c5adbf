// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>
#include <csignal>
#include <memory>

#include "appconfig.h"
#include "controlclient.h"
#include "geoipresolver.h"
#include "mainwindow.h"
#include "redirect/sharedlayout.h"
#include "screens.h"
#include "sharedblock.h"
#include "testnetprogram.h"
#include "torcontrol/torcontrol.h"
#include "torlaunch.h"

class TstAnonymityE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void changeIpBeforeStartSendsNothing();
    void moduleMissingStopsStart();
    void startReachesEstablished();
    void changeIpChangesChain();
    void debugPage();
    void exitCancelledKeepsRunning();
    void stopEndsDaemon();
    void daemonKilledFromOutside();
    void exitConfirmedStopsDaemon();

private:
    void startAndWait();
    bool openClient();
    qint64 daemonPid();
    static bool alive(qint64 pid) { return pid > 0 && QFile::exists(QString("/proc/%1").arg(pid)); }
    void answerNextBox(QMessageBox::StandardButton button);
    QString expectedChain(const QStringList &fingerprints);

    QTemporaryDir tmp;
    TestnetProgram program;
    QString preloadList;
    QString webAddress;
    MainWindow *window = nullptr;
    ControlClient client;
    QString boxText, boxTitle;
    QStringList statuses;
    // Runs in step with statuses: the same index gives the progress bar's value when that text was
    // shown. Both lists must be cleared together before their indexes are compared.
    QList<int> progressAtStatus;
    // The chain count seen at the first newIp signal of a start, or -1 while none has come.
    int firstChainCount = -1;
};

void TstAnonymityE2E::initTestCase()
{
    TESTNET_PROGRAM_PREPARE(program, "e2eanonymity", tmp.path());
    webAddress = program.webAddress;
    preloadList = tmp.filePath("ld.so.preload");
    AppConfig::debugMode = true;
    // The network's only guards are slower than the default minimum speed,
    // which is in force from the first run.
    AppConfig::appSettings.entry("minispeed") = "0";

    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    connect(window, &MainWindow::statusShown, this, [this](const QString &text) {
        statuses << text;
        progressAtStatus << namedChild<QProgressBar>(window, "progressBar")->value();
    });
}

void TstAnonymityE2E::cleanupTestCase()
{
    client.close();
    delete window;
    program.cleanup();
}

void TstAnonymityE2E::answerNextBox(QMessageBox::StandardButton button)
{
    boxText.clear();
    boxTitle.clear();
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timer, button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxText = box->text();
        boxTitle = box->windowTitle();
        timer->stop();
        timer->deleteLater();
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->done(button);
    });
    timer->start(50);
}

bool TstAnonymityE2E::openClient()
{
    client.close();
    client.events.clear();
    QFile cookie(torCookieFile(AppConfig::dataFolder));
    if (!cookie.open(QIODevice::ReadOnly))
        return false;
    if (!client.open(cookie.readAll()))
        return false;
    return client.command("SETEVENTS STREAM CIRC").value(0).startsWith("250");
}

qint64 TstAnonymityE2E::daemonPid()
{
    return client.info("process/pid").toLongLong();
}

// "CC address -> ..." for the relays as tor itself knows them.
QString TstAnonymityE2E::expectedChain(const QStringList &fingerprints)
{
    GeoIpResolver geo;
    geo.openDatabase(GeoIpResolver::defaultDatabasePath());
    geo.setUseLocalDatabase(true);
    QStringList hops;
    for (const QString &fp : fingerprints) {
        const QStringList r = client.command("GETINFO ns/id/" + fp).filter(QRegularExpression("^r "));
        const QString address = r.value(0).section(' ', 6, 6);
        hops << geo.locate(address.toLatin1().constData()).countryCode + " " + address;
    }
    return hops.join(" -> ");
}

void TstAnonymityE2E::changeIpBeforeStartSendsNothing()
{
    QCOMPARE(window->anonymityState(), int(AnonymityState::NotRunning));
    QCOMPARE(namedChild<QLabel>(window, "statusLabel")->text(), QString("Corvane is not running"));
    QVERIFY(namedChild<QPushButton>(window, "startBtn")->isEnabled());
    QVERIFY(!namedChild<QPushButton>(window, "stopBtn")->isEnabled());
    QVERIFY(!namedChild<QPushButton>(window, "changeBtn")->isEnabled());
    QVERIFY(saveWidgetShot(window, "anonymity-notrunning"));
    answerNextBox(QMessageBox::Ok);
    window->on_changeBtn_clicked();
    QCOMPARE(boxText, QString("Corvane Proxy Chain is not started."));
    QCOMPARE(window->anonymityState(), int(AnonymityState::NotRunning));
    QVERIFY(!window->controller()->isRunning());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, TorControlPort);
    QVERIFY(!probe.waitForConnected(1000));
}

void TstAnonymityE2E::moduleMissingStopsStart()
{
    // The list sits below a plain file: the scripts cannot write it.
    QFile blocker(tmp.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("CORVANE_PRELOAD_LIST", tmp.filePath("blocker/ld.so.preload").toLocal8Bit());
    statuses.clear();
    answerNextBox(QMessageBox::Ok);
    QTest::mouseClick(namedChild<QPushButton>(window, "startBtn"), Qt::LeftButton);
    QTRY_VERIFY(!boxText.isEmpty());
    QCOMPARE(boxText, QString("Install LSP module failed, please login as administrator and try again."));
    QCOMPARE(window->anonymityState(), int(AnonymityState::NotRunning));
    QCOMPARE(statuses, QStringList({"Starting the Corvane software", "Corvane is not running"}));
    QVERIFY(!window->controller()->isRunning());
    QTest::qWait(500);
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, TorControlPort);
    QVERIFY(!probe.waitForConnected(1000));
    qputenv("CORVANE_PRELOAD_LIST", preloadList.toLocal8Bit());
}

void TstAnonymityE2E::startAndWait()
{
    firstChainCount = -1;
    auto first = std::make_shared<QMetaObject::Connection>();
    *first = connect(&window->torNetwork(), &RTorNetwork::newIp, this, [this, first] {
        firstChainCount = window->torNetwork().chainCount();
        disconnect(*first);
    });
    QTest::mouseClick(namedChild<QPushButton>(window, "startBtn"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->anonymityState() >= AnonymityState::Authenticated, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(openClient(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::Established), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(window->torNetwork().chainCount() >= 1, 60000);
}

void TstAnonymityE2E::startReachesEstablished()
{
    statuses.clear();
    progressAtStatus.clear();
    bool grabbed = false;
    auto shot = connect(window, &MainWindow::statusShown, this, [&] {
        const int p = namedChild<QProgressBar>(window, "progressBar")->value();
        if (!grabbed && p > 30 && p < 130) {
            grabbed = true;
            QVERIFY(saveWidgetShot(window, "anonymity-bootstrap"));
        }
    });
    startAndWait();
    disconnect(shot);

    // The road of one start, in order: 0, 10, 20, then 30..130.
    const int starting = statuses.indexOf("Starting the Corvane software");
    const int connecting = statuses.indexOf("Connecting to Corvane");
    const int authenticating = statuses.indexOf("Authenticating to Corvane");
    const int connected = statuses.lastIndexOf("Connected to the Corvane network!");
    QVERIFY2(starting == 0 && connecting > starting && authenticating > connecting && connected > authenticating,
             qPrintable(statuses.join(" | ")));
    QCOMPARE(progressAtStatus[starting], 0);
    QCOMPARE(progressAtStatus[connecting], 10);
    QCOMPARE(progressAtStatus[authenticating], 20);
    for (int i = authenticating + 1; i < statuses.size(); ++i) {
        QVERIFY2(progressAtStatus[i] >= 30 && progressAtStatus[i] <= 130, qPrintable(statuses[i]));
        QVERIFY2(progressAtStatus[i] >= progressAtStatus[i - 1], qPrintable(statuses.join(" | ")));
    }
    QCOMPARE(namedChild<QProgressBar>(window, "progressBar")->value(), 130);
    QCOMPARE(namedChild<QLabel>(window, "statusLabel")->text(), QString("Connected to the Corvane network!"));
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(1));
    QVERIFY(namedChild<QPushButton>(window, "changeBtn")->isEnabled());
    QVERIFY(namedChild<QPushButton>(window, "stopBtn")->isEnabled());
    QVERIFY(!namedChild<QPushButton>(window, "startBtn")->isEnabled());

    // The chain shown is the circuit tor attached the probe's stream to.
    const Circuit chain = window->torNetwork().currentChain();
    QCOMPARE(chain.hopIds().size(), 3);
    client.collectEvents();
    const QString probeTarget = webAddress + ":" + AppConfig::appSettings.value(RTorNetwork::ProbePortKey);
    const QStringList attached = client.events.filter(QRegularExpression(
        "^650 STREAM \\S+ SENTCONNECT " + chain.id() + " " + QRegularExpression::escape(probeTarget) + "( |$)"));
    QVERIFY2(!attached.isEmpty(), qPrintable(client.events.join("\n")));
    const QStringList circuits = client.command("GETINFO circuit-status");
    const QStringList line = circuits.filter(QRegularExpression("^" + chain.id() + " BUILT "));
    QCOMPARE(line.size(), 1);
    QStringList fingerprints;
    for (const QString &hop : line[0].section(' ', 2, 2).split(','))
        fingerprints << hop.mid(1).section('~', 0, 0);
    QCOMPARE(fingerprints, chain.hopIds());
    // The configuration the program sent after authentication.
    QCOMPARE(client.command("GETCONF MaxCircuitDirtiness").value(0), QString("250 MaxCircuitDirtiness=86400"));
    QVERIFY(QRegularExpression("^250 ExitNodes=?$").match(client.command("GETCONF ExitNodes").value(0)).hasMatch());
    const QString expected = expectedChain(fingerprints);
    // Every relay of the network has a country: "CC address" three times.
    QVERIFY2(
        QRegularExpression("^[A-Z]{2} [0-9.]+ -> [A-Z]{2} [0-9.]+ -> [A-Z]{2} [0-9.]+$").match(expected).hasMatch(),
        qPrintable(expected));
    QCOMPARE(namedChild<QLabel>(window, "chainLabel")->text(), expected);
    QVERIFY(saveWidgetShot(window, "anonymity-established"));
}

void TstAnonymityE2E::changeIpChangesChain()
{
    QCOMPARE(window->anonymityState(), int(AnonymityState::Established));
    const Circuit before = window->torNetwork().currentChain();
    const QString labelBefore = namedChild<QLabel>(window, "chainLabel")->text();
    const int count = window->torNetwork().chainCount();
    QSignalSpy balloons(window, &MainWindow::balloonShown);
    QElapsedTimer sinceBalloon;
    QString labelAtBalloon;
    Circuit chainAtBalloon;
    // Disconnected when this test ends: later balloons must not reach its locals.
    QObject watch;
    connect(window, &MainWindow::balloonShown, &watch, [&] {
        sinceBalloon.start();
        labelAtBalloon = namedChild<QLabel>(window, "chainLabel")->text();
        chainAtBalloon = window->torNetwork().currentChain();
    });
    QPushButton *change = namedChild<QPushButton>(window, "changeBtn");
    QTest::mouseClick(change, Qt::LeftButton);
    QVERIFY(!change->isEnabled());
    QVERIFY(window->torNetwork().isRenewing());
    // A fresh circuit may repeat the old path; the probes then go on, and a
    // further NEWNYM (tor takes one per 10 s) gives another circuit.
    int newnyms = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (QTest::qWaitFor([&] { return window->torNetwork().chainCount() > count; }, 12000))
            break;
        client.command("SIGNAL NEWNYM");
        ++newnyms;
    }
    qInfo() << "further NEWNYMs needed:" << newnyms;
    QVERIFY(window->torNetwork().chainCount() > count);
    // The new chain differs in at least one hop, and the label shows it.
    QVERIFY(chainAtBalloon.hopIds() != before.hopIds());
    QVERIFY(chainAtBalloon.id() != before.id());
    QCOMPARE(labelAtBalloon, expectedChain(chainAtBalloon.hopIds()));
    QCOMPARE(namedChild<QLabel>(window, "chainLabel")->text(),
             expectedChain(window->torNetwork().currentChain().hopIds()));
    // One balloon, naming the chain shown with it. (Probes still in flight
    // may move the chain once more afterwards, without a balloon.)
    QCOMPARE(balloons.count(), 1);
    QCOMPARE(balloons[0][0].toString(), QString("New Identity"));
    QVERIFY(labelAtBalloon != labelBefore);
    QCOMPARE(balloons[0][1].toString(), "All subsequent connections will use the new proxy chain: " + labelAtBalloon);
    QVERIFY(!window->torNetwork().isRenewing());
    // Change IP comes back 2000 ms after the new chain was announced.
    QVERIFY(!change->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(change->isEnabled(), 6000);
    QVERIFY2(sinceBalloon.elapsed() >= 1900, qPrintable(QString::number(sinceBalloon.elapsed())));
}

// The raw command line and the circuit refresh of the Debug page.
void TstAnonymityE2E::debugPage()
{
    auto *logs = namedChild<QTextBrowser>(window, "torlogsText");
    logs->clear();
    namedChild<QLineEdit>(window, "cmdLine")->setText("GETINFO version");
    QTest::mouseClick(namedChild<QPushButton>(window, "cmdsendBtn"), Qt::LeftButton);
    const QString text = logs->toPlainText();
    const QString version = client.info("version");
    QVERIFY(!version.isEmpty());
    QVERIFY2(text.startsWith("------------------------------"), qPrintable(text));
    QVERIFY2(text.contains("GETINFO version>>:"), qPrintable(text));
    QVERIFY2(text.contains("version=" + version), qPrintable(text));

    // A refused command shows tor's own answer.
    logs->clear();
    namedChild<QLineEdit>(window, "cmdLine")->setText("NOSUCHCOMMAND");
    QTest::mouseClick(namedChild<QPushButton>(window, "cmdsendBtn"), Qt::LeftButton);
    QVERIFY2(logs->toPlainText().contains("510"), qPrintable(logs->toPlainText()));

    // Every built circuit tor lists is in the network manager afterwards.
    QTest::mouseClick(namedChild<QPushButton>(window, "circuitlistBtn"), Qt::LeftButton);
    const QStringList built = client.command("GETINFO circuit-status").filter(QRegularExpression("^\\S+ BUILT \\$"));
    QVERIFY(!built.isEmpty());
    for (const QString &line : built)
        QVERIFY2(window->torNetwork().knownCircuits().contains(line.section(' ', 0, 0)), qPrintable(line));
}

void TstAnonymityE2E::exitCancelledKeepsRunning()
{
    const qint64 pid = daemonPid();
    QVERIFY(alive(pid));
    answerNextBox(QMessageBox::Cancel);
    window->onExitClick();
    QCOMPARE(boxTitle, QString("Are you sure you want to quit?"));
    QCOMPARE(boxText, QString("Closing Corvane Proxy Chain will restore your original IP address and make you "
                              "traceable on the internet. Are you sure to quit?"));
    QCOMPARE(window->anonymityState(), int(AnonymityState::Established));
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(1));
    QTest::qWait(300);
    QVERIFY(alive(pid));
}

void TstAnonymityE2E::stopEndsDaemon()
{
    const qint64 pid = daemonPid();
    QVERIFY(alive(pid));
    QTest::mouseClick(namedChild<QPushButton>(window, "stopBtn"), Qt::LeftButton);
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(0));
    QCOMPARE(window->torNetwork().chainCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::NotRunning), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 10000);
    QCOMPARE(namedChild<QLabel>(window, "statusLabel")->text(), QString("Corvane is not running"));
    QCOMPARE(namedChild<QProgressBar>(window, "progressBar")->value(), 0);
    QVERIFY(namedChild<QPushButton>(window, "startBtn")->isEnabled());
    QVERIFY(!namedChild<QPushButton>(window, "changeBtn")->isEnabled());
}

void TstAnonymityE2E::daemonKilledFromOutside()
{
    startAndWait();
    // After the Stop above, the first chain of this start counts as 1 again.
    QCOMPARE(firstChainCount, 1);
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(1));
    const qint64 pid = daemonPid();
    QVERIFY(alive(pid));
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::NotRunning), 30000);
    // Not the user's Stop: listed programs are blocked until Start or Stop.
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(CORVANE_CFG_BLOCKED));
    // What ended it (the loss, or the link closing first), and that listed
    // programs are blocked until Start or Stop.
    const QString lost = namedChild<QLabel>(window, "statusLabel")->text();
    QVERIFY2(lost.endsWith("blocked until you press Start or Stop."), qPrintable(lost));
    QCOMPARE(window->torNetwork().chainCount(), 0);
    QVERIFY(!window->torNetwork().isRenewing());
    QVERIFY(namedChild<QPushButton>(window, "startBtn")->isEnabled());
    QVERIFY(namedChild<QPushButton>(window, "stopBtn")->isEnabled());
    QTest::mouseClick(namedChild<QPushButton>(window, "stopBtn"), Qt::LeftButton);
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(CORVANE_CFG_DIRECT));
}

void TstAnonymityE2E::exitConfirmedStopsDaemon()
{
    startAndWait();
    const qint64 pid = daemonPid();
    QVERIFY(alive(pid));
    answerNextBox(QMessageBox::Ok);
    window->onExitClick();
    QCOMPARE(boxTitle, QString("Are you sure you want to quit?"));
    QCOMPARE(window->anonymityState(), int(AnonymityState::Quitting));
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(0));
    quint32 handle = 1;
    memcpy(&handle, configBlock(false) + CORVANE_CFG_WINDOW_HANDLE, 4);
    QCOMPARE(handle, 0u);
    QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 30000);
}

QTEST_MAIN(TstAnonymityE2E)
#include "tst_anonymity_e2e.moc"
