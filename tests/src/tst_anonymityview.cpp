// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "anonymityview.h"
#include "common/utils.h"
#include "redirectmode.h"

using Phase = BootstrapStatus::Phase;
using Reason = BootstrapStatus::Reason;
using Recommendation = BootstrapStatus::Recommendation;

// Lets a table column hold this enum, since test data is stored by meta type; it has to precede
// the first use in addColumn.
Q_DECLARE_METATYPE(StateView::Switch)

class TstAnonymityView : public QObject
{
    Q_OBJECT

private slots:
    void states_data();
    void states();
    void establishedLinks();
    void storeOnlyStates_data();
    void storeOnlyStates();
    void bootstrap_data();
    void bootstrap();
    void bridgeBootstrap_data();
    void bridgeBootstrap();
    void chain_data();
    void chain();
    void rate_data();
    void rate();
    void connectionRow();
    void listedProgramMode_data();
    void listedProgramMode();
    void torLogCause_data();
    void torLogCause();
};

void TstAnonymityView::states_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<StateView::Switch>("start");
    QTest::addColumn<StateView::Switch>("stop");
    QTest::addColumn<StateView::Switch>("change");
    QTest::addColumn<StateView::Switch>("connect");
    QTest::addColumn<QString>("connectText");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("tray");
    const auto U = StateView::Unchanged, Off = StateView::Off, On = StateView::On;
    QTest::newRow("1 ShuttingDown") << 1 << "Corvane is shutting down" << Off << Off << Off << Off << ""
                                    << "" << -1 << -1 << "";
    QTest::newRow("2 NotRunning") << 2 << "Corvane is not running" << On << Off << Off << On
                                  << "Start Corvane Anonymous"
                                  << "Wait" << 0 << 0 << "data/images/icon-gray.png";
    QTest::newRow("3 Starting") << 3 << "Starting the Corvane software" << Off << Off << U << Off << ""
                                << "...." << -1 << 0 << "";
    QTest::newRow("4 TorStarted") << 4 << "" << Off << On << Off << On << "Stop Corvane Proxy Chain"
                                  << "" << -1 << -1 << "";
    QTest::newRow("7 Established") << 7 << "Connected to the Corvane network!" << U << U << On << U << ""
                                   << "" << 1 << -1 << "data/images/icon.png";
}

void TstAnonymityView::states()
{
    QFETCH(int, state);
    const StateView v = AnonymityView::forState(state, "https://p.example/");
    QVERIFY(v.changesWidgets);
    QTEST(v.statusText, "status");
    QTEST(v.startBtn, "start");
    QTEST(v.stopBtn, "stop");
    QTEST(v.changeBtn, "change");
    QTEST(v.connectAction, "connect");
    QTEST(v.connectActionText, "connectText");
    QTEST(v.addressPage, "page");
    QTEST(v.progress, "progress");
    QTEST(v.trayIcon, "tray");
    if (state != 7)
        QTEST(v.anonymityStatus, "word");
    QCOMPARE(v.picture, state == 2 ? QString("data/images/disconnect.png") : QString());
}

void TstAnonymityView::establishedLinks()
{
    const StateView v = AnonymityView::forState(7, "https://p.example/help/");
    QCOMPARE(v.linkedPicture, QString("data/images/connect.png"));
    QCOMPARE(AnonymityView::linkedPicture("https://p.example/help/", "missing.png", QSize(50, 50)),
             QString("<a href=\"https://p.example/help/\"><img src=\"missing.png\"></a>"));
    // A 200 x 100 picture in a 50 x 50 box keeps its aspect ratio.
    QTemporaryDir dir;
    const QString png = dir.filePath("p.png");
    QImage(200, 100, QImage::Format_RGB32).save(png);
    QCOMPARE(AnonymityView::linkedPicture("u", png, QSize(50, 50)),
             QString("<a href=\"u\"><img src=\"%1\" width=\"50\" height=\"25\"></a>").arg(png));
    QCOMPARE(v.anonymityStatus, QString("<a href=\"https://p.example/help/\">Anonymity</a>"));
}

void TstAnonymityView::storeOnlyStates_data()
{
    QTest::addColumn<int>("state");
    for (int s : {0, 5, 6, 8, -1})
        QTest::addRow("%d", s) << s;
}

void TstAnonymityView::storeOnlyStates()
{
    QFETCH(int, state);
    const StateView v = AnonymityView::forState(state, QString());
    QVERIFY(!v.changesWidgets);
    QVERIFY(v.statusText.isEmpty());
}

void TstAnonymityView::bootstrap_data()
{
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("recommendation");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bar");
    const int N = tc::Notice, W = tc::Warn;
    const int rIgnore = int(Recommendation::Ignore), rWarn = int(Recommendation::Warn),
              rNone = int(Recommendation::Unrecognized);
    auto row = [&](const char *name, int sev, Phase ph, int pr, Reason re, int rec, const char *sum, const char *text,
                   int bar) {
        QTest::newRow(name) << sev << int(ph) << pr << int(re) << rec << QString(sum) << QString(text) << bar;
    };
    row("conn_dir", N, Phase::ConnDir, 5, Reason::Unrecognized, rNone, "s", "Connecting to a relay directory", 35);
    row("handshake_dir", N, Phase::HandshakeDir, 10, Reason::Unrecognized, rNone, "s",
        "Establishing an encrypted directory connection", 40);
    row("onehop", N, Phase::OneHopCreate, 15, Reason::Unrecognized, rNone, "s",
        "Establishing an encrypted directory connection", 45);
    row("requesting_status", N, Phase::RequestingStatus, 20, Reason::Unrecognized, rNone, "s",
        "Retrieving network status", 50);
    row("loading_status", N, Phase::LoadingStatus, 25, Reason::Unrecognized, rNone, "s", "Loading network status", 55);
    row("loading_keys", N, Phase::LoadingKeys, 40, Reason::Unrecognized, rNone, "s", "Loading authority certificates",
        70);
    row("requesting_descriptors", N, Phase::RequestingDescriptors, 45, Reason::Unrecognized, rNone, "s",
        "Requesting relay information", 75);
    row("loading_descriptors", N, Phase::LoadingDescriptors, 50, Reason::Unrecognized, rNone, "s",
        "Loading relay information", 80);
    row("conn_or", N, Phase::ConnOr, 80, Reason::Unrecognized, rNone, "s", "Connecting to the Corvane network", 110);
    row("handshake_or", N, Phase::HandshakeOr, 85, Reason::Unrecognized, rNone, "s", "Establishing a Corvane circuit",
        115);
    row("circuit_create", N, Phase::CircuitCreate, 90, Reason::Unrecognized, rNone, "s",
        "Establishing a Corvane circuit", 120);
    row("done", N, Phase::Done, 100, Reason::Unrecognized, rNone, "s", "Connected to the Corvane network!", 130);
    // Tags tor sends that have no text of ours show tor's own summary.
    row("starting", N, Phase::Unrecognized, 0, Reason::Unrecognized, rNone, "Starting", "Starting", 30);
    row("enough_dirinfo", N, Phase::Unrecognized, 75, Reason::Unrecognized, rNone, "Loaded enough directory info",
        "Loaded enough directory info", 105);
    // Failed steps.
    row("refused", W, Phase::ConnDir, 5, Reason::ConnectRefused, rWarn, "s",
        "Connecting to a relay directory failed (connection refused)", 35);
    row("done with warning", W, Phase::Done, 100, Reason::Timeout, rWarn, "s", "Connected to the Corvane network!",
        130);
    row("ignored warning", W, Phase::ConnOr, 80, Reason::Timeout, rIgnore, "s", "Connecting to the Corvane network",
        110);
    row("no recommendation", W, Phase::ConnOr, 80, Reason::NoRoute, rNone, "s",
        "Connecting to the Corvane network failed (no route to host)", 110);
    row("notice does not fail", N, Phase::ConnOr, 80, Reason::NoRoute, rWarn, "s", "Connecting to the Corvane network",
        110);
    row("misc", W, Phase::LoadingKeys, 40, Reason::Misc, rWarn, "s",
        "Loading authority certificates failed (miscellaneous)", 70);
    row("identity", W, Phase::HandshakeOr, 85, Reason::Identity, rWarn, "s",
        "Establishing a Corvane circuit failed (identity mismatch)", 115);
    row("reason done", W, Phase::ConnOr, 80, Reason::Done, rWarn, "s",
        "Connecting to the Corvane network failed (done)", 110);
    row("timeout", W, Phase::ConnOr, 80, Reason::Timeout, rWarn, "s",
        "Connecting to the Corvane network failed (connection timeout)", 110);
    row("ioerror", W, Phase::ConnOr, 80, Reason::IoError, rWarn, "s",
        "Connecting to the Corvane network failed (read/write error)", 110);
    row("resourcelimit", W, Phase::ConnOr, 80, Reason::ResourceLimit, rWarn, "s",
        "Connecting to the Corvane network failed (insufficient resources)", 110);
    row("unknown reason", W, Phase::ConnOr, 80, Reason::Unrecognized, rWarn, "s",
        "Connecting to the Corvane network failed (unknown)", 110);
    row("unknown phase failing", W, Phase::Unrecognized, 10, Reason::Timeout, rWarn, "Connecting to a relay",
        "Connecting to a relay failed (connection timeout)", 40);
}

void TstAnonymityView::bootstrap()
{
    QFETCH(int, severity);
    QFETCH(int, phase);
    QFETCH(int, progress);
    QFETCH(int, reason);
    QFETCH(int, recommendation);
    QFETCH(QString, summary);
    const BootstrapStatus bs(tc::Severity(severity), Phase(phase), progress, summary, QString(), Reason(reason),
                             Recommendation(recommendation));
    QTEST(AnonymityView::bootstrapText(bs), "text");
    QTEST(AnonymityView::bootstrapProgress(bs), "bar");
}

// The steps tor reports on its way to a bridge, as tor 0.4.9 sends them
// (lower-case tags), with and without bridges in use.
void TstAnonymityView::bridgeBootstrap_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("viaBridges");
    QTest::addColumn<QString>("text");
    QTest::newRow("conn_pt") << "conn_pt" << 1 << "Connecting to pluggable transport" << true
                             << "Starting the bridge transport";
    QTest::newRow("conn_done_pt") << "conn_done_pt" << 2 << "Connected to pluggable transport" << true
                                  << "Reaching the bridge through its transport";
    QTest::newRow("conn_proxy") << "conn_proxy" << 3 << "Connecting to proxy" << false
                                << "Connecting to the proxy server";
    QTest::newRow("conn_done_proxy") << "conn_done_proxy" << 4 << "Connected to proxy" << false
                                     << "Reaching the network through the proxy server";
    QTest::newRow("conn, bridge") << "conn" << 5 << "Connecting to a relay" << true << "Connecting to the bridge";
    QTest::newRow("conn_done, bridge") << "conn_done" << 10 << "Connected to a relay" << true
                                       << "Connected to the bridge";
    QTest::newRow("handshake, bridge") << "handshake" << 14 << "Handshaking with a relay" << true
                                       << "Handshaking with the bridge";
    QTest::newRow("handshake_done, bridge")
        << "handshake_done" << 15 << "Handshake with a relay done" << true << "Handshake with the bridge done";
    QTest::newRow("conn, no bridge") << "conn" << 5 << "Connecting to a relay" << false << "Connecting to a relay";
    QTest::newRow("handshake_done, no bridge")
        << "handshake_done" << 15 << "Handshake with a relay done" << false << "Handshake with a relay done";
    QTest::newRow("later steps keep their texts")
        << "onehop_create" << 20 << "x" << true << "Establishing an encrypted directory connection";
    QTest::newRow("enough_dirinfo") << "enough_dirinfo" << 75 << "Loaded enough directory info" << true
                                    << "Loaded enough directory info";
    QTest::newRow("ap_conn_pt") << "ap_conn_pt" << 76 << "Connecting to pluggable transport to build circuits" << true
                                << "Starting the bridge transport";
    QTest::newRow("ap_conn_done_pt") << "ap_conn_done_pt" << 77 << "Connected to pluggable transport" << true
                                     << "Reaching the bridge through its transport";
}

void TstAnonymityView::bridgeBootstrap()
{
    QFETCH(QString, tag);
    QFETCH(int, progress);
    QFETCH(QString, summary);
    QFETCH(bool, viaBridges);
    const BootstrapStatus bs(tc::Notice, BootstrapStatus::phaseFromString(tag), progress, summary, QString(),
                             Reason::Unrecognized, Recommendation::Unrecognized);
    QTEST(AnonymityView::bootstrapText(bs, viaBridges), "text");
    QCOMPARE(AnonymityView::bootstrapProgress(bs), progress + 30);
}

void TstAnonymityView::chain_data()
{
    QTest::addColumn<QStringList>("hops");
    QTest::addColumn<QString>("text");
    QTest::newRow("three known") << QStringList{"A", "B", "C"}
                                 << "SK 147.175.187.180 -> AT 86.59.119.83 -> CH 31.172.30.4";
    QTest::newRow("middle unknown") << QStringList{"A", "X", "C"} << "SK 147.175.187.180 -> CH 31.172.30.4";
    QTest::newRow("first unknown") << QStringList{"X", "B", "C"} << "AT 86.59.119.83 -> CH 31.172.30.4";
    QTest::newRow("no country") << QStringList{"A", "D"} << "SK 147.175.187.180 ->  10.1.2.3";
    QTest::newRow("empty") << QStringList{} << "";
    QTest::newRow("all unknown") << QStringList{"X", "Y"} << "";
}

void TstAnonymityView::chain()
{
    QFETCH(QStringList, hops);
    const QHash<QString, QString> address = {
        {"A", "147.175.187.180"}, {"B", "86.59.119.83"}, {"C", "31.172.30.4"}, {"D", "10.1.2.3"}};
    const QHash<QString, QString> country = {{"147.175.187.180", "SK"}, {"86.59.119.83", "AT"}, {"31.172.30.4", "CH"}};
    const QString text = AnonymityView::chainText(
        hops, [&](const QString &id) { return address.value(id); }, [&](const QString &a) { return country.value(a); });
    QTEST(text, "text");
    QCOMPARE(AnonymityView::chainTooltip(text), "Proxy Chain Applied: \r\n" + text);
    QCOMPARE(AnonymityView::newIdentityMessage(text),
             "All subsequent connections will use the new proxy chain: " + text);
}

void TstAnonymityView::rate_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << quint64(0) << "0 KB/s";
    QTest::newRow("100 + 28 -> 1 KB") << quint64(128) << "1 KB/s";
    QTest::newRow("MB") << quint64(262144) << "2 MB/s";
    QTest::newRow("beyond 32 bits stays at the top") << quint64(0x40000000) << sizeText(0xffffffffu) + "/s";
}

void TstAnonymityView::rate()
{
    QFETCH(quint64, value);
    QTEST(AnonymityView::rateText(value), "text");
}

void TstAnonymityView::connectionRow()
{
    TrafficCounters c;
    c.udpReceived = 1024;
    c.udpSent = 2048;
    c.udpRate = 64;
    c.udpConnections = 3;
    c.tcpReceived = 10240;
    c.tcpSent = 4096;
    c.tcpRate = 128;
    c.tcpConnections = 7;
    const QStringList row = AnonymityView::connectionRow("firefox-esr", c);
    QCOMPARE(row.size(), 5);
    QCOMPARE(row[0], QString("firefox-esr"));
    QCOMPARE(row[1], sizeText(2048 + 4096));
    QCOMPARE(row[2], sizeText(1024 + 10240));
    QCOMPARE(row[3], sizeText(8 * (64 + 128)) + "/s");
    QCOMPARE(row[4], QString("TCP: 1 KB/s Connects: 7, UDP: 0.5 KB/s Connects: 3 [Send:2 KB,Recv:1 KB]"));
    QCOMPARE(AnonymityView::programHeader(2), QString("Program [2]"));
    // A program whose streams ride a known circuit: its chain ends the detail.
    const QStringList chained =
        AnonymityView::connectionRow("curl", c, "JP 127.0.0.41 -> FR 127.0.0.21 -> DE 127.0.0.31");
    QCOMPARE(chained.mid(0, 4), (QStringList{"curl", row[1], row[2], row[3]}));
    QCOMPARE(chained[4], row[4] + " Chain: JP 127.0.0.41 -> FR 127.0.0.21 -> DE 127.0.0.31");
}

void TstAnonymityView::listedProgramMode_data()
{
    QTest::addColumn<bool>("blockSetting");
    QTest::addColumn<QString>("events"); // e established, l lost, s the user's Stop
    QTest::addColumn<QString>("modes");  // byte 1 before and after each event
    QTest::addColumn<QString>("home");   // the Home page's line at the end
    const QString lost = "Listed programs are blocked until you press Start or Stop.";
    const QString idle = "Listed programs are blocked while not connected.";
    QTest::newRow("off: start, chain, Stop") << false << "es"
                                             << "010"
                                             << "";
    QTest::newRow("off: lost, then Stop") << false << "els"
                                          << "0120"
                                          << "";
    QTest::newRow("off: lost, then a new chain") << false << "ele"
                                                 << "0121"
                                                 << "";
    QTest::newRow("off: lost before any chain") << false << "l"
                                                << "02" << lost;
    QTest::newRow("on: blocked before, between and after") << true << "es"
                                                           << "212" << idle;
    QTest::newRow("on: lost, then Stop") << true << "els"
                                         << "2122" << idle;
    QTest::newRow("on: lost") << true << "el"
                              << "212" << lost;
}

void TstAnonymityView::listedProgramMode()
{
    QFETCH(bool, blockSetting);
    QFETCH(QString, events);
    QFETCH(QString, modes);
    QFETCH(QString, home);
    RedirectMode mode;
    mode.setBlockWhileNotConnected(blockSetting);
    QString seen = QString::number(mode.value());
    for (QChar event : events) {
        if (event == 'e')
            mode.established();
        else if (event == 'l')
            mode.torLost();
        else
            mode.userStopped();
        seen += QString::number(mode.value());
    }
    QCOMPARE(seen, modes);
    QCOMPARE(mode.homeText(), home);
}

void TstAnonymityView::torLogCause_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("cause");
    QTest::newRow("control port taken")
        << "Could not bind to 127.0.0.1:9056: Address already in use. Is Tor already running?"
        << "Tor could not start: port 9056 is already in use by another program.";
    QTest::newRow("SOCKS port taken")
        << "Could not bind to 127.0.0.1:9055: Address already in use. Is Tor already running?"
        << "Tor could not start: port 9055 is already in use by another program.";
    QTest::newRow("other bind failure") << "Could not bind to 127.0.0.1:9055: Permission denied"
                                        << "";
    QTest::newRow("ordinary line") << "Bootstrapped 100% (done): Done"
                                   << "";
}

void TstAnonymityView::torLogCause()
{
    QFETCH(QString, line);
    QTEST(AnonymityView::torLogCause(line), "cause");
}

QTEST_GUILESS_MAIN(TstAnonymityView)
#include "tst_anonymityview.moc"
