// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture.h"

#include "common/qtcompat.h"
#include "torcontrol/replyreader.h"
#include "torcontrol/torevents.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Event text as on the wire (LF or CR LF line ends) to replies.
QList<ControlResponse> replies(const QString &text)
{
    // The result grows only by what the reader could parse, so the callers check the count or the
    // signals instead of assuming one reply per line.
    QList<ControlResponse> list;
    ReplyReader::parseAll(text, &list);
    return list;
}

ControlResponse reply(const QString &text)
{
    // Keeps the first reply and drops the rest, so text with several replies has to go through
    // replies(). When nothing was parsed a default ControlResponse is returned, because first()
    // must not be called on an empty list.
    const QList<ControlResponse> list = replies(text);
    return list.isEmpty() ? ControlResponse() : list.first();
}

} // namespace

class TstTorEvents : public QObject
{
    Q_OBJECT

private slots:
    void eventNames_data();
    void eventNames();
    void unknownValueName();
    void registersTypes();
    void rawCapture();
    void bootstrapWarningCapture();
    void linesInOrder();
    void bandwidth_data();
    void bandwidth();
    void logEvents_data();
    void logEvents();
    void circuitEvent();
    void streamEvent();
    void newDescriptors();
    void addressMap_data();
    void addressMap();
    void bootstrap_data();
    void bootstrap();
    void clientStatus();
    void generalStatus_data();
    void generalStatus();
    void serverReachability_data();
    void serverReachability();
    void serverStatusOthers();
    void addressAndPort_data();
    void addressAndPort();
    void queuedDelivery();
};

void TstTorEvents::eventNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value");
    QTest::newRow("BW") << "BW" << 1;
    QTest::newRow("DEBUG") << "DEBUG" << 2;
    QTest::newRow("INFO") << "INFO" << 4;
    QTest::newRow("NOTICE") << "NOTICE" << 8;
    QTest::newRow("WARN") << "WARN" << 16;
    QTest::newRow("ERR") << "ERR" << 32;
    QTest::newRow("CIRC") << "CIRC" << 64;
    QTest::newRow("STREAM") << "STREAM" << 128;
    QTest::newRow("NEWDESC") << "NEWDESC" << 512;
    QTest::newRow("ADDRMAP") << "ADDRMAP" << 1024;
    QTest::newRow("STATUS_GENERAL") << "STATUS_GENERAL" << 2048;
    QTest::newRow("STATUS_CLIENT") << "STATUS_CLIENT" << 4096;
    QTest::newRow("STATUS_SERVER") << "STATUS_SERVER" << 8192;
}

void TstTorEvents::eventNames()
{
    QFETCH(QString, name);
    QFETCH(int, value);
    QCOMPARE(int(TorEvents::eventFromName(name)), value);
    QCOMPARE(TorEvents::eventName(TorEvents::Event(value)), name);
    QCOMPARE(TorEvents::eventFromName(name.toLower()), TorEvents::Unrecognized);
}

void TstTorEvents::unknownValueName()
{
    QCOMPARE(TorEvents::eventName(TorEvents::Event(256)), QString("UNKNOWN"));
    QCOMPARE(TorEvents::eventName(TorEvents::Unrecognized), QString("UNKNOWN"));
    QCOMPARE(TorEvents::eventFromName("CIRC_BW"), TorEvents::Unrecognized);
    QCOMPARE(TorEvents::eventFromName(""), TorEvents::Unrecognized);
}

void TstTorEvents::registersTypes()
{
    TorEvents events;
    for (const char *name : {"tc::Severity", "tc::SocksError", "tc::TorVersionStatus", "BootstrapStatus", "Circuit",
                             "Stream", "QHostAddress", "QDateTime"})
        QVERIFY2(qtcompat::isRegisteredType(name), name);
}

// Every event line one client session received, as tor 0.4.9 sent them.
void TstTorEvents::rawCapture()
{
    TorEvents events;
    QSignalSpy circuits(&events, &TorEvents::circuitStatusChanged);
    QSignalSpy streams(&events, &TorEvents::streamStatusChanged);
    QSignalSpy descriptors(&events, &TorEvents::newDescriptors);
    QSignalSpy bootstrap(&events, &TorEvents::bootstrapStatusChanged);
    QSignalSpy established(&events, &TorEvents::circuitEstablished);
    QSignalSpy socks(&events, &TorEvents::socksError);
    int lines = 0;
    for (const QByteArray &raw : captureBytes("events-raw.log").split('\n')) {
        if (raw.isEmpty() || raw.startsWith("> "))
            continue;
        // "<arrival time> 650 ..."
        const QString line = QString::fromLatin1(raw.mid(raw.indexOf(' ') + 1)) + "\r\n";
        const ControlResponse event = reply(line);
        QCOMPARE(event.getStatus(), QString("650"));
        events.handleEvent(event);
        ++lines;
    }
    QCOMPARE(lines, 469 + 258 + 73 + 16);
    // Two CIRC lines name a hop by fingerprint alone and are dropped.
    QCOMPARE(circuits.size(), 467);
    QCOMPARE(streams.size(), 258);
    QCOMPARE(descriptors.size(), 16);
    QCOMPARE(bootstrap.size(), 14);
    QCOMPARE(established.size(), 3);
    QCOMPARE(socks.size(), 45);

    const QList<int> progress{5, 10, 14, 15, 20, 25, 30, 40, 45, 50, 75, 90, 95, 100};
    for (int i = 0; i < bootstrap.size(); ++i) {
        const BootstrapStatus status = bootstrap.at(i).at(0).value<BootstrapStatus>();
        QCOMPARE(status.progress(), progress.at(i));
        QCOMPARE(status.severity(), tc::Notice);
        QVERIFY(!status.summary().isEmpty());
        QVERIFY(!status.summary().contains('"'));
    }
    const BootstrapStatus last = bootstrap.last().at(0).value<BootstrapStatus>();
    QCOMPARE(last.phase(), BootstrapStatus::Done);
    QCOMPARE(last.summary(), QString("Done"));
    QCOMPARE(bootstrap.at(4).at(0).value<BootstrapStatus>().phase(), BootstrapStatus::OneHopCreate);
    QCOMPARE(bootstrap.at(0).at(0).value<BootstrapStatus>().phase(), BootstrapStatus::Unrecognized); // "conn"

    for (const QList<QVariant> &args : circuits) {
        const Circuit circuit = args.at(0).value<Circuit>();
        QVERIFY(circuit.isValid());
        QCOMPARE(circuit.hopIds().size(), circuit.hopNames().size());
        for (const QString &id : circuit.hopIds())
            QCOMPARE(id.size(), 40);
        QVERIFY(circuit.status() != Circuit::Unrecognized);
    }
    for (const QList<QVariant> &args : socks) {
        QCOMPARE(args.at(0).value<tc::SocksError>(), tc::DangerousSocks);
        QCOMPARE(args.at(1).toString(), QString("127.0.0.1:21080"));
    }
    QCOMPARE(descriptors.first().at(0).toStringList(), QStringList("$06614DEB0617BE9ECEE38C46974B29F238D11E1C~relay2"));
}

// A start against an authority nobody listens for, as tor reported it.
void TstTorEvents::bootstrapWarningCapture()
{
    TorEvents events;
    QSignalSpy bootstrap(&events, &TorEvents::bootstrapStatusChanged);
    QSignalSpy logs(&events, &TorEvents::logMessage);
    QSignalSpy circuits(&events, &TorEvents::circuitStatusChanged);
    const QList<ControlResponse> list = captureReplies("bootstrap-connectrefused.txt");
    QCOMPARE(list.size(), 13);
    for (const ControlResponse &event : list)
        events.handleEvent(event);

    QCOMPARE(bootstrap.size(), 4);
    const BootstrapStatus first = bootstrap.at(0).at(0).value<BootstrapStatus>();
    QCOMPARE(first.severity(), tc::Notice);
    QCOMPARE(first.reason(), BootstrapStatus::Reason::Unrecognized);
    for (int i = 1; i < 4; ++i) {
        const BootstrapStatus warning = bootstrap.at(i).at(0).value<BootstrapStatus>();
        QCOMPARE(warning.severity(), tc::Warn);
        QCOMPARE(warning.progress(), 5);
        QCOMPARE(warning.phase(), BootstrapStatus::Unrecognized); // TAG=conn
        QCOMPARE(warning.summary(), QString("Connecting to a relay"));
        QCOMPARE(warning.warning(), QString("Connection refused"));
        QCOMPARE(warning.reason(), BootstrapStatus::Reason::ConnectRefused);
        QCOMPARE(warning.recommendation(), BootstrapStatus::Recommendation::Ignore);
    }
    QCOMPARE(logs.size(), 3);
    QCOMPARE(logs.at(0).at(0).value<tc::Severity>(), tc::Warn);
    QVERIFY(logs.at(0).at(1).toString().startsWith("ControlPort is open, but no authentication method"));
    QCOMPARE(logs.at(2).at(0).value<tc::Severity>(), tc::Notice);
    QCOMPARE(logs.at(2).at(1).toString(), QString("Bootstrapped 5% (conn): Connecting to a relay"));
    QCOMPARE(circuits.size(), 6);
    QCOMPARE(circuits.at(1).at(0).value<Circuit>().status(), Circuit::Failed);
    QVERIFY(circuits.at(1).at(0).value<Circuit>().hopIds().isEmpty());
}

void TstTorEvents::linesInOrder()
{
    TorEvents events;
    QStringList order;
    connect(&events, &TorEvents::streamStatusChanged, [&](const Stream &s) { order << "stream " + s.streamId(); });
    connect(&events, &TorEvents::circuitStatusChanged, [&](const Circuit &c) { order << "circuit " + c.id(); });
    ControlResponse event;
    event.appendLine(ResponseLine("650", "STREAM 12 SUCCEEDED 5 127.0.0.1:21080 CLIENT_PROTOCOL=SOCKS5"));
    event.appendLine(ResponseLine("650", "CIRC 5 LAUNCHED PURPOSE=GENERAL"));
    event.appendLine(ResponseLine("650", "circ 6 LAUNCHED PURPOSE=GENERAL"));
    event.appendLine(ResponseLine("650", "OK"));
    events.handleEvent(event);
    QCOMPARE(order, (QStringList{"stream 12", "circuit 5"}));
}

void TstTorEvents::bandwidth_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<quint64>("received");
    QTest::addColumn<quint64>("sent");
    QTest::newRow("two values") << "650 BW 1024 2048" << true << quint64(1024) << quint64(2048);
    QTest::newRow("one value") << "650 BW 1024" << false << quint64(0) << quint64(0);
    QTest::newRow("not numbers") << "650 BW x 5" << true << quint64(0) << quint64(5);
    QTest::newRow("double blank keeps an empty piece") << "650 BW  7 8" << true << quint64(0) << quint64(7);
    QTest::newRow("large") << "650 BW 18446744073709551615 0" << true << quint64(18446744073709551615ULL) << quint64(0);
}

void TstTorEvents::bandwidth()
{
    QFETCH(QString, line);
    QFETCH(bool, emitted);
    QFETCH(quint64, received);
    QFETCH(quint64, sent);
    TorEvents events;
    QSignalSpy spy(&events, &TorEvents::bandwidthUpdate);
    events.handleEvent(reply(line + "\r\n"));
    QCOMPARE(spy.size(), emitted ? 1 : 0);
    if (emitted) {
        QCOMPARE(spy.at(0).at(0).value<quint64>(), received);
        QCOMPARE(spy.at(0).at(1).value<quint64>(), sent);
    }
}

void TstTorEvents::logEvents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("message");
    QTest::newRow("notice") << "650 NOTICE Bootstrapped 100% (done): Done\r\n"
                            << int(tc::Notice) << "Bootstrapped 100% (done): Done";
    QTest::newRow("err") << "650 ERR Something broke\r\n" << int(tc::Error) << "Something broke";
    QTest::newRow("debug") << "650 DEBUG x\r\n" << int(tc::Debug) << "x";
    QTest::newRow("info without text") << "650 INFO\r\n" << int(tc::Info) << "";
    QTest::newRow("multi-line warn") << "650+WARN\r\nfirst line\r\nsecond line\r\n.\r\n650 OK\r\n"
                                     << int(tc::Warn) << "first line\nsecond line";
    QTest::newRow("multi-line notice") << "650+NOTICE\r\nline one\r\n..dotted\r\n.\r\n650 OK\r\n"
                                       << int(tc::Notice) << "line one\n.dotted";
}

void TstTorEvents::logEvents()
{
    QFETCH(QString, text);
    QFETCH(int, level);
    QFETCH(QString, message);
    TorEvents events;
    QSignalSpy spy(&events, &TorEvents::logMessage);
    events.handleEvent(reply(text));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(int(spy.at(0).at(0).value<tc::Severity>()), level);
    QCOMPARE(spy.at(0).at(1).toString(), message);
}

void TstTorEvents::circuitEvent()
{
    TorEvents events;
    QSignalSpy spy(&events, &TorEvents::circuitStatusChanged);
    events.handleEvent(reply("650 CIRC 5 CLOSED $CA328AB2C5FF42564D8988AD568776B375682AC7~auth3,"
                             "$BD6083FA6C5D3E0826F6E53116BC7DB21F115C78~exit1,"
                             "$C6240413049059CF3D4AA06250D24BC60825A3E1~exit3 BUILD_FLAGS=NEED_CAPACITY,NEED_UPTIME "
                             "PURPOSE=CONFLUX_LINKED TIME_CREATED=2026-12-18T16:01:51.479058 REASON=FINISHED\r\n"));
    events.handleEvent(reply("650 CIRC\r\n"));
    events.handleEvent(reply("650 CIRC 5\r\n"));
    events.handleEvent(reply("650 CIRC 5_ BUILT\r\n"));
    QCOMPARE(spy.size(), 1);
    const Circuit circuit = spy.at(0).at(0).value<Circuit>();
    QCOMPARE(circuit.id(), QString("5"));
    QCOMPARE(circuit.status(), Circuit::Closed);
    QCOMPARE(circuit.hopNames(), (QStringList{"auth3", "exit1", "exit3"}));
}

void TstTorEvents::streamEvent()
{
    TorEvents events;
    QSignalSpy spy(&events, &TorEvents::streamStatusChanged);
    events.handleEvent(reply("650 STREAM 12 CLOSED 5 127.0.0.1:21080 REASON=END REMOTE_REASON=DONE\r\n"));
    events.handleEvent(reply("650 STREAM 12 CLOSED 5\r\n"));
    events.handleEvent(reply("650 STREAM 12 CLOSED 5 nocolon\r\n"));
    QCOMPARE(spy.size(), 1);
    const Stream stream = spy.at(0).at(0).value<Stream>();
    QCOMPARE(stream.streamId(), QString("12"));
    QCOMPARE(stream.circuitId(), QString("5"));
    QCOMPARE(stream.status(), Stream::Closed);
    QCOMPARE(stream.port(), quint16(21080));
}

void TstTorEvents::newDescriptors()
{
    TorEvents events;
    QSignalSpy spy(&events, &TorEvents::newDescriptors);
    events.handleEvent(reply("650 NEWDESC $AB539D112307606798E717C5E74EBB72235CC90F~exit2 "
                             "$BD6083FA6C5D3E0826F6E53116BC7DB21F115C78~exit1\r\n"));
    events.handleEvent(reply("650 NEWDESC\r\n"));
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toStringList(), (QStringList{"$AB539D112307606798E717C5E74EBB72235CC90F~exit2",
                                                          "$BD6083FA6C5D3E0826F6E53116BC7DB21F115C78~exit1"}));
    QCOMPARE(spy.at(1).at(0).toStringList(), QStringList(""));
}

void TstTorEvents::addressMap_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QDateTime>("expires");
    QTest::newRow("never") << "650 ADDRMAP web.test 127.0.0.40 NEVER CACHED=\"NO\"" << true << "web.test"
                           << "127.0.0.40" << QDateTime();
    QTest::newRow("quoted date")
        << "650 ADDRMAP web.test 127.0.0.40 \"2026-12-18 17:05:00\" EXPIRES=\"2026-12-18 16:05:00\" CACHED=\"YES\""
        << true << "web.test"
        << "127.0.0.40" << QDateTime(QDate(2026, 12, 18), QTime(17, 5, 0), Qt::LocalTime);
    QTest::newRow("four pieces") << "650 ADDRMAP a b c" << true << "a"
                                 << "b" << QDateTime();
    QTest::newRow("three pieces") << "650 ADDRMAP a b" << false << ""
                                  << "" << QDateTime();
    QTest::newRow("bad date") << "650 ADDRMAP a b \"2026-13-40 99:00:00\"" << true << "a"
                              << "b" << QDateTime();
}

void TstTorEvents::addressMap()
{
    QFETCH(QString, line);
    QFETCH(bool, emitted);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QDateTime, expires);
    TorEvents events;
    QSignalSpy spy(&events, &TorEvents::addressMapped);
    events.handleEvent(reply(line + "\r\n"));
    QCOMPARE(spy.size(), emitted ? 1 : 0);
    if (!emitted)
        return;
    QCOMPARE(spy.at(0).at(0).toString(), from);
    QCOMPARE(spy.at(0).at(1).toString(), to);
    const QDateTime got = spy.at(0).at(2).toDateTime();
    QCOMPARE(got.isNull(), expires.isNull() || !expires.isValid());
    if (expires.isValid())
        QCOMPARE(got, expires);
}

void TstTorEvents::bootstrap_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("recommendation");
    QTest::newRow("done") << "650 STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=100 TAG=done SUMMARY=\"Done\""
                          << int(tc::Notice) << int(BootstrapStatus::Done) << 100 << "Done"
                          << "" << 0 << 0;
    QTest::newRow("loading keys") << "650 STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=40 TAG=loading_keys "
                                     "SUMMARY=\"Loading authority key certs\""
                                  << int(tc::Notice) << int(BootstrapStatus::LoadingKeys) << 40
                                  << "Loading authority key certs"
                                  << "" << 0 << 0;
    QTest::newRow("warning")
        << "650 STATUS_CLIENT WARN BOOTSTRAP PROGRESS=0 TAG=starting SUMMARY=\"Starting\" WARNING=\"Connection "
           "refused\" REASON=CONNECTREFUSED COUNT=1 RECOMMENDATION=warn "
           "HOSTID=\"CA328AB2C5FF42564D8988AD568776B375682AC7\" "
           "HOSTADDR=\"127.0.0.13:21003\""
        << int(tc::Warn) << int(BootstrapStatus::Unrecognized) << 0 << "Starting"
        << "Connection refused" << int(BootstrapStatus::Reason::ConnectRefused)
        << int(BootstrapStatus::Recommendation::Warn);
    QTest::newRow("missing progress") << "650 STATUS_CLIENT NOTICE BOOTSTRAP TAG=conn_or" << int(tc::Notice)
                                      << int(BootstrapStatus::ConnOr) << 0 << ""
                                      << "" << 0 << 0;
    QTest::newRow("malformed list") << "650 STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=50 SUMMARY=\"open"
                                    << int(tc::Notice) << int(BootstrapStatus::Unrecognized) << 0 << ""
                                    << "" << 0 << 0;
    QTest::newRow("lower-case action") << "650 STATUS_CLIENT notice bootstrap PROGRESS=150 TAG=DONE" << int(tc::Notice)
                                       << int(BootstrapStatus::Done) << 100 << ""
                                       << "" << 0 << 0;
}

void TstTorEvents::bootstrap()
{
    QFETCH(QString, line);
    QFETCH(int, severity);
    QFETCH(int, phase);
    QFETCH(int, progress);
    QFETCH(QString, summary);
    QFETCH(QString, warning);
    QFETCH(int, reason);
    QFETCH(int, recommendation);
    TorEvents events;
    QSignalSpy spy(&events, &TorEvents::bootstrapStatusChanged);
    events.handleEvent(reply(line + "\r\n"));
    QCOMPARE(spy.size(), 1);
    const BootstrapStatus status = spy.at(0).at(0).value<BootstrapStatus>();
    QCOMPARE(int(status.severity()), severity);
    QCOMPARE(int(status.phase()), phase);
    QCOMPARE(status.progress(), progress);
    QCOMPARE(status.summary(), summary);
    QCOMPARE(status.warning(), warning);
    QCOMPARE(int(status.reason()), reason);
    QCOMPARE(int(status.recommendation()), recommendation);
}

void TstTorEvents::clientStatus()
{
    TorEvents events;
    QSignalSpy established(&events, &TorEvents::circuitEstablished);
    QSignalSpy port(&events, &TorEvents::dangerousPort);
    QSignalSpy socks(&events, &TorEvents::socksError);
    QSignalSpy bootstrap(&events, &TorEvents::bootstrapStatusChanged);
    const QString text = "650 STATUS_CLIENT NOTICE CIRCUIT_ESTABLISHED\r\n"
                         "650 STATUS_CLIENT NOTICE CONSENSUS_ARRIVED\r\n"
                         "650 STATUS_CLIENT NOTICE ENOUGH_DIR_INFO\r\n"
                         "650 STATUS_CLIENT WARN DANGEROUS_PORT PORT=25 RESULT=reject\r\n"
                         "650 STATUS_CLIENT WARN DANGEROUS_PORT PORT=23 RESULT=WARN\r\n"
                         "650 STATUS_CLIENT WARN DANGEROUS_SOCKS PROTOCOL=SOCKS5 ADDRESS=127.0.0.1:21080\r\n"
                         "650 STATUS_CLIENT WARN SOCKS_UNKNOWN_PROTOCOL DATA=\"GET / HTTP/1.1\"\r\n"
                         "650 STATUS_CLIENT WARN SOCKS_BAD_HOSTNAME HOSTNAME=\"bad..host\"\r\n"
                         "650 STATUS_CLIENT\r\n"
                         "650 STATUS_CLIENT NOTICE\r\n";
    for (const ControlResponse &event : replies(text))
        events.handleEvent(event);
    QCOMPARE(established.size(), 1);
    QCOMPARE(port.size(), 2);
    QCOMPARE(port.at(0).at(0).value<quint16>(), quint16(25));
    QCOMPARE(port.at(0).at(1).toBool(), true);
    QCOMPARE(port.at(1).at(1).toBool(), false);
    QCOMPARE(socks.size(), 3);
    QCOMPARE(socks.at(0).at(0).value<tc::SocksError>(), tc::DangerousSocks);
    QCOMPARE(socks.at(0).at(1).toString(), QString("127.0.0.1:21080"));
    QCOMPARE(socks.at(1).at(0).value<tc::SocksError>(), tc::UnknownSocksProtocol);
    QCOMPARE(socks.at(1).at(1).toString(), QString());
    QCOMPARE(socks.at(2).at(0).value<tc::SocksError>(), tc::BadSocksHostname);
    QCOMPARE(socks.at(2).at(1).toString(), QString("bad..host"));
    QCOMPARE(bootstrap.size(), 0);
}

void TstTorEvents::generalStatus_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("signal"); // what was emitted, as text
    QTest::newRow("version old") << "650 STATUS_GENERAL WARN DANGEROUS_TOR_VERSION CURRENT=0.4.9.11 REASON=OLD "
                                    "RECOMMENDED=\"0.4.8.1,0.4.9.12\""
                                 << "version 0 0.4.9.11 0.4.8.1|0.4.9.12";
    QTest::newRow("version obsolete lower") << "650 STATUS_GENERAL WARN DANGEROUS_TOR_VERSION CURRENT=0.4.9.11 "
                                               "REASON=obsolete RECOMMENDED=\"\""
                                            << "version 0 0.4.9.11 ";
    QTest::newRow("version unrecommended")
        << "650 STATUS_GENERAL WARN DANGEROUS_TOR_VERSION CURRENT=x REASON=UNRECOMMENDED RECOMMENDED=a,,b"
        << "version 1 x a|b";
    QTest::newRow("version new") << "650 STATUS_GENERAL NOTICE dangerous_tor_version CURRENT=x REASON=new"
                                 << "version 2 x ";
    QTest::newRow("version other reason") << "650 STATUS_GENERAL WARN DANGEROUS_TOR_VERSION CURRENT=x REASON=ODD"
                                          << "";
    QTest::newRow("skew") << "650 STATUS_GENERAL WARN CLOCK_SKEW SKEW=120 SOURCE=OR:127.0.0.11:21001"
                          << "skew 120 OR:127.0.0.11:21001";
    QTest::newRow("min skew") << "650 STATUS_GENERAL WARN CLOCK_SKEW MIN_SKEW=-30 SOURCE=CONSENSUS"
                              << "skew -30 CONSENSUS";
    QTest::newRow("skew wins over min skew") << "650 STATUS_GENERAL WARN CLOCK_SKEW MIN_SKEW=-30 SKEW=5"
                                             << "skew 5 ";
    QTest::newRow("skew not a number") << "650 STATUS_GENERAL WARN CLOCK_SKEW SKEW=abc SOURCE=CONSENSUS"
                                       << "";
    QTest::newRow("skew missing") << "650 STATUS_GENERAL WARN CLOCK_SKEW SOURCE=CONSENSUS"
                                  << "";
    QTest::newRow("bug") << "650 STATUS_GENERAL ERR BUG REASON=\"assertion failed\""
                         << "bug assertion failed";
    QTest::newRow("other action") << "650 STATUS_GENERAL NOTICE TOO_MANY_CONNECTIONS CURRENT=2000"
                                  << "";
}

void TstTorEvents::generalStatus()
{
    QFETCH(QString, line);
    QFETCH(QString, signal);
    TorEvents events;
    QStringList got;
    connect(&events, &TorEvents::dangerousTorVersion,
            [&](tc::TorVersionStatus reason, const QString &version, const QStringList &recommended) {
                got << QString("version %1 %2 %3").arg(int(reason)).arg(version, recommended.join('|'));
            });
    connect(&events, &TorEvents::clockSkewed,
            [&](int skew, const QString &source) { got << QString("skew %1 %2").arg(skew).arg(source); });
    connect(&events, &TorEvents::bug, [&](const QString &reason) { got << "bug " + reason; });
    events.handleEvent(reply(line + "\r\n"));
    QCOMPARE(got, signal.isEmpty() ? QStringList() : QStringList(signal));
}

void TstTorEvents::serverReachability_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("signal");
    QTest::newRow("checking or") << "650 STATUS_SERVER NOTICE CHECKING_REACHABILITY ORADDRESS=127.0.0.21:21004"
                                 << "checkOr 127.0.0.21 21004";
    QTest::newRow("checking dir") << "650 STATUS_SERVER NOTICE CHECKING_REACHABILITY DIRADDRESS=127.0.0.21:21104"
                                  << "checkDir 127.0.0.21 21104";
    QTest::newRow("or wins") << "650 STATUS_SERVER NOTICE CHECKING_REACHABILITY DIRADDRESS=127.0.0.2:2 "
                                "ORADDRESS=127.0.0.1:1"
                             << "checkOr 127.0.0.1 1";
    QTest::newRow("succeeded or") << "650 STATUS_SERVER NOTICE REACHABILITY_SUCCEEDED ORADDRESS=127.0.0.21:21004"
                                  << "finishedOr 127.0.0.21 21004 1";
    QTest::newRow("failed dir") << "650 STATUS_SERVER WARN REACHABILITY_FAILED DIRADDRESS=127.0.0.21:21104"
                                << "finishedDir 127.0.0.21 21104 0";
    QTest::newRow("no port") << "650 STATUS_SERVER NOTICE CHECKING_REACHABILITY ORADDRESS=127.0.0.21"
                             << "";
    QTest::newRow("colon first") << "650 STATUS_SERVER NOTICE CHECKING_REACHABILITY ORADDRESS=:21004"
                                 << "";
    QTest::newRow("colon last") << "650 STATUS_SERVER NOTICE CHECKING_REACHABILITY ORADDRESS=127.0.0.1:"
                                << "";
    QTest::newRow("not an address") << "650 STATUS_SERVER NOTICE CHECKING_REACHABILITY ORADDRESS=host:1"
                                    << "";
    QTest::newRow("bad port") << "650 STATUS_SERVER NOTICE CHECKING_REACHABILITY ORADDRESS=127.0.0.1:x"
                              << "";
    QTest::newRow("neither key") << "650 STATUS_SERVER NOTICE CHECKING_REACHABILITY"
                                 << "";
    QTest::newRow("or key not an address, dir ignored")
        << "650 STATUS_SERVER NOTICE CHECKING_REACHABILITY ORADDRESS=x DIRADDRESS=127.0.0.1:1"
        << "";
}

void TstTorEvents::serverReachability()
{
    QFETCH(QString, line);
    QFETCH(QString, signal);
    TorEvents events;
    QStringList got;
    connect(&events, &TorEvents::checkingOrPortReachability, [&](const QHostAddress &ip, quint16 port) {
        got << QString("checkOr %1 %2").arg(ip.toString()).arg(port);
    });
    connect(&events, &TorEvents::checkingDirPortReachability, [&](const QHostAddress &ip, quint16 port) {
        got << QString("checkDir %1 %2").arg(ip.toString()).arg(port);
    });
    connect(&events, &TorEvents::orPortReachabilityFinished, [&](const QHostAddress &ip, quint16 port, bool ok) {
        got << QString("finishedOr %1 %2 %3").arg(ip.toString()).arg(port).arg(int(ok));
    });
    connect(&events, &TorEvents::dirPortReachabilityFinished, [&](const QHostAddress &ip, quint16 port, bool ok) {
        got << QString("finishedDir %1 %2 %3").arg(ip.toString()).arg(port).arg(int(ok));
    });
    events.handleEvent(reply(line + "\r\n"));
    QCOMPARE(got, signal.isEmpty() ? QStringList() : QStringList(signal));
}

void TstTorEvents::serverStatusOthers()
{
    TorEvents events;
    QStringList got;
    connect(&events, &TorEvents::externalAddressChanged, [&](const QHostAddress &ip, const QString &host) {
        got << QString("external %1 %2 %3").arg(ip.toString(), host).arg(ip.isNull());
    });
    connect(&events, QOverload<>::of(&TorEvents::serverDescriptorAccepted), [&]() { got << "good"; });
    connect(
        &events, QOverload<QHostAddress, quint16>::of(&TorEvents::serverDescriptorAccepted),
        [&](const QHostAddress &ip, quint16 port) { got << QString("accepted %1 %2").arg(ip.toString()).arg(port); });
    connect(&events, &TorEvents::serverDescriptorRejected, [&](const QHostAddress &ip, quint16 port, const QString &r) {
        got << QString("rejected %1 %2 %3").arg(ip.toString()).arg(port).arg(r);
    });
    connect(&events, &TorEvents::dnsHijacked, [&]() { got << "hijacked"; });
    connect(&events, &TorEvents::dnsUseless, [&]() { got << "useless"; });
    const QString text = "650 STATUS_SERVER NOTICE EXTERNAL_ADDRESS ADDRESS=127.0.0.21 HOSTNAME=relay1.test "
                         "METHOD=CONFIGURED\r\n"
                         "650 STATUS_SERVER NOTICE EXTERNAL_ADDRESS ADDRESS=nowhere\r\n"
                         "650 STATUS_SERVER NOTICE GOOD_SERVER_DESCRIPTOR\r\n"
                         "650 STATUS_SERVER NOTICE ACCEPTED_SERVER_DESCRIPTOR DIRAUTH=127.0.0.11:21101\r\n"
                         "650 STATUS_SERVER NOTICE ACCEPTED_SERVER_DESCRIPTOR DIRAUTH=127.0.0.11\r\n"
                         "650 STATUS_SERVER WARN BAD_SERVER_DESCRIPTOR DIRAUTH=127.0.0.12:21102 "
                         "REASON=\"descriptor too old\"\r\n"
                         "650 STATUS_SERVER WARN dns_hijacked\r\n"
                         "650 STATUS_SERVER WARN DNS_USELESS\r\n";
    for (const ControlResponse &event : replies(text))
        events.handleEvent(event);
    QCOMPARE(got, (QStringList{"external 127.0.0.21 relay1.test 0", "external   1", "good", "accepted 127.0.0.11 21101",
                               "rejected 127.0.0.12 21102 descriptor too old", "hijacked", "useless"}));
}

void TstTorEvents::addressAndPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("ok") << "127.0.0.1:9050"
                        << "127.0.0.1" << 9050;
    QTest::newRow("port cut") << "127.0.0.1:65537"
                              << "127.0.0.1" << 1;
    QTest::newRow("no colon") << "127.0.0.1"
                              << "" << 0;
    QTest::newRow("colon first") << ":1"
                                 << "" << 0;
    QTest::newRow("colon last") << "127.0.0.1:"
                                << "" << 0;
    QTest::newRow("name") << "localhost:1"
                          << "" << 0;
    QTest::newRow("port text") << "127.0.0.1:a"
                               << "" << 0;
    QTest::newRow("empty") << ""
                           << "" << 0;
}

void TstTorEvents::addressAndPort()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(int, port);
    const auto result = TorEvents::addressAndPort(text);
    QCOMPARE(result.first.isNull(), address.isEmpty());
    if (!address.isEmpty())
        QCOMPARE(result.first, QHostAddress(address));
    QCOMPARE(int(result.second), port);
}

// Signals emitted on another thread reach a receiver here through queued connections.
void TstTorEvents::queuedDelivery()
{
    TorEvents events;
    QObject receiver;
    QList<tc::Severity> levels;
    QList<BootstrapStatus> statuses;
    QList<Circuit> circuits;
    QList<QDateTime> times;
    connect(
        &events, &TorEvents::logMessage, &receiver, [&](tc::Severity level, const QString &) { levels << level; },
        Qt::QueuedConnection);
    connect(
        &events, &TorEvents::bootstrapStatusChanged, &receiver,
        [&](const BootstrapStatus &status) { statuses << status; }, Qt::QueuedConnection);
    connect(
        &events, &TorEvents::circuitStatusChanged, &receiver, [&](const Circuit &c) { circuits << c; },
        Qt::QueuedConnection);
    connect(
        &events, &TorEvents::addressMapped, &receiver,
        [&](const QString &, const QString &, const QDateTime &t) { times << t; }, Qt::QueuedConnection);

    QThread *worker = QThread::create([&events]() {
        events.handleEvent(reply("650 WARN careful\r\n"));
        events.handleEvent(reply("650 STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=100 TAG=done SUMMARY=\"Done\"\r\n"));
        events.handleEvent(reply("650 CIRC 7 BUILT $CA328AB2C5FF42564D8988AD568776B375682AC7~auth3\r\n"));
        events.handleEvent(reply("650 ADDRMAP a b \"2026-12-18 17:05:00\"\r\n"));
    });
    worker->start();
    QVERIFY(worker->wait(10000));
    delete worker;
    QTRY_COMPARE(times.size(), 1);
    QCOMPARE(levels, QList<tc::Severity>{tc::Warn});
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(statuses.first().phase(), BootstrapStatus::Done);
    QCOMPARE(circuits.size(), 1);
    QCOMPARE(circuits.first().hopNames(), QStringList("auth3"));
    QVERIFY(times.first().isValid());
}

QTEST_GUILESS_MAIN(TstTorEvents)
#include "tst_torevents.moc"
