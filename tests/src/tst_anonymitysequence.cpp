// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <csignal>

#include "appconfig.h"
#include "mainwindow.h"
#include "redirect/sharedlayout.h"
#include "sharedblock.h"
#include "standinport.h"
#include "torlaunch.h"

// Answers as a freshly started daemon would, or refuses the cookie.
class FakeControlPort : public StandInPort
{
public:
    // Read on the port thread for every command and written by the test, hence atomic. Set it
    // before the window connects if the first AUTHENTICATE is to be refused.
    std::atomic<bool> refuseAuthentication{false};

protected:
    void answer(QTcpSocket *s, const QString &line) override
    {
        if (line.startsWith("AUTHENTICATE"))
            s->write(refuseAuthentication ? "515 Authentication failed: Wrong length on authentication cookie.\r\n"
                                          : "250 OK\r\n");
        else if (refuseAuthentication)
            s->write("514 Authentication required.\r\n");
        else
            s->write(freshDaemonReply(line));
    }
};

class TstAnonymitySequence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void startSendsTheConfigurationInOrder();
    void untrustedPortHearsNothing_data();
    void untrustedPortHearsNothing();
    void trayConnectStops();

private:
    void startFake();
    void answerNextBox();

    QTemporaryDir tmp;
    FakeControlPort *port = nullptr;
    MainWindow *window = nullptr;
    QString boxText;
};

void TstAnonymitySequence::initTestCase()
{
    const QString fakeTor = prepareStandInProgram("anonseq", tmp.path());
    QVERIFY(!fakeTor.isEmpty());
    AppConfig::appSettings.entry("StrictExitNodes") = "1";
    AppConfig::appSettings.entry("ExitNodes") = "{DE},{NL}";
    window = new MainWindow;
    window->show();
}

void TstAnonymitySequence::cleanup()
{
    QFile pid(tmp.filePath("pid"));
    if (pid.open(QIODevice::ReadOnly))
        ::kill(pid_t(pid.readAll().trimmed().toLongLong()), SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::NotRunning), 10000);
    QFile::remove(tmp.filePath("pid"));
    delete port;
    port = nullptr;
}

void TstAnonymitySequence::startFake()
{
    port = new FakeControlPort;
    QVERIFY(port->listen());
}

void TstAnonymitySequence::answerNextBox()
{
    boxText.clear();
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxText = box->text();
            timer->deleteLater();
            box->done(QMessageBox::Ok);
        }
    });
    timer->start(50);
}

void TstAnonymitySequence::startSendsTheConfigurationInOrder()
{
    startFake();
    QTest::mouseClick(window->findChild<QPushButton *>("startBtn"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(port->commands().contains("TAKEOWNERSHIP"), 20000);
    QCOMPARE(window->anonymityState(), int(AnonymityState::Authenticated));

    // The daemon got exactly the ten arguments.
    QFile args(tmp.filePath("args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(args.readAll()).trimmed(), torLaunchArguments(AppConfig::dataFolder).join(' '));

    const QStringList c = port->commands();
    QVERIFY2(c.size() >= 11, qPrintable(c.join('\n')));
    // SAFECOOKIE: the port's proof comes before ours, and the cookie itself
    // never goes out.
    QCOMPARE(c[0], QString("PROTOCOLINFO 1"));
    QVERIFY2(QRegularExpression("^AUTHCHALLENGE SAFECOOKIE [0-9A-F]{64}$").match(c[1]).hasMatch(), qPrintable(c[1]));
    QVERIFY2(QRegularExpression("^AUTHENTICATE [0-9a-fA-F]{64}$").match(c[2]).hasMatch(), qPrintable(c[2]));
    QVERIFY(!c[2].contains(QString::fromLatin1(StandInPort::cookie().toHex()), Qt::CaseInsensitive));
    QCOMPARE(c.mid(3, 4), QStringList({"GETINFO version", "USEFEATURE VERBOSE_NAMES", "USEFEATURE EXTENDED_EVENTS",
                                       "GETINFO status/bootstrap-phase"}));
    // One SETCONF with every collected option, the empty ones bare.
    QVERIFY2(c[7].startsWith("SETCONF "), qPrintable(c[7]));
    for (const char *option :
         {"ExitNodes=\"{DE},{NL}\"", "StrictNodes=\"1\"", "ExcludeNodes", "Socks4Proxy", "Socks5Proxy", "HttpsProxy"})
        QVERIFY2(c[7].contains(QLatin1String(option)), qPrintable(c[7]));
    // No proxy: the network is not held back, and not opened either.
    QVERIFY2(!c[7].contains("DisableNetwork"), qPrintable(c[7]));
    QCOMPARE(c.mid(8), QStringList({"SETEVENTS CIRC STREAM NEWDESC STATUS_GENERAL STATUS_CLIENT",
                                    "SETCONF MaxCircuitDirtiness=\"86400\"", "GETINFO circuit-status",
                                    "GETINFO status/circuit-established", "TAKEOWNERSHIP"}));

    // Change IP before Established: the message, and nothing sent.
    const int sent = c.size();
    answerNextBox();
    window->on_changeBtn_clicked();
    QCOMPARE(boxText, QString("Corvane Proxy Chain is not started."));
    QTest::qWait(200);
    QCOMPARE(port->commands().size(), sent);

    // Stop while connected sends HALT.
    QVERIFY(window->findChild<QPushButton *>("stopBtn")->isEnabled());
    QTest::mouseClick(window->findChild<QPushButton *>("stopBtn"), Qt::LeftButton);
    QTRY_VERIFY(port->commands().contains("SIGNAL HALT"));
    QCOMPARE(window->anonymityState(), int(AnonymityState::ShuttingDown));
}

void TstAnonymitySequence::untrustedPortHearsNothing_data()
{
    QTest::addColumn<int>("proof");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QStringList>("heard"); // command keywords, in order
    QTest::addColumn<QString>("cause");
    QTest::newRow("tor refuses the proof")
        << int(StandInPort::ProvesCookie) << true << QStringList{"PROTOCOLINFO", "AUTHCHALLENGE", "AUTHENTICATE"}
        << "Wrong length on authentication cookie.";
    QTest::newRow("impostor's proof is wrong")
        << int(StandInPort::WrongProof) << false << QStringList{"PROTOCOLINFO", "AUTHCHALLENGE"}
        << "the control port could not prove that it is our Tor";
    QTest::newRow("no SAFECOOKIE offered") << int(StandInPort::NoSafeCookie) << false << QStringList{"PROTOCOLINFO"}
                                           << "the control port does not offer cookie authentication";
}

// A port that does not prove it is our tor hears nothing more (not even
// HALT), the daemon is ended, the user reads why, and listed programs stay
// blocked until Start or Stop.
void TstAnonymitySequence::untrustedPortHearsNothing()
{
    QFETCH(int, proof);
    QFETCH(bool, refuse);
    QFETCH(QStringList, heard);
    QFETCH(QString, cause);
    startFake();
    port->proof = proof;
    port->refuseAuthentication = refuse;
    QSignalSpy balloons(window, &MainWindow::balloonShown);
    QTest::mouseClick(window->findChild<QPushButton *>("startBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::NotRunning), 20000);
    QTest::qWait(300);
    QStringList keywords;
    for (const QString &line : port->commands())
        keywords << line.section(' ', 0, 0);
    QCOMPARE(keywords, heard);
    const QString status = window->findChild<QLabel *>("statusLabel")->text();
    QVERIFY2(status.contains(cause), qPrintable(status));
    QVERIFY2(status.contains("blocked until you press Start or Stop"), qPrintable(status));
    QVERIFY(!balloons.isEmpty());
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(CORVANE_CFG_BLOCKED));
    QVERIFY(window->findChild<QPushButton *>("stopBtn")->isEnabled());
    // Stop: listed programs go direct, as the user asked.
    QTest::mouseClick(window->findChild<QPushButton *>("stopBtn"), Qt::LeftButton);
    QCOMPARE(configBlock(false)[CORVANE_CFG_CONNECTED], uchar(CORVANE_CFG_DIRECT));
    QVERIFY(!window->findChild<QPushButton *>("stopBtn")->isEnabled());
    QCOMPARE(window->findChild<QLabel *>("statusLabel")->text(), QString("Corvane is not running"));
}

// The tray's "&Connect" starts from NotRunning and stops from TorStarted on.
void TstAnonymitySequence::trayConnectStops()
{
    startFake();
    auto *connectAction = window->findChild<QAction *>("connectAction");
    QCOMPARE(connectAction->text(), QString("Start Corvane Anonymous"));
    window->trayMenuAction(connectAction);
    QTRY_VERIFY_WITH_TIMEOUT(port->commands().contains("TAKEOWNERSHIP"), 20000);
    QCOMPARE(connectAction->text(), QString("Stop Corvane Proxy Chain"));
    QVERIFY(connectAction->isEnabled());
    window->trayMenuAction(connectAction);
    QTRY_VERIFY(port->commands().contains("SIGNAL HALT"));
    QCOMPARE(window->anonymityState(), int(AnonymityState::ShuttingDown));
    QVERIFY(!connectAction->isEnabled());
}

QTEST_MAIN(TstAnonymitySequence)
#include "tst_anonymitysequence.moc"
