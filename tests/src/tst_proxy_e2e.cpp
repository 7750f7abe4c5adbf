// SPDX-License-Identifier: GPL-3.0-or-later
// The program's tor reaching the test network through an upstream proxy set
// in the settings: a SOCKS 5 proxy (Debian's microsocks, with and without a
// login) and an HTTP CONNECT proxy (tinyproxy), all on loopback.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "appconfig.h"
#include "mainwindow.h"
#include "proxysettings.h"
#include "rtornetwork.h"
#include "testnetprogram.h"
#include "torlaunch.h"

class TstProxyE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void torGoesThroughTheProxy_data();
    void torGoesThroughTheProxy();

private:
    static quint16 freePort();
    QStringList relayOrPorts;
    // Declared before program, so it is destroyed after it: the program was given this folder to
    // work in.
    QTemporaryDir tmp;
    TestnetProgram program;
};

quint16 TstProxyE2E::freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

void TstProxyE2E::initTestCase()
{
    TESTNET_PROGRAM_PREPARE(program, "e2eproxy", tmp.path());
    if (QStandardPaths::findExecutable("microsocks").isEmpty() || QStandardPaths::findExecutable("tinyproxy").isEmpty())
        QSKIP("microsocks or tinyproxy missing");
    QFile relays(program.net + "/relays.txt");
    QVERIFY(relays.open(QIODevice::ReadOnly));
    for (const QByteArray &line : relays.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 4 && !line.startsWith('#'))
            relayOrPorts << QString::fromLatin1(f[2] + ':' + f[3]);
    }
    QVERIFY(!relayOrPorts.isEmpty());
    // The network's only guards are slower than the default minimum speed.
    AppConfig::appSettings.entry("minispeed") = "0";
}

void TstProxyE2E::cleanupTestCase()
{
    program.cleanup();
}

void TstProxyE2E::torGoesThroughTheProxy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("socks5") << "socks5"
                            << ""
                            << "";
    QTest::newRow("socks5 with login") << "socks5"
                                       << "corvane"
                                       << "pässwörd-1";
    QTest::newRow("http connect") << "http"
                                  << ""
                                  << "";
}

void TstProxyE2E::torGoesThroughTheProxy()
{
    QFETCH(QString, kind);
    QFETCH(QString, user);
    QFETCH(QString, password);

    const quint16 port = freePort();
    const QString log = tmp.filePath(QStringLiteral("proxy-%1.log").arg(port));
    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::MergedChannels);
    proxy.setStandardOutputFile(log);
    if (kind == QLatin1String("socks5")) {
        QStringList args = {"-i", "127.0.0.1", "-p", QString::number(port)};
        if (!user.isEmpty())
            args << "-u" << user << "-P" << password;
        proxy.start("microsocks", args);
    } else {
        // No ConnectPort line: CONNECT to any port (the relays' ORPorts).
        const QString conf = tmp.filePath(QStringLiteral("tinyproxy-%1.conf").arg(port));
        QFile file(conf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 600\nLogLevel Connect\nAllow 127.0.0.1\n"
                                  "MaxClients 200\n")
                       .arg(port)
                       .toLatin1());
        file.close();
        proxy.start("tinyproxy", {"-d", "-c", conf});
    }
    QVERIFY(proxy.waitForStarted());

    // A cold daemon that starts with a dead proxy of the same kind: tor can
    // reach the network only once the program has sent the real one (the
    // options follow authentication, when tor may already be connected).
    QDir(AppConfig::dataFolder + QStringLiteral("/apps")).removeRecursively();
    const QString wrapper = tmp.filePath(QStringLiteral("tor-%1").arg(port));
    QFile script(wrapper);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nexec '%1/tor-client' \"$@\" %2 127.0.0.1:1\n")
                     .arg(program.net, kind == QLatin1String("socks5") ? "Socks5Proxy" : "HttpsProxy")
                     .toLocal8Bit());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    VarStore &settings = AppConfig::appSettings;
    settings.entry("proxySupport") = "1";
    settings.entry("proxyType") = kind == QLatin1String("socks5") ? "0" : "2";
    settings.entry(TorExecutableKey) = wrapper;
    settings.entry("proxyHostName") = "127.0.0.1";
    settings.entry("proxyPort") = QString::number(port);
    settings.entry("proxyUserName") = user;
    QVERIFY(ProxySettings::setPassword(settings, password));
    settings.save();

    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.findChild<QPushButton *>("startBtn"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.anonymityState(), int(AnonymityState::Established), 90000);
        QTRY_VERIFY_WITH_TIMEOUT(window.torNetwork().chainCount() >= 1, 30000);

        QFile seen(log);
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(seen.readAll());
        int relaysThroughProxy = 0;
        for (const QString &orPort : relayOrPorts)
            relaysThroughProxy += text.contains(orPort) ? 1 : 0;
        QVERIFY2(relaysThroughProxy > 0, qPrintable(text.right(2000)));

        QTest::mouseClick(window.findChild<QPushButton *>("stopBtn"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.anonymityState(), int(AnonymityState::NotRunning), 30000);
    }
    proxy.terminate();
    QVERIFY(proxy.waitForFinished(5000));
}

QTEST_MAIN(TstProxyE2E)
#include "tst_proxy_e2e.moc"
