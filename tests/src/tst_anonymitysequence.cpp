// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <csignal>

#include "appconfig.h"
#include "mainwindow.h"
#include "standinport.h"
#include "torlaunch.h"

// Answers as a freshly started daemon would, or refuses the cookie.
class FakeControlPort : public StandInPort
{
public:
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
    void refusedCookieStaysConnected();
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
    QVERIFY(c[0].startsWith("AUTHENTICATE"));
    QCOMPARE(c.mid(1, 4), QStringList({"GETINFO version", "USEFEATURE VERBOSE_NAMES", "USEFEATURE EXTENDED_EVENTS",
                                       "GETINFO status/bootstrap-phase"}));
    // One SETCONF with every collected option, the empty ones bare.
    QVERIFY2(c[5].startsWith("SETCONF "), qPrintable(c[5]));
    for (const char *option :
         {"ExitNodes=\"{DE},{NL}\"", "StrictNodes=\"1\"", "ExcludeNodes", "Socks4Proxy", "Socks5Proxy", "HttpsProxy"})
        QVERIFY2(c[5].contains(QLatin1String(option)), qPrintable(c[5]));
    QCOMPARE(c.mid(6), QStringList({"SETEVENTS CIRC STREAM NEWDESC STATUS_GENERAL STATUS_CLIENT",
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

void TstAnonymitySequence::refusedCookieStaysConnected()
{
    startFake();
    port->refuseAuthentication = true;
    QTest::mouseClick(window->findChild<QPushButton *>("startBtn"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(port->commands().contains("TAKEOWNERSHIP"), 20000);
    QTest::qWait(300);
    QCOMPARE(window->anonymityState(), int(AnonymityState::ControlConnected));
    QCOMPARE(port->commands().filter("SETEVENTS").size(), 0);
    QVERIFY(window->findChild<QPushButton *>("stopBtn")->isEnabled());
    QVERIFY(!window->findChild<QPushButton *>("startBtn")->isEnabled());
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
