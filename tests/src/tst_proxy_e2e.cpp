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
#include "torlaunch.h"

class TestProxyE2E : public QObject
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
    QTemporaryDir tmp;
};

quint16 TestProxyE2E::freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

void TestProxyE2E::initTestCase()
{
    const QString net = qEnvironmentVariable("CORVANE_TESTNET_DIR");
    QFile env(net + "/testnet.env");
    if (net.isEmpty() || !env.open(QIODevice::ReadOnly))
        QSKIP("no test network (CORVANE_TESTNET_DIR)");
    if (QStandardPaths::findExecutable("microsocks").isEmpty() || QStandardPaths::findExecutable("tinyproxy").isEmpty())
        QSKIP("microsocks or tinyproxy missing");
    QString webAddress;
    int webPort = 80;
    for (const QByteArray &line : env.readAll().split('\n')) {
        if (line.startsWith("TESTNET_WEB_ADDRESS="))
            webAddress = QString::fromLatin1(line.mid(20)).trimmed();
        if (line.startsWith("TESTNET_WEB_PORT="))
            webPort = line.mid(17).trimmed().toInt();
    }
    QFile relays(net + "/relays.txt");
    QVERIFY(relays.open(QIODevice::ReadOnly));
    for (const QByteArray &line : relays.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 4 && !line.startsWith('#'))
            relayOrPorts << QString::fromLatin1(f[2] + ':' + f[3]);
    }
    QVERIFY(!relayOrPorts.isEmpty());

    QVERIFY(QDir::setCurrent(CORVANE_PROGRAM_DIR));
    QDir().mkpath("apps");
    QFile::remove("apps/GeoIP.dat");
    QVERIFY(QFile::copy(net + "/GeoIP.dat", "apps/GeoIP.dat"));
    qputenv("CORVANE_SHM_TAG", "e2e-proxy");
    const QString preloadList = tmp.filePath("ld.so.preload");
    QFile list(preloadList);
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("/opt/corvane/libcorvane-redirect.so\n");
    list.close();
    qputenv("CORVANE_PRELOAD_LIST", preloadList.toLocal8Bit());

    AppConfig::fillDefaults();
    AppConfig::computeFolders();
    QDir().mkpath(AppConfig::dataFolder);
    AppConfig::appSettings.load(AppConfig::appSettingsPath());
    AppConfig::appSettings.entry(TorExecutableKey) = net + "/tor-client";
    AppConfig::appSettings.entry(RTorNetwork::ProbeHostKey) = webAddress;
    AppConfig::appSettings.entry(RTorNetwork::ProbeAddressKey) = webAddress;
    AppConfig::appSettings.entry(RTorNetwork::ProbePortKey) = QString::number(webPort);
    // The network's only guards are slower than the default minimum speed.
    AppConfig::appSettings.entry("minispeed") = "0";
}

void TestProxyE2E::cleanupTestCase()
{
    QFile::remove("apps/GeoIP.dat");
}

void TestProxyE2E::torGoesThroughTheProxy_data()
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

void TestProxyE2E::torGoesThroughTheProxy()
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

    // A cold daemon: it must fetch everything through the proxy.
    QDir(AppConfig::dataFolder + QStringLiteral("/apps")).removeRecursively();
    VarStore &settings = AppConfig::appSettings;
    settings.entry("proxySupport") = "1";
    settings.entry("proxyType") = kind == QLatin1String("socks5") ? "0" : "2";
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
        QTRY_COMPARE_WITH_TIMEOUT(window.anonymityState(), int(MainWindow::Established), 90000);
        QTRY_VERIFY_WITH_TIMEOUT(window.torNetwork().chainCount() >= 1, 30000);

        QFile seen(log);
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(seen.readAll());
        int relaysThroughProxy = 0;
        for (const QString &orPort : relayOrPorts)
            relaysThroughProxy += text.contains(orPort) ? 1 : 0;
        QVERIFY2(relaysThroughProxy > 0, qPrintable(text.right(2000)));

        QTest::mouseClick(window.findChild<QPushButton *>("stopBtn"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.anonymityState(), int(MainWindow::NotRunning), 30000);
    }
    proxy.terminate();
    QVERIFY(proxy.waitForFinished(5000));
}

QTEST_MAIN(TestProxyE2E)
#include "tst_proxy_e2e.moc"
