// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>

#include "appconfig.h"
#include "common/platform/namedmutex.h"
#include "mainwindow.h"
#include "redirect/sharedlayout.h"
#include "sharedblock.h"

// The window's anonymity displays without a daemon: the traffic tick, the
// bootstrap report, the end of the daemon, the log lines and Exit.
class TstAnonymityWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void trafficRows();
    void rateWithoutConnection();
    void bootstrapReport_data();
    void bootstrapReport();
    void daemonEndRestoresNotRunning();
    void startFailureIsTold();
    void logLinesOnlyInDebugMode();
    void exitWhileNotRunningAsksNothing();

private:
    void writeTraffic(const QList<QPair<QByteArray, quint32>> &programs, quint32 udpRate, quint32 tcpRate);
    QStringList rowNames() const;

    MainWindow *window = nullptr;
    NamedMutex *service = nullptr;
};

void TstAnonymityWindow::initTestCase()
{
    QVERIFY(QDir::setCurrent(CORVANE_PROGRAM_DIR));
    qputenv("CORVANE_SHM_TAG", "anonwin" + QByteArray::number(QCoreApplication::applicationPid()));
    AppConfig::fillDefaults();
    AppConfig::computeFolders();
    AppConfig::appSettings.entry("probehost") = "127.0.0.1";
    // The service counts as running: the tick must not launch one.
    service = new NamedMutex(CORVANE_SERVICE_MUTEX_NAME);
    QVERIFY(service->create());
    window = new MainWindow;
    window->show();
}

void TstAnonymityWindow::cleanupTestCase()
{
    delete window;
    delete service;
}

void TstAnonymityWindow::writeTraffic(const QList<QPair<QByteArray, quint32>> &programs, quint32 udpRate,
                                      quint32 tcpRate)
{
    uchar *block = trafficBlock(true);
    QVERIFY(block);
    memset(block, 0, CORVANE_TRAFFIC_BLOCK_SIZE);
    memcpy(block + CORVANE_TRF_TOTALS + CORVANE_CNT_UDP_RATE, &udpRate, 4);
    memcpy(block + CORVANE_TRF_TOTALS + CORVANE_CNT_TCP_RATE, &tcpRate, 4);
    const qint32 count = programs.size();
    memcpy(block + CORVANE_TRF_RECORD_COUNT, &count, 4);
    for (int i = 0; i < programs.size(); ++i) {
        uchar *record = block + CORVANE_TRF_RECORDS + i * CORVANE_TRF_RECORD_SIZE;
        memcpy(record, programs[i].first.constData(), size_t(programs[i].first.size()));
        const quint32 sent = programs[i].second;
        memcpy(record + CORVANE_TRF_RECORD_NAME_BYTES + CORVANE_CNT_TCP_SECOND, &sent, 4);
    }
}

QStringList TstAnonymityWindow::rowNames() const
{
    QStringList names;
    auto *list = window->findChild<QTreeWidget *>("connectionList");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    return names;
}

void TstAnonymityWindow::trafficRows()
{
    auto *list = window->findChild<QTreeWidget *>("connectionList");
    list->sortByColumn(0, Qt::AscendingOrder);
    configBlock(false)[CORVANE_CFG_CONNECTED] = 1;
    writeTraffic({{"a.exe", 1024}, {"b.exe", 2048}}, 100, 28);
    window->OnSpeedTimer();
    QCOMPARE(rowNames(), QStringList({"a.exe", "b.exe"}));
    QCOMPARE(window->findChild<QLabel *>("rateLabel")->text(), QString("1 KB/s"));
    QTreeWidgetItem *b = list->topLevelItem(1);
    QCOMPARE(b->text(1), QString("2 KB"));

    // b.exe keeps its row (updated in place), a.exe goes, c.exe comes.
    writeTraffic({{"b.exe", 4096}, {"c.exe", 1024}}, 0, 0);
    window->OnSpeedTimer();
    QCOMPARE(rowNames(), QStringList({"b.exe", "c.exe"}));
    QCOMPARE(list->topLevelItem(0), b);
    QCOMPARE(b->text(1), QString("4 KB"));
    QCOMPARE(list->headerItem()->text(0), QString("Program [2]"));
    QCOMPARE(window->findChild<QLabel *>("rateLabel")->text(), QString("0 KB/s"));

    // The same report again: no row is duplicated.
    window->OnSpeedTimer();
    QCOMPARE(rowNames(), QStringList({"b.exe", "c.exe"}));
}

void TstAnonymityWindow::rateWithoutConnection()
{
    configBlock(false)[CORVANE_CFG_CONNECTED] = 0;
    const QStringList before = rowNames();
    writeTraffic({{"d.exe", 1}}, 100, 28);
    window->OnSpeedTimer();
    QCOMPARE(window->findChild<QLabel *>("rateLabel")->text(), QString("1 KB/s"));
    QCOMPARE(rowNames(), before);
}

void TstAnonymityWindow::bootstrapReport_data()
{
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bar");
    QTest::newRow("refused") << int(tc::Warn) << int(BootstrapStatus::ConnDir) << 5
                             << int(BootstrapStatus::Reason::ConnectRefused)
                             << "Connecting to a relay directory failed (connection refused)" << 35;
    QTest::newRow("done with warning") << int(tc::Warn) << int(BootstrapStatus::Done) << 100
                                       << int(BootstrapStatus::Reason::Timeout) << "Connected to the Corvane network!"
                                       << 130;
}

void TstAnonymityWindow::bootstrapReport()
{
    QFETCH(int, severity);
    QFETCH(int, phase);
    QFETCH(int, progress);
    QFETCH(int, reason);
    const int state = window->anonymityState();
    QSignalSpy shown(window, &MainWindow::statusShown);
    window->bootstrapStatusChanged(BootstrapStatus(tc::Severity(severity), BootstrapStatus::Phase(phase), progress,
                                                   "summary", "warning", BootstrapStatus::Reason(reason),
                                                   BootstrapStatus::Recommendation::Warn));
    QTEST(window->findChild<QLabel *>("statusLabel")->text(), "text");
    QTEST(window->findChild<QProgressBar *>("progressBar")->value(), "bar");
    QCOMPARE(shown.count(), 1);
    QCOMPARE(window->anonymityState(), state);
}

void TstAnonymityWindow::daemonEndRestoresNotRunning()
{
    configBlock(false)[CORVANE_CFG_CONNECTED] = CORVANE_CFG_REDIRECTED;
    QSignalSpy balloons(window, &MainWindow::balloonShown);
    window->stopped(0, QProcess::CrashExit);
    QCOMPARE(window->anonymityState(), int(AnonymityState::NotRunning));
    // Not the user's Stop: listed programs are blocked, and the user is told.
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(CORVANE_CFG_BLOCKED));
    const QString lost("Tor stopped unexpectedly: listed programs are blocked until you press Start or Stop.");
    QCOMPARE(window->findChild<QLabel *>("statusLabel")->text(), lost);
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(balloons.at(0).at(0).toString(), QString("Tor stopped unexpectedly"));
    QCOMPARE(balloons.at(0).at(1).toString(), lost);
    auto *blocked = window->findChild<QLabel *>("blockedLabel");
    QVERIFY(blocked->isVisibleTo(window));
    QCOMPARE(blocked->text(), QString("Listed programs are blocked until you press Start or Stop."));
    QCOMPARE(window->findChild<QProgressBar *>("progressBar")->value(), 0);
    QVERIFY(window->findChild<QPushButton *>("startBtn")->isEnabled());
    QVERIFY(window->findChild<QPushButton *>("stopBtn")->isEnabled());
    QVERIFY(!window->findChild<QPushButton *>("changeBtn")->isEnabled());
    auto *connect = window->findChild<QAction *>("connectAction");
    QVERIFY(connect->isEnabled());
    QCOMPARE(connect->text(), QString("Start Corvane Anonymous"));
    QCOMPARE(window->torNetwork().chainCount(), 0);

    // Stop lets them go direct, as the user asks.
    QTest::mouseClick(window->findChild<QPushButton *>("stopBtn"), Qt::LeftButton);
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(CORVANE_CFG_DIRECT));
    QCOMPARE(window->findChild<QLabel *>("statusLabel")->text(), QString("Corvane is not running"));
    QVERIFY(!window->findChild<QPushButton *>("stopBtn")->isEnabled());
    QVERIFY(!blocked->isVisibleTo(window));
}

// A daemon that cannot start is no longer silent: the status line and a
// tray message say what failed, and Start is offered again.
void TstAnonymityWindow::startFailureIsTold()
{
    QSignalSpy balloons(window, &MainWindow::balloonShown);
    window->startFailed("No such file or directory");
    QCOMPARE(window->findChild<QLabel *>("statusLabel")->text(),
             QString("Tor could not start: No such file or directory"));
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(window->anonymityState(), int(AnonymityState::NotRunning));
    QVERIFY(window->findChild<QPushButton *>("startBtn")->isEnabled());
}

void TstAnonymityWindow::logLinesOnlyInDebugMode()
{
    auto *logs = window->findChild<QTextBrowser *>("torlogsText");
    logs->clear();
    AppConfig::debugMode = false;
    window->log(tc::Notice, "Bootstrapped 5% (conn): Connecting to a relay");
    QVERIFY(logs->toPlainText().isEmpty());
    AppConfig::debugMode = true;
    window->log(tc::Notice, "Bootstrapped 5% (conn): Connecting to a relay");
    window->log(tc::Warn, "second line");
    QCOMPARE(logs->toPlainText(), QString("Bootstrapped 5% (conn): Connecting to a relay\nsecond line"));
    AppConfig::debugMode = false;
}

void TstAnonymityWindow::exitWhileNotRunningAsksNothing()
{
    configBlock(false)[CORVANE_CFG_CONNECTED] = 0;
    // A confirmation would run its own event loop: the watch sees it there,
    // notes its text and closes it.
    QString asked;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&asked] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            asked = box ? box->text() : modal->objectName() + QStringLiteral(" (modal)");
            modal->close();
        }
    });
    watch.start(20);
    window->onExitClick();
    watch.stop();
    QVERIFY2(asked.isEmpty(), qPrintable("Exit asked: " + asked));
    QCOMPARE(window->anonymityState(), int(AnonymityState::Quitting));
    quint32 handle = 1;
    memcpy(&handle, configBlock(false) + CORVANE_CFG_WINDOW_HANDLE, 4);
    QCOMPARE(handle, 0u);
}

QTEST_MAIN(TstAnonymityWindow)
#include "tst_anonymitywindow.moc"
