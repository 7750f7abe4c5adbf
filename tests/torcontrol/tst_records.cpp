// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/bootstrapstatus.h"
#include "torcontrol/circuit.h"
#include "torcontrol/debugmessage.h"
#include "torcontrol/severity.h"
#include "torcontrol/stream.h"

#include <QtTest>

namespace {

// Shared between the hook and the tests. It has to live outside the test class because the hook is
// a plain function with no object to store into. init() empties it, so a row sees only its own
// messages.
QStringList warnings;

// Keeps level 1 messages and drops the others, so output at other levels cannot upset a test that
// expects an exact list.
void recordWarnings(int level, const QByteArray &text)
{
    if (level == 1)
        warnings << QString::fromLocal8Bit(text);
}

// Relay fingerprints of 40 hex digits. They are char arrays rather than QStrings, so at least one
// operand of each + that joins them to a literal must already be a QString.
const char fp1[] = "CA328AB2C5FF42564D8988AD568776B375682AC7";
const char fp2[] = "BD6083FA6C5D3E0826F6E53116BC7DB21F115C78";
const char fp3[] = "C6240413049059CF3D4AA06250D24BC60825A3E1";

} // namespace

class TstRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void circuit_data();
    void circuit();
    void circuitStatusWords_data();
    void circuitStatusWords();
    void stream_data();
    void stream();
    void streamSocksUser_data();
    void streamSocksUser();
    void streamStatusWords_data();
    void streamStatusWords();
    void identifiers_data();
    void identifiers();
    void severity_data();
    void severity();
    void bootstrapPhase_data();
    void bootstrapPhase();
    void bootstrapReason_data();
    void bootstrapReason();
    void bootstrapRecommendation();
    void bootstrapProgressClamped_data();
    void bootstrapProgressClamped();
    void bootstrapDefault();
};

void TstRecords::init()
{
    warnings.clear();
    tc::setDebugOutputHook(recordWarnings);
}

void TstRecords::cleanup()
{
    tc::setDebugOutputHook(nullptr);
}

void TstRecords::circuit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("hopIds");
    QTest::addColumn<QStringList>("hopNames");
    QTest::addColumn<bool>("warned");

    const QString path = QString("$%1~auth3,$%2~exit1,$%3=exit3").arg(fp1, fp2, fp3);
    const QStringList ids{fp1, fp2, fp3};
    const QStringList names{"auth3", "exit1", "exit3"};
    QTest::newRow("built, three hops, trailing fields")
        << "5 BUILT " + path +
               " BUILD_FLAGS=NEED_CAPACITY,NEED_UPTIME PURPOSE=CONFLUX_LINKED "
               "TIME_CREATED=2026-12-18T16:01:51.479058 CONFLUX_ID=CE300470CBA2FC4A9093121EB1953F1D CONFLUX_RTT=11982"
        << true << int(Circuit::Built) << "5" << ids << names << false;
    QTest::newRow("closed with reason")
        << "5 CLOSED " + path + " BUILD_FLAGS=NEED_CAPACITY PURPOSE=GENERAL REASON=FINISHED REMOTE_REASON=DESTROYED"
        << true << int(Circuit::Closed) << "5" << ids << names << false;
    QTest::newRow("launched, no path")
        << "1 LAUNCHED BUILD_FLAGS=ONEHOP_TUNNEL,IS_INTERNAL,NEED_CAPACITY PURPOSE=GENERAL "
           "TIME_CREATED=2026-12-18T16:01:50.474896"
        << true << int(Circuit::Launched) << "1" << QStringList() << QStringList() << false;
    QTest::newRow("lower-case status") << "1 launched BUILD_FLAGS=NEED_CAPACITY" << true << int(Circuit::Launched)
                                       << "1" << QStringList() << QStringList() << false;
    QTest::newRow("id and status only") << "77 FAILED" << true << int(Circuit::Failed) << "77" << QStringList()
                                        << QStringList() << false;
    QTest::newRow("extra blanks") << "  9   EXTENDED   $" + QString(fp1) + "~auth3  " << true << int(Circuit::Extended)
                                  << "9" << QStringList{fp1} << QStringList{"auth3"} << false;
    QTest::newRow("unknown status word") << "4 GUARD_WAIT $" + QString(fp1) + "~auth3" << true
                                         << int(Circuit::Unrecognized) << "4" << QStringList{fp1}
                                         << QStringList{"auth3"} << false;
    QTest::newRow("fingerprint alone, early bootstrap")
        << "1 EXTENDED $" + QString(fp1) + " BUILD_FLAGS=ONEHOP_TUNNEL" << false << int(Circuit::Extended) << "1"
        << QStringList() << QStringList() << true;
    QTest::newRow("second hop bad keeps the first")
        << "3 BUILT $" + QString(fp1) + "~auth3,$" + fp2 << false << int(Circuit::Built) << "3" << QStringList{fp1}
        << QStringList{"auth3"} << true;
    QTest::newRow("hop with two separators") << "3 BUILT $" + QString(fp1) + "~a=b" << false << int(Circuit::Built)
                                             << "3" << QStringList() << QStringList() << true;
    QTest::newRow("empty hop between commas")
        << "3 BUILT $" + QString(fp1) + "~a,,$" + fp2 + "~b" << false << int(Circuit::Built) << "3" << QStringList{fp1}
        << QStringList{"a"} << true;
    QTest::newRow("separator first") << "3 BUILT $" + QString(fp1) + "~a,=b" << true << int(Circuit::Built) << "3"
                                     << QStringList{fp1, ""} << QStringList{"a", "b"} << false;
    QTest::newRow("id of 17 characters") << "12345678901234567 BUILT" << false << int(Circuit::Unrecognized) << ""
                                         << QStringList() << QStringList() << true;
    QTest::newRow("id of 16 characters") << "1234567890abcdef BUILT" << true << int(Circuit::Built)
                                         << "1234567890abcdef" << QStringList() << QStringList() << false;
    QTest::newRow("id with a dash") << "1-2 BUILT" << false << int(Circuit::Unrecognized) << "" << QStringList()
                                    << QStringList() << true;
    QTest::newRow("one word") << "5" << false << int(Circuit::Unrecognized) << "" << QStringList() << QStringList()
                              << false;
    QTest::newRow("empty") << "" << false << int(Circuit::Unrecognized) << "" << QStringList() << QStringList()
                           << false;
}

void TstRecords::circuit()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, status);
    QFETCH(QString, id);
    QFETCH(QStringList, hopIds);
    QFETCH(QStringList, hopNames);
    QFETCH(bool, warned);

    const Circuit circuit(text);
    QCOMPARE(circuit.isValid(), valid);
    QCOMPARE(int(circuit.status()), status);
    QCOMPARE(circuit.id(), id);
    QCOMPARE(circuit.hopIds(), hopIds);
    QCOMPARE(circuit.hopNames(), hopNames);
    if (warned)
        QCOMPARE(warnings, QStringList("torcontrol: Improperly formatted circuit: '" + text + "'"));
    else
        QVERIFY(warnings.isEmpty());

    const Circuit copy = circuit;
    QCOMPARE(copy.hopIds(), circuit.hopIds());
    QVERIFY(!Circuit().isValid());
    QCOMPARE(Circuit().status(), Circuit::Unrecognized);
}

void TstRecords::circuitStatusWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("status");
    QTest::newRow("LAUNCHED") << "LAUNCHED" << 1;
    QTest::newRow("Built") << "Built" << 2;
    QTest::newRow("extended") << "extended" << 3;
    QTest::newRow("FAILED") << "FAILED" << 4;
    QTest::newRow("CLOSED") << "CLOSED" << 5;
    QTest::newRow("GUARD_WAIT") << "GUARD_WAIT" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("prefix") << "BUIL" << 0;
}

void TstRecords::circuitStatusWords()
{
    QFETCH(QString, word);
    QFETCH(int, status);
    QCOMPARE(int(Circuit::statusFromString(word)), status);
}

void TstRecords::stream_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("streamId");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("circuitId");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");

    QTest::newRow("succeeded") << "12 SUCCEEDED 5 192.0.2.10:80" << true << "12" << int(Stream::Succeeded) << "5"
                               << "192.0.2.10" << 80;
    QTest::newRow("new, circuit 0, trailing fields")
        << "12 NEW 0 127.0.0.1:21080 SOURCE_ADDR=127.0.0.1:50002 PURPOSE=USER CLIENT_PROTOCOL=SOCKS5 NYM_EPOCH=0 "
           "SESSION_GROUP=-4 ISO_FIELDS=SOCKS_USERNAME,SOCKS_PASSWORD,CLIENTADDR,SESSION_GROUP,NYM_EPOCH"
        << true << "12" << int(Stream::New) << "0"
        << "127.0.0.1" << 21080;
    QTest::newRow("closed with reasons") << "12 CLOSED 5 127.0.0.1:21080 REASON=END REMOTE_REASON=DONE" << true << "12"
                                         << int(Stream::Closed) << "5"
                                         << "127.0.0.1" << 21080;
    QTest::newRow("directory stream")
        << "5 SENTCONNECT 1 127.0.0.13.$CA328AB2C5FF42564D8988AD568776B375682AC7.exit:21003 CLIENT_PROTOCOL=UNKNOWN"
        << true << "5" << int(Stream::SentConnect) << "1"
        << "127.0.0.13.$CA328AB2C5FF42564D8988AD568776B375682AC7.exit" << 21003;
    QTest::newRow("port cut to 16 bits") << "1 REMAP 2 host:99999" << true << "1" << int(Stream::Remap) << "2"
                                         << "host" << 34463;
    QTest::newRow("port not a number") << "1 NEW 0 host:http" << true << "1" << int(Stream::New) << "0"
                                       << "host" << 0;
    QTest::newRow("nothing after the colon") << "1 NEW 0 host:" << true << "1" << int(Stream::New) << "0"
                                             << "host" << 0;
    QTest::newRow("two colons cut at the first") << "1 NEW 0 a:1:2" << true << "1" << int(Stream::New) << "0"
                                                 << "a" << 0;
    QTest::newRow("bracketed IPv6 target")
        << "7 SUCCEEDED 3 [2001:db8::1]:443" << true << "7" << int(Stream::Succeeded) << "3"
        << "2001:db8::1" << 443;
    QTest::newRow("empty brackets") << "7 NEW 0 []:443" << false << "7" << int(Stream::New) << "0"
                                    << "" << 443;
    QTest::newRow("no colon") << "1 NEW 0 host" << false << "1" << int(Stream::New) << "0"
                              << "" << 0;
    QTest::newRow("colon first") << "1 NEW 0 :80" << false << "1" << int(Stream::New) << "0"
                                 << "" << 80;
    QTest::newRow("unknown status") << "1 XYZ 0 host:80" << false << "1" << int(Stream::Unrecognized) << "0"
                                    << "host" << 80;
    QTest::newRow("bad circuit id") << "1 NEW 0.1 host:80" << false << "1" << int(Stream::New) << "0.1"
                                    << "host" << 80;
    QTest::newRow("three words") << "1 NEW 0" << false << "" << int(Stream::Unrecognized) << ""
                                 << "" << 0;
}

// SOCKS_USERNAME as tor 0.4.9.11 sent it for curl --proxy-user "curl:1000:x".
void TstRecords::streamSocksUser_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("user");
    QTest::newRow("new")
        << "17 NEW 0 127.0.0.80:21080 SOURCE_ADDR=127.0.0.1:59844 PURPOSE=USER SOCKS_USERNAME=\"curl\" "
           "SOCKS_PASSWORD=\"1000:x\" CLIENT_PROTOCOL=SOCKS5 NYM_EPOCH=0 SESSION_GROUP=-4 "
           "ISO_FIELDS=SOCKS_USERNAME,SOCKS_PASSWORD,CLIENTADDR,SESSION_GROUP,NYM_EPOCH"
        << "curl";
    QTest::newRow("succeeded") << "17 SUCCEEDED 12 127.0.0.80:21080 SOCKS_USERNAME=\"curl\" SOCKS_PASSWORD=\"1000:x\" "
                                  "CLIENT_PROTOCOL=SOCKS5 NYM_EPOCH=0 SESSION_GROUP=-4"
                               << "curl";
    QTest::newRow("blanks and escaped quotes") << "3 SENTCONNECT 5 h:80 SOCKS_USERNAME=\"my \\\"app\\\":1000\""
                                               << "my \"app\":1000";
    QTest::newRow("none sent") << "3 SENTCONNECT 5 h:80 CLIENT_PROTOCOL=SOCKS5"
                               << "";
    QTest::newRow("password alone") << "3 SENTCONNECT 5 h:80 SOCKS_PASSWORD=\"x\""
                                    << "";
    QTest::newRow("unterminated") << "3 SENTCONNECT 5 h:80 SOCKS_USERNAME=\"curl"
                                  << "";
}

void TstRecords::streamSocksUser()
{
    QFETCH(QString, text);
    const Stream stream = Stream::fromString(text);
    QVERIFY(stream.isValid());
    QTEST(stream.socksUsername(), "user");
}

void TstRecords::stream()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, streamId);
    QFETCH(int, status);
    QFETCH(QString, circuitId);
    QFETCH(QString, address);
    QFETCH(int, port);

    const Stream stream = Stream::fromString(text);
    QCOMPARE(stream.isValid(), valid);
    QCOMPARE(stream.streamId(), streamId);
    QCOMPARE(int(stream.status()), status);
    QCOMPARE(stream.circuitId(), circuitId);
    QCOMPARE(stream.address(), address);
    QCOMPARE(int(stream.port()), port);
}

void TstRecords::streamStatusWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("status");
    const char *words[] = {"NEW",    "NEWRESOLVE", "SENTCONNECT", "SENTRESOLVE", "SUCCEEDED",
                           "FAILED", "CLOSED",     "DETACHED",    "REMAP"};
    for (int i = 0; i < 9; ++i) {
        QTest::newRow(words[i]) << QString(words[i]) << i + 1;
        QTest::addRow("%s lower", words[i]) << QString(words[i]).toLower() << i + 1;
    }
    QTest::newRow("CONTROLLER_WAIT") << "CONTROLLER_WAIT" << 0;
}

void TstRecords::streamStatusWords()
{
    QFETCH(QString, word);
    QFETCH(int, status);
    QCOMPARE(int(Stream::statusFromString(word)), status);
}

void TstRecords::identifiers_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("digit") << "0" << true;
    QTest::newRow("letters and digits") << "aZ09" << true;
    QTest::newRow("16") << "abcdefghijklmnop" << true;
    QTest::newRow("17") << "abcdefghijklmnopq" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("underscore") << "a_b" << false;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("\xc3\xa9") << false;
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\xd9\xa3") << false;
}

void TstRecords::identifiers()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(Circuit::isValidId(id), valid);
}

void TstRecords::severity_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("severity");
    QTest::newRow("ERR") << "ERR" << 1;
    QTest::newRow("warn") << "warn" << 2;
    QTest::newRow("Notice") << "Notice" << 4;
    QTest::newRow("INFO") << "INFO" << 8;
    QTest::newRow("debug") << "debug" << 16;
    QTest::newRow("ERROR") << "ERROR" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TstRecords::severity()
{
    QFETCH(QString, word);
    QFETCH(int, severity);
    QCOMPARE(int(tc::severityFromString(word)), severity);
}

void TstRecords::bootstrapPhase_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("phase");
    const char *tags[] = {"CONN_DIR",       "HANDSHAKE_DIR", "ONEHOP_CREATE",          "REQUESTING_STATUS",
                          "LOADING_STATUS", "LOADING_KEYS",  "REQUESTING_DESCRIPTORS", "LOADING_DESCRIPTORS",
                          "CONN_OR",        "HANDSHAKE_OR",  "CIRCUIT_CREATE",         "DONE"};
    for (int i = 0; i < 12; ++i)
        QTest::newRow(tags[i]) << QString(tags[i]) << i + 1;
    // What tor 0.4.9 sends: lower case, and words the table does not know.
    QTest::newRow("done") << "done" << int(BootstrapStatus::Done);
    QTest::newRow("onehop_create") << "onehop_create" << int(BootstrapStatus::OneHopCreate);
    QTest::newRow("loading_keys") << "loading_keys" << int(BootstrapStatus::LoadingKeys);
    QTest::newRow("circuit_create") << "circuit_create" << int(BootstrapStatus::CircuitCreate);
    const char *unknown[] = {"starting",       "conn",           "conn_done",         "handshake",
                             "handshake_done", "enough_dirinfo", "ap_handshake_done", ""};
    for (const char *tag : unknown)
        QTest::addRow("unknown %s", tag) << QString(tag) << int(BootstrapStatus::Unrecognized);
    // The steps to a bridge's transport program or through a proxy.
    QTest::newRow("conn_pt") << "conn_pt" << int(BootstrapStatus::ConnPt);
    QTest::newRow("conn_done_pt") << "conn_done_pt" << int(BootstrapStatus::ConnDonePt);
    QTest::newRow("conn_proxy") << "conn_proxy" << int(BootstrapStatus::ConnProxy);
    QTest::newRow("conn_done_proxy") << "conn_done_proxy" << int(BootstrapStatus::ConnDoneProxy);
    QTest::newRow("ap_conn_pt") << "ap_conn_pt" << int(BootstrapStatus::ApConnPt);
    QTest::newRow("ap_conn_done_pt") << "ap_conn_done_pt" << int(BootstrapStatus::ApConnDonePt);
    QTest::newRow("ap_conn_proxy") << "ap_conn_proxy" << int(BootstrapStatus::ApConnProxy);
    QTest::newRow("ap_conn_done_proxy") << "ap_conn_done_proxy" << int(BootstrapStatus::ApConnDoneProxy);
}

void TstRecords::bootstrapPhase()
{
    QFETCH(QString, tag);
    QFETCH(int, phase);
    QCOMPARE(int(BootstrapStatus::phaseFromString(tag)), phase);
}

void TstRecords::bootstrapReason_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("reason");
    QTest::newRow("MISC") << "MISC" << 1;
    QTest::newRow("identity") << "identity" << 2;
    QTest::newRow("DONE") << "DONE" << 3;
    QTest::newRow("CONNECTREFUSED") << "CONNECTREFUSED" << 4;
    QTest::newRow("connectrefused is case-sensitive") << "connectrefused" << 0;
    QTest::newRow("ConnectRefused is case-sensitive") << "ConnectRefused" << 0;
    QTest::newRow("CONNECTRESET") << "CONNECTRESET" << 4;
    QTest::newRow("connectreset") << "connectreset" << 4;
    QTest::newRow("TIMEOUT") << "TIMEOUT" << 6;
    QTest::newRow("ioerror") << "ioerror" << 7;
    QTest::newRow("NOROUTE") << "NOROUTE" << 8;
    QTest::newRow("ResourceLimit") << "ResourceLimit" << 9;
    QTest::newRow("PT_MISSING") << "PT_MISSING" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TstRecords::bootstrapReason()
{
    QFETCH(QString, word);
    QFETCH(int, reason);
    QCOMPARE(int(BootstrapStatus::reasonFromString(word)), reason);
}

void TstRecords::bootstrapRecommendation()
{
    QCOMPARE(BootstrapStatus::recommendationFromString("ignore"), BootstrapStatus::Recommendation::Ignore);
    QCOMPARE(BootstrapStatus::recommendationFromString("IGNORE"), BootstrapStatus::Recommendation::Ignore);
    QCOMPARE(BootstrapStatus::recommendationFromString("warn"), BootstrapStatus::Recommendation::Warn);
    QCOMPARE(BootstrapStatus::recommendationFromString("Warn"), BootstrapStatus::Recommendation::Warn);
    QCOMPARE(BootstrapStatus::recommendationFromString(""), BootstrapStatus::Recommendation::Unrecognized);
    QCOMPARE(BootstrapStatus::recommendationFromString("close"), BootstrapStatus::Recommendation::Unrecognized);
}

void TstRecords::bootstrapProgressClamped_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("stored");
    QTest::newRow("150") << 150 << 100;
    QTest::newRow("100") << 100 << 100;
    QTest::newRow("55") << 55 << 55;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("-5") << -5 << 0;
}

void TstRecords::bootstrapProgressClamped()
{
    QFETCH(int, given);
    QFETCH(int, stored);
    const BootstrapStatus status(tc::Warn, BootstrapStatus::ConnOr, given, "Connecting", "Connection refused",
                                 BootstrapStatus::Reason::ConnectRefused, BootstrapStatus::Recommendation::Warn);
    QCOMPARE(status.progress(), stored);
    QCOMPARE(status.severity(), tc::Warn);
    QCOMPARE(status.phase(), BootstrapStatus::ConnOr);
    QCOMPARE(status.summary(), QString("Connecting"));
    QCOMPARE(status.warning(), QString("Connection refused"));
    QCOMPARE(status.reason(), BootstrapStatus::Reason::ConnectRefused);
    QCOMPARE(status.recommendation(), BootstrapStatus::Recommendation::Warn);
}

void TstRecords::bootstrapDefault()
{
    const BootstrapStatus status;
    QCOMPARE(status.severity(), tc::Unrecognized);
    QCOMPARE(status.phase(), BootstrapStatus::Unrecognized);
    QCOMPARE(status.progress(), -1);
    QVERIFY(status.summary().isEmpty());
    QVERIFY(status.warning().isEmpty());
    QCOMPARE(status.reason(), BootstrapStatus::Reason::Unrecognized);
    QCOMPARE(status.recommendation(), BootstrapStatus::Recommendation::Unrecognized);
}

QTEST_APPLESS_MAIN(TstRecords)
#include "tst_records.moc"
