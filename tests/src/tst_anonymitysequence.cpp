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
#include "torlaunch.h"

// A stand-in for tor's control port on the program's own port, on a thread
// of its own (the window blocks while it waits for an answer): it records
// every command and answers as a freshly started daemon would.
class FakeControlPort : public QObject
{
public:
    std::atomic<bool> refuseAuthentication{false};

    FakeControlPort()
    {
        moveToThread(&thread);
        thread.start();
    }
    ~FakeControlPort() override
    {
        QMetaObject::invokeMethod(
            this, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    bool listen()
    {
        bool ok = false;
        QMetaObject::invokeMethod(
            this,
            [this, &ok] {
                server = new QTcpServer;
                connect(server, &QTcpServer::newConnection, server, [this] {
                    while (QTcpSocket *s = server->nextPendingConnection()) {
                        connect(s, &QTcpSocket::readyRead, s, [this, s] {
                            while (s->canReadLine())
                                s->write(answer(QString::fromLatin1(s->readLine()).trimmed()));
                        });
                    }
                });
                ok = server->listen(QHostAddress::LocalHost, TorControlPort);
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }

    QStringList commands() const
    {
        QMutexLocker lock(&mutex);
        return received;
    }

private:
    QByteArray answer(const QString &line)
    {
        {
            QMutexLocker lock(&mutex);
            received << line;
        }
        if (line.startsWith("AUTHENTICATE"))
            return refuseAuthentication ? "515 Authentication failed: Wrong length on authentication cookie.\r\n"
                                        : "250 OK\r\n";
        if (refuseAuthentication)
            return "514 Authentication required.\r\n";
        if (line == "GETINFO version")
            return "250-version=0.4.9.11\r\n250 OK\r\n";
        if (line == "GETINFO status/bootstrap-phase")
            return "250-status/bootstrap-phase=NOTICE BOOTSTRAP PROGRESS=0 TAG=starting SUMMARY=\"Starting\"\r\n"
                   "250 OK\r\n";
        if (line == "GETINFO circuit-status")
            return "250+circuit-status=\r\n.\r\n250 OK\r\n";
        if (line == "GETINFO status/circuit-established")
            return "250-status/circuit-established=0\r\n250 OK\r\n";
        return "250 OK\r\n";
    }

    QThread thread;
    QTcpServer *server = nullptr;
    mutable QMutex mutex;
    QStringList received;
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
    QVERIFY(QDir::setCurrent(CORVANE_PROGRAM_DIR));
    qputenv("CORVANE_SHM_TAG", "anonseq" + QByteArray::number(QCoreApplication::applicationPid()));
    const QString list = tmp.filePath("ld.so.preload");
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("/opt/corvane/libcorvane-redirect.so\n");
    f.close();
    qputenv("CORVANE_PRELOAD_LIST", list.toLocal8Bit());
    // The "daemon" only sleeps; it leaves its PID so the test can end it.
    const QString fakeTor = tmp.filePath("fake-tor");
    QFile script(fakeTor);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$@\" > '" + tmp.filePath("args").toLocal8Bit() + "'\necho $$ > '" +
                 tmp.filePath("pid").toLocal8Bit() + "'\nexec sleep 300\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    AppConfig::fillDefaults();
    AppConfig::computeFolders();
    QDir().mkpath(AppConfig::dataFolder);
    AppConfig::appSettings.entry(TorExecutableKey) = fakeTor;
    AppConfig::appSettings.entry("probehost") = "127.0.0.1";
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
