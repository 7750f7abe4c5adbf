// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "common/varstore.h"
#include "countryselection.h"
#include "torlaunch.h"
#include "toroptioncollector.h"

class TstTorLaunch : public QObject
{
    Q_OBJECT

private slots:
    void tenArguments_data();
    void tenArguments();
    void networkGate_data();
    void networkGate();
    void executableChoice();
    void collectorWithoutSettings();
    void collectorExitCountries_data();
    void collectorExitCountries();
    void collectorProxy_data();
    void collectorProxy();
};

void TstTorLaunch::tenArguments_data()
{
    QTest::addColumn<QString>("dataFolder");
    QTest::newRow("plain") << "/home/u/.local/share/Corvane Proxy Chain/data";
    QTest::newRow("blanks") << "/tmp/a b/c  d";
}

void TstTorLaunch::tenArguments()
{
    QFETCH(QString, dataFolder);
    const QStringList args = torLaunchArguments(dataFolder);
    const QStringList expected = {"DataDirectory",
                                  dataFolder + "/apps",
                                  "ControlPort",
                                  "9056",
                                  "SocksPort",
                                  "9055",
                                  "CookieAuthentication",
                                  "1",
                                  "ControlPortWriteToFile",
                                  dataFolder + "/apps/port.conf"};
    QCOMPARE(args, expected);
    QVERIFY(!args.contains("-f"));
    QCOMPARE(torCookieFile(dataFolder), dataFolder + "/apps/control_auth_cookie");
}

void TstTorLaunch::networkGate_data()
{
    QTest::addColumn<QStringList>("settings"); // key=value
    QTest::addColumn<bool>("gated");
    QTest::newRow("nothing set") << QStringList{} << false;
    QTest::newRow("proxy off, host left in")
        << QStringList{"proxySupport=0", "proxyHostName=127.0.0.9", "proxyPort=1080"} << false;
    QTest::newRow("socks 5 proxy") << QStringList{"proxySupport=1", "proxyType=0", "proxyHostName=127.0.0.9",
                                                  "proxyPort=1080"}
                                   << true;
    QTest::newRow("https proxy") << QStringList{"proxySupport=1", "proxyType=2", "proxyHostName=proxy.example",
                                                "proxyPort=3128"}
                                 << true;
    QTest::newRow("proxy on without a host") << QStringList{"proxySupport=1", "proxyType=0"} << false;
    QTest::newRow("bridges") << QStringList{"useBridges=1"} << true;
    QTest::newRow("bridges off") << QStringList{"useBridges=0"} << false;
}

// A proxy or bridges keep tor off the network until the options are in:
// "DisableNetwork 1" after the ten arguments, which stay as they are.
void TstTorLaunch::networkGate()
{
    QFETCH(QStringList, settings);
    QFETCH(bool, gated);
    VarStore store;
    for (const QString &pair : settings)
        store.entry(pair.section('=', 0, 0)) = pair.section('=', 1);
    QCOMPARE(torNeedsNetworkGate(store), gated);
    const QStringList args = torLaunchArguments("/d", gated);
    QCOMPARE(args.mid(0, 10), torLaunchArguments("/d"));
    QCOMPARE(args.mid(10), gated ? QStringList({"DisableNetwork", "1"}) : QStringList());
}

static void writeExecutable(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    // A newly created file has no execute permission, and without it the file would not count as a
    // tor executable in the test below.
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TstTorLaunch::executableChoice()
{
    QTemporaryDir prog, bin;
    QVERIFY(prog.isValid() && bin.isValid());
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit());
    writeExecutable(bin.filePath("tor"));

    // Nothing configured, nothing bundled: tor from PATH.
    QCOMPARE(torExecutable(prog.path(), QString()), bin.filePath("tor"));
    // A bundled apps/tor wins over PATH, but only when it is an executable file.
    QDir(prog.path()).mkpath("apps");
    QFile plain(prog.filePath("apps/tor"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QCOMPARE(torExecutable(prog.path(), QString()), bin.filePath("tor"));
    QFile::remove(prog.filePath("apps/tor"));
    writeExecutable(prog.filePath("apps/tor"));
    QCOMPARE(torExecutable(prog.path(), QString()), prog.filePath("apps/tor"));
    // The setting wins over both.
    QCOMPARE(torExecutable(prog.path(), " /opt/testnet/client-tor "), QString("/opt/testnet/client-tor"));
    QCOMPARE(torExecutable(prog.path(), "  "), prog.filePath("apps/tor"));

    // Neither on PATH nor bundled: Debian's /usr/sbin/tor, else the bare name.
    QFile::remove(bin.filePath("tor"));
    QFile::remove(prog.filePath("apps/tor"));
    const QString found = torExecutable(prog.path(), QString());
    if (QFile::exists("/usr/sbin/tor"))
        QCOMPARE(found, QString("/usr/sbin/tor"));
    else
        QVERIFY(found == "tor" || found.endsWith("/tor"));
    qputenv("PATH", oldPath);
}

void TstTorLaunch::collectorWithoutSettings()
{
    VarStore settings, options;
    TorOptionCollector::collect(settings, options);
    const QStringList names = {"StrictNodes",         "ExitNodes",           "ExcludeNodes", "Socks4Proxy",
                               "Socks5Proxy",         "Socks5ProxyUsername", "HttpsProxy",   "HttpsProxyAuthenticator",
                               "Socks5ProxyPassword", "UseBridges",          "Bridge",       "ClientTransportPlugin"};
    for (const QString &name : names) {
        QVERIFY2(options.contains(name), qPrintable(name));
        QCOMPARE(options.value(name), QString());
    }
    QCOMPARE(options.toHash().size(), names.size());
    // Reading through entry() adds the missing keys to the settings as well.
    for (const char *key : {"StrictExitNodes", "ExitNodes", "ExcludeNodes", "proxySupport", "proxyHostName",
                            "useBridges", "bridgeTransport", "bridgeLines"})
        QVERIFY2(settings.contains(key), key);
}

void TstTorLaunch::collectorExitCountries_data()
{
    QTest::addColumn<QString>("strict");
    QTest::addColumn<QString>("exitNodes");
    QTest::addColumn<QString>("excludeNodes");
    QTest::addColumn<QStringList>("slowRelays");
    QTest::newRow("use") << "1"
                         << "{DE},{NL}"
                         << "" << QStringList();
    QTest::newRow("exclude") << "0"
                             << ""
                             << "{de},{fr}" << QStringList();
    QTest::newRow("exclude with slow relays") << "0"
                                              << ""
                                              << "{de}" << QStringList{"AAAA", "BBBB"};
}

// The exit part is the country selection's own; the collector hands the
// slow relays through and keeps the proxy options beside it.
void TstTorLaunch::collectorExitCountries()
{
    QFETCH(QString, strict);
    QFETCH(QString, exitNodes);
    QFETCH(QString, excludeNodes);
    QFETCH(QStringList, slowRelays);
    VarStore settings, options, expected;
    settings.entry("StrictExitNodes") = strict;
    settings.entry("ExitNodes") = exitNodes;
    settings.entry("ExcludeNodes") = excludeNodes;
    VarStore copy = settings;
    CountrySelection::collectExitOptions(copy, expected, slowRelays);
    TorOptionCollector::collect(settings, options, slowRelays);
    for (auto it = expected.entries().cbegin(); it != expected.entries().cend(); ++it)
        QCOMPARE(options.value(it.key()), it.value());
    QCOMPARE(options.value("ExitNodes"), exitNodes);
    // Six proxy and three bridge options follow the exit countries.
    QCOMPARE(options.toHash().size(), expected.toHash().size() + 6 + 3);
}

void TstTorLaunch::collectorProxy_data()
{
    QTest::addColumn<QString>("support");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("expected"); // socks4, socks5, https, authenticator
    QTest::newRow("off") << "0"
                         << "0"
                         << ""
                         << "" << QStringList{"", "", "", ""};
    QTest::newRow("socks5") << "1"
                            << "0"
                            << ""
                            << "" << QStringList{"", "h", "", ""};
    QTest::newRow("socks4") << "1"
                            << "1"
                            << ""
                            << "" << QStringList{"h", "", "", ""};
    QTest::newRow("https with user") << "1"
                                     << "2"
                                     << "u"
                                     << "" << QStringList{"", "", "h", "u:"};
    QTest::newRow("unknown type") << "1"
                                  << "-1"
                                  << ""
                                  << "" << QStringList{"", "", "", ""};
}

void TstTorLaunch::collectorProxy()
{
    QFETCH(QString, support);
    QFETCH(QString, type);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QStringList, expected);
    VarStore settings, options;
    settings.entry("proxySupport") = support;
    settings.entry("proxyType") = type;
    settings.entry("proxyHostName") = "h";
    settings.entry("proxyUserName") = user;
    settings.entry("proxyPassword") = password;
    TorOptionCollector::collect(settings, options);
    QCOMPARE(options.value("Socks4Proxy"), expected[0]);
    QCOMPARE(options.value("Socks5Proxy"), expected[1]);
    QCOMPARE(options.value("HttpsProxy"), expected[2]);
    QCOMPARE(options.value("HttpsProxyAuthenticator"), expected[3]);
}

QTEST_GUILESS_MAIN(TstTorLaunch)
#include "tst_torlaunch.moc"
