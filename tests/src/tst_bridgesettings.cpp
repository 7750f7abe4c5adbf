// SPDX-License-Identifier: GPL-3.0-or-later
// Bridge lines as people paste them, the reasons a line is refused, the
// stored settings and the Tor options they give, the last also against
// Debian's tor (DisableNetwork 1).
#include "bridgesettings.h"
#include "toroptioncollector.h"
#include "toroptionsender.h"

#include "faketorserver.h"
#include "realtor.h"

#include "common/varstore.h"
#include "torcontrol/torcontrol.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Fp = QStringLiteral("B29776333680347156613F4244E6AAB65893D8EE");
const QString Cert = QStringLiteral("bs6fypRRhPWykyut+lumm7ev6b0KQ8aO/W/HjTRWwMIYm7SKR1E+1fpc9/aYJ7FvZCnfWw");
const QString Obfs4 = QStringLiteral("obfs4 127.0.0.41:21071 %1 cert=%2 iat-mode=0").arg(Fp, Cert);
const QString Plain = QStringLiteral("127.0.0.42:21012 A06CE9D281DDF044ABB8BF7A1577814365E13C8F");
const QString Snowflake =
    QStringLiteral("snowflake 192.0.2.3:80 2B280B23E1107BB62ABFC40DDCC8824814F80A72 "
                   "fingerprint=2B280B23E1107BB62ABFC40DDCC8824814F80A72 "
                   "url=https://broker.example/ ice=stun:stun.example:3478 utls-imitate=hellorandomizedalpn");

QString installed(const QString &program)
{
    return QStringLiteral("/opt/pt/") + program;
}

QString missing(const QString &)
{
    return QString();
}

} // namespace

class TstBridgeSettings : public QObject
{
    Q_OBJECT

private slots:
    void checkLine_data();
    void checkLine();
    void reasonsOfAText_data();
    void reasonsOfAText();
    void options_data();
    void options();
    void storedSettingsSurviveTheFile();
    void bridgeAddressForItsHop_data();
    void bridgeAddressForItsHop();
    void unreachableWait_data();
    void unreachableWait();
    void realTorTakesTheOptions_data();
    void realTorTakesTheOptions();
    void networkOnlyAfterTheBridges_data();
    void networkOnlyAfterTheBridges();
};

void TstBridgeSettings::checkLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("transport");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("bridge");
    const int O = BridgeSettings::Obfs4, S = BridgeSettings::Snowflake, P = BridgeSettings::Plain;
    const QString obfs4Fp = "obfs4 1.2.3.4:443 " + Fp + " ";

    QTest::newRow("obfs4") << Obfs4 << O << "" << Obfs4;
    QTest::newRow("leading Bridge") << "Bridge " + Obfs4 << O << "" << Obfs4;
    QTest::newRow("leading bridge, tabs and blanks")
        << "  bridge\tobfs4  127.0.0.41:21071\t" + Fp + " cert=" + Cert + "   iat-mode=0 " << O << "" << Obfs4;
    QTest::newRow("upper-case transport") << "OBFS4 1.2.3.4:443 " + Fp + " cert=" + Cert + " iat-mode=1" << O << ""
                                          << obfs4Fp + "cert=" + Cert + " iat-mode=1";
    QTest::newRow("lower-case fingerprint") << "1.2.3.4:9001 " + Fp.toLower() << P << ""
                                            << "1.2.3.4:9001 " + Fp.toLower();
    QTest::newRow("ipv6") << "obfs4 [2001:db8::1]:443 " + Fp + " cert=" + Cert + " iat-mode=2" << O << ""
                          << "obfs4 [2001:db8::1]:443 " + Fp + " cert=" + Cert + " iat-mode=2";
    QTest::newRow("plain") << Plain << P << "" << Plain;
    QTest::newRow("snowflake") << Snowflake << S << "" << Snowflake;

    QTest::newRow("three-part address") << "obfs4 1.2.3:443 " + Fp + " cert=" + Cert + " iat-mode=0" << O
                                        << "bad address"
                                        << "";
    QTest::newRow("no port") << "obfs4 1.2.3.4 " + Fp + " cert=" + Cert + " iat-mode=0" << O << "bad address"
                             << "";
    QTest::newRow("port 0") << "1.2.3.4:0 " + Fp << P << "bad address"
                            << "";
    QTest::newRow("port too big") << "1.2.3.4:65536 " + Fp << P << "bad address"
                                  << "";
    QTest::newRow("part over 255") << "1.2.3.256:443 " + Fp << P << "bad address"
                                   << "";
    QTest::newRow("host name") << "bridge.example:443 " + Fp << P << "bad address"
                               << "";
    QTest::newRow("ipv6 without brackets") << "2001:db8::1:443 " + Fp << P << "bad address"
                                           << "";
    QTest::newRow("nothing after Bridge") << "Bridge" << P << "bad address"
                                          << "";
    QTest::newRow("no fingerprint") << "1.2.3.4:443" << P << "bad fingerprint"
                                    << "";
    QTest::newRow("short fingerprint") << "1.2.3.4:443 " + Fp.left(39) << P << "bad fingerprint"
                                       << "";
    QTest::newRow("fingerprint not hex") << "1.2.3.4:443 G" + Fp.mid(1) << P << "bad fingerprint"
                                         << "";
    QTest::newRow("obfs4 without fingerprint")
        << "obfs4 1.2.3.4:443 cert=" + Cert + " iat-mode=0" << O << "bad fingerprint"
        << "";
    QTest::newRow("missing cert") << obfs4Fp + "iat-mode=0" << O << "missing cert"
                                  << "";
    QTest::newRow("cert too short") << obfs4Fp + "cert=" + Cert.left(60) + " iat-mode=0" << O << "bad cert"
                                    << "";
    QTest::newRow("cert not base64") << obfs4Fp + "cert=" + Cert.left(69) + "! iat-mode=0" << O << "bad cert"
                                     << "";
    QTest::newRow("missing iat-mode") << obfs4Fp + "cert=" + Cert << O << "missing iat-mode"
                                      << "";
    QTest::newRow("bad iat-mode") << obfs4Fp + "cert=" + Cert + " iat-mode=3" << O << "bad iat-mode"
                                  << "";
    QTest::newRow("word that is no argument")
        << obfs4Fp + "cert=" + Cert + " iat-mode=0 extra" << O << "unexpected \"extra\""
        << "";
    QTest::newRow("plain with arguments") << Plain + " cert=x" << P << "unexpected \"cert=x\""
                                          << "";
    QTest::newRow("obfs4 line, snowflake chosen")
        << Obfs4 << S << "the line is for obfs4 bridges, the transport chosen is snowflake"
        << "";
    QTest::newRow("plain line, obfs4 chosen")
        << Plain << O << "the line is for plain bridges, the transport chosen is obfs4"
        << "";
    QTest::newRow("obfs4 line, plain chosen")
        << Obfs4 << P << "the line is for obfs4 bridges, the transport chosen is plain"
        << "";
    QTest::newRow("other transport") << "meek_lite 1.2.3.4:443 " + Fp + " url=https://x/" << O
                                     << "the line is for meek_lite bridges, the transport chosen is obfs4"
                                     << "";
}

void TstBridgeSettings::checkLine()
{
    QFETCH(QString, line);
    QFETCH(int, transport);
    QFETCH(QString, reason);
    const BridgeSettings::Line checked = BridgeSettings::checkLine(line, BridgeSettings::Transport(transport));
    QCOMPARE(checked.reason, reason);
    if (reason.isEmpty())
        QTEST(checked.bridge, "bridge");
}

void TstBridgeSettings::reasonsOfAText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("transport");
    QTest::addColumn<bool>("programInstalled");
    QTest::addColumn<QStringList>("reasons");
    const int O = BridgeSettings::Obfs4, S = BridgeSettings::Snowflake, P = BridgeSettings::Plain;
    QTest::newRow("good lines, comments and blanks") << "# mine\n\n" + Obfs4 + "\n  \nBridge " + Obfs4 + "\n"
                                                     << O << true << QStringList();
    QTest::newRow("lines numbered as typed")
        << "# mine\n" + Obfs4 + "\n\n1.2.3.4:443 " + Fp + "\nobfs4 1.2.3.4:443 " + Fp + " iat-mode=0" << O << true
        << QStringList{"Line 4: the line is for plain bridges, the transport chosen is obfs4", "Line 5: missing cert"};
    QTest::newRow("obfs4 program missing")
        << Obfs4 << O << false << QStringList{"obfs4 bridges need the package obfs4proxy."};
    QTest::newRow("snowflake program missing")
        << Snowflake << S << false << QStringList{"snowflake bridges need the package snowflake-client."};
    QTest::newRow("plain needs no program") << Plain << P << false << QStringList();
    QTest::newRow("no lines") << "\n# only a comment\n" << P << true << QStringList{"Paste at least one bridge line."};
    QTest::newRow("bad line and missing program")
        << "1.2.3.4 " + Fp << O << false
        << QStringList{"Line 1: the line is for plain bridges, the transport chosen is obfs4",
                       "obfs4 bridges need the package obfs4proxy."};
}

void TstBridgeSettings::reasonsOfAText()
{
    QFETCH(QString, text);
    QFETCH(int, transport);
    QFETCH(bool, programInstalled);
    const QStringList reasons =
        BridgeSettings::reasons(text, BridgeSettings::Transport(transport), programInstalled ? installed : missing);
    QTEST(reasons, "reasons");
}

void TstBridgeSettings::options_data()
{
    QTest::addColumn<QString>("useBridges");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<bool>("programInstalled");
    // UseBridges, Bridge, ClientTransportPlugin
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("fresh settings") << ""
                                    << ""
                                    << "" << true << QStringList{"", "", ""};
    QTest::newRow("off with lines") << "0"
                                    << "obfs4" << Obfs4 << true << QStringList{"", "", ""};
    QTest::newRow("obfs4, bad line left out")
        << "1"
        << "obfs4"
        << "Bridge " + Obfs4 + "\n1.2.3.4:1 " + Fp + "\n" + Obfs4.toUpper().left(5) + Obfs4.mid(5) << true
        << QStringList{"1", Obfs4 + "\n" + Obfs4, "obfs4 exec /opt/pt/obfs4proxy"};
    QTest::newRow("obfs4 program missing")
        << "1"
        << "obfs4" << Obfs4 << false << QStringList{"1", Obfs4, "obfs4 exec /usr/bin/obfs4proxy"};
    QTest::newRow("snowflake") << "1"
                               << "snowflake" << Snowflake << true
                               << QStringList{"1", Snowflake, "snowflake exec /opt/pt/snowflake-client"};
    QTest::newRow("plain") << "1"
                           << "plain" << Plain << true << QStringList{"1", Plain, ""};
    // tor refuses UseBridges without a bridge, so it stays offline.
    QTest::newRow("on without good lines") << "1"
                                           << "plain"
                                           << "1.2.3.4:1" << true << QStringList{"1", "", ""};
}

void TstBridgeSettings::options()
{
    QFETCH(QString, useBridges);
    QFETCH(QString, transport);
    QFETCH(QString, lines);
    QFETCH(bool, programInstalled);
    QFETCH(QStringList, expected);
    VarStore settings, options;
    settings.entry("useBridges") = useBridges;
    settings.entry("bridgeTransport") = transport;
    settings.entry("bridgeLines") = lines;
    BridgeSettings::collectOptions(settings, options, programInstalled ? installed : missing);
    QCOMPARE(options.toHash().size(), 3);
    QCOMPARE(options.value("UseBridges"), expected[0]);
    QCOMPARE(options.value("Bridge"), expected[1]);
    QCOMPARE(options.value("ClientTransportPlugin"), expected[2]);
    QCOMPARE(BridgeSettings::enabled(settings), useBridges == "1");
}

void TstBridgeSettings::storedSettingsSurviveTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("appconfig.xml");
    const QString text = "# from the bridge page\n" + Obfs4 + "\n\n" + Obfs4 + "\n";
    {
        VarStore settings(path);
        BridgeSettings::store(settings, true, BridgeSettings::Snowflake, text);
        QVERIFY(settings.save());
    }
    VarStore settings(path);
    QCOMPARE(settings.value("useBridges"), QString("1"));
    QCOMPARE(settings.value("bridgeTransport"), QString("snowflake"));
    QVERIFY(BridgeSettings::enabled(settings));
    QCOMPARE(BridgeSettings::transport(settings), BridgeSettings::Snowflake);
    QCOMPARE(BridgeSettings::lines(settings), text);
}

void TstBridgeSettings::bridgeAddressForItsHop_data()
{
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("hop");
    QTest::addColumn<QString>("address");
    QTest::newRow("fingerprint") << "1" << Fp << "127.0.0.41";
    QTest::newRow("as a circuit names it") << "1"
                                           << "$" + Fp.toLower() + "~bridge1"
                                           << "127.0.0.41";
    QTest::newRow("ipv6 bridge") << "1"
                                 << "A06CE9D281DDF044ABB8BF7A1577814365E13C8F"
                                 << "2001:db8::2";
    QTest::newRow("not a bridge") << "1"
                                  << "0000000000000000000000000000000000000000"
                                  << "";
    QTest::newRow("bridges off") << "0" << Fp << "";
}

void TstBridgeSettings::bridgeAddressForItsHop()
{
    QFETCH(QString, enabled);
    QFETCH(QString, hop);
    VarStore settings;
    BridgeSettings::store(settings, enabled == "1", BridgeSettings::Obfs4,
                          Obfs4 + "\nobfs4 [2001:db8::2]:443 A06CE9D281DDF044ABB8BF7A1577814365E13C8F cert=" + Cert +
                              " iat-mode=0");
    QTEST(BridgeSettings::addressOf(settings, hop), "address");
}

void TstBridgeSettings::unreachableWait_data()
{
    QTest::addColumn<QString>("stall");
    QTest::addColumn<int>("ms");
    QTest::newRow("no stall time") << "" << 20000;
    QTest::newRow("long stall time") << "120" << 20000;
    QTest::newRow("short stall time") << "16" << 8000;
    QTest::newRow("one second") << "1" << 1000;
    QTest::newRow("nonsense") << "-5" << 20000;
}

void TstBridgeSettings::unreachableWait()
{
    QFETCH(QString, stall);
    VarStore settings;
    settings.entry("bootstrapstallseconds") = stall;
    QTEST(BridgeSettings::unreachableWaitMs(settings), "ms");
}

void TstBridgeSettings::realTorTakesTheOptions_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("plugin");
    QTest::newRow("obfs4") << "obfs4" << Obfs4 + "\n" + QString(Obfs4).replace("21071", "21072") << "obfs4";
    QTest::newRow("snowflake") << "snowflake" << Snowflake << "snowflake";
    QTest::newRow("plain") << "plain" << Plain << "";
}

void TstBridgeSettings::realTorTakesTheOptions()
{
    const QString why = RealTor::unavailableReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QFETCH(QString, transport);
    QFETCH(QString, lines);
    QFETCH(QString, plugin);
    const BridgeSettings::Transport t = BridgeSettings::transportFromName(transport);
    if (t != BridgeSettings::Plain && BridgeSettings::findProgram(BridgeSettings::programName(t)).isEmpty())
        QSKIP(qPrintable(BridgeSettings::missingProgramText(t)));
    QVERIFY(BridgeSettings::reasons(lines, t).isEmpty());

    RealTor tor;
    TorControl control;
    QString err;
    QVERIFY2(tor.startWithController(control, &err), qPrintable(err));

    VarStore settings, options;
    BridgeSettings::store(settings, true, t, lines);
    TorOptionCollector::collect(settings, options);
    QVERIFY2(TorOptionSender::send(&control, options, &err), qPrintable(err));

    QStringList expected;
    for (const BridgeSettings::Line &line : BridgeSettings::check(lines, t))
        expected << line.bridge;
    auto conf = [&control](const char *key) {
        QStringList values;
        control.getConf(QString::fromLatin1(key), values);
        values.removeAll(QString());
        return values;
    };
    QCOMPARE(conf("Bridge"), expected);
    QCOMPARE(conf("UseBridges"), QStringList{"1"});
    const QStringList plugins = conf("ClientTransportPlugin");
    if (plugin.isEmpty()) {
        QCOMPARE(plugins, QStringList());
    } else {
        QCOMPARE(plugins.size(), 1);
        QVERIFY2(plugins[0].startsWith(plugin + " exec /"), qPrintable(plugins[0]));
    }
    // The sender alone never lets tor onto the network.
    QCOMPARE(conf("DisableNetwork"), QStringList{"1"});

    // Off again: every bridge option back to tor's default.
    BridgeSettings::store(settings, false, t, lines);
    VarStore cleared;
    TorOptionCollector::collect(settings, cleared);
    QVERIFY2(TorOptionSender::send(&control, cleared, &err), qPrintable(err));
    QCOMPARE(conf("Bridge"), QStringList());
    QCOMPARE(conf("ClientTransportPlugin"), QStringList());
    QCOMPARE(conf("UseBridges"), QStringList{"0"});
}

// What the sender says to a tor started off the network for its bridges:
// DisableNetwork 0 travels in the one request with the bridges, so a refused
// request leaves tor off the network; then only the exit countries are sent
// again.
void TstBridgeSettings::networkOnlyAfterTheBridges_data()
{
    QTest::addColumn<bool>("useBridges");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<bool>("networkOn");
    QTest::newRow("bridges accepted") << true << QByteArray("250 OK\r\n") << true << true;
    QTest::newRow("bridges refused") << true
                                     << QByteArray(
                                            "513 If you set UseBridges, you must specify at least one bridge.\r\n")
                                     << false << false;
    QTest::newRow("no bridges") << false << QByteArray("250 OK\r\n") << true << false;
}

void TstBridgeSettings::networkOnlyAfterTheBridges()
{
    QFETCH(bool, useBridges);
    QFETCH(QByteArray, answer);
    QFETCH(bool, applied);
    QFETCH(bool, networkOn);
    FakeTorServer server;
    server.setResponder([answer](const QByteArray &line) {
        if (line.startsWith("SETCONF") && line.contains("UseBridges"))
            return answer;
        return QByteArray("250 OK\r\n");
    });
    QVERIFY(server.listen());
    TorControl control;
    QSignalSpy connected(&control, &TorControl::connected);
    control.connect(QHostAddress::LocalHost, server.port());
    QVERIFY(connected.wait(10000) || connected.count() == 1);

    VarStore settings;
    BridgeSettings::store(settings, useBridges, BridgeSettings::Obfs4, Obfs4 + "\n" + Obfs4);
    QString err;
    QCOMPARE(TorOptionSender::apply(&control, settings, {}, BridgeSettings::enabled(settings), &err), applied);
    const QList<QByteArray> sent = server.received();
    QCOMPARE(sent.size(), applied ? 1 : 2);
    const QByteArray first = sent.first();
    QVERIFY2(first.startsWith("SETCONF "), first.constData());
    QCOMPARE(first.count("Bridge=\"" + Obfs4.toLatin1() + "\""), useBridges ? 2 : 0);
    QCOMPARE(first.contains("UseBridges=\"1\""), useBridges);
    QCOMPARE(first.contains("DisableNetwork=\"0\""), useBridges);
    QCOMPARE(applied && first.contains("DisableNetwork=\"0\""), networkOn);
    if (!applied)
        QVERIFY2(sent[1].contains("ExitNodes") && !sent[1].contains("Bridge") && !sent[1].contains("DisableNetwork"),
                 sent[1].constData());
}

QTEST_GUILESS_MAIN(TstBridgeSettings)
#include "tst_bridgesettings.moc"
