// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture.h"

#include "torcontrol/relaydescriptor.h"
#include "torcontrol/relayrecord.h"
#include "torcontrol/relaystatus.h"
#include "torcontrol/replyreader.h"

#include <QtTest>

namespace {

// An entry runs from one "r " line up to the next.
QList<QStringList> entries(const QStringList &lines)
{
    QList<QStringList> list;
    for (const QString &line : lines) {
        // The blank matters: it keeps other keywords starting with 'r' from opening an entry. The
        // isEmpty() test makes sure last() has a list to append to even when the input does not
        // start with an "r " line.
        if (line.startsWith("r ") || list.isEmpty())
            list << QStringList();
        list.last() << line;
    }
    return list;
}

// Cuts a multi-relay answer at each "onion-key" line. The comparison is with the whole line, so
// "ntor-onion-key ..." stays inside the current record instead of starting another.
QList<QStringList> microdescriptors(const QStringList &lines)
{
    QList<QStringList> list;
    for (const QString &line : lines) {
        if (line == "onion-key" || list.isEmpty())
            list << QStringList();
        list.last() << line;
    }
    return list;
}

// Nine pieces: keyword, name, identity, digest, date, time, address, OR port and directory port.
// Identity and digest are base 64 without padding, where 27 characters carry 20 bytes, shown
// elsewhere as 40 hex digits.
const QString exit1R = "r exit1 vWCD+mxdPggm9uUxFrx9sh8RXHg CV+AJ1OpzNWSccflCiUAXbZ76OI 2038-01-01 00:00:00 "
                       "127.0.0.31 21006 0";

} // namespace

class TstRelayRecords : public QObject
{
    Q_OBJECT

private slots:
    void networkStatusCapture();
    void networkStatusEntry_data();
    void networkStatusEntry();
    void briefEntry_data();
    void briefEntry();
    void flags_data();
    void flags();
    void weight_data();
    void weight();
    void defaults();
    void descriptorCapture();
    void descriptorLines_data();
    void descriptorLines();
    void effectiveBandwidth();
    void microdescriptorCapture();
    void microdescriptorAll();
    void microdescriptorFields();
    void completeFromStatus();
    void refusedAnswerGivesEmptyRecord();
    void leanRecordFromStatus();
    void leanRecordFromDescriptor_data();
    void leanRecordFromDescriptor();
};

void TstRelayRecords::networkStatusCapture()
{
    const QList<QStringList> list = entries(captureData("getinfo-ns-all.txt"));
    QCOMPARE(list.size(), 8);
    QList<RelayStatus> relays;
    for (const QStringList &entry : list)
        relays << RelayStatus(entry);
    for (const RelayStatus &relay : relays)
        QVERIFY(relay.isValid());

    const RelayStatus exit1 = relays.at(4);
    QCOMPARE(exit1.name(), QString("exit1"));
    // The same relay as GETINFO desc/id/BD6083FA... and the circuits name it.
    QCOMPARE(exit1.id(), QString("BD6083FA6C5D3E0826F6E53116BC7DB21F115C78"));
    QCOMPARE(exit1.descriptorDigest(), QString("095F802753A9CCD59271C7E50A25005DB67BE8E2"));
    QCOMPARE(exit1.published(), QDateTime(QDate(2038, 1, 1), QTime(0, 0), Qt::LocalTime));
    QCOMPARE(exit1.address(), QHostAddress("127.0.0.31"));
    QCOMPARE(exit1.orPort(), quint16(21006));
    QCOMPARE(exit1.dirPort(), quint16(0));
    QCOMPARE(exit1.flags(), quint32(RelayStatus::Exit | RelayStatus::Fast | RelayStatus::Guard | RelayStatus::Running |
                                    RelayStatus::Stable | RelayStatus::Valid));
    QCOMPARE(exit1.bandwidth(), quint64(3000));

    const RelayStatus auth1 = relays.at(7);
    QCOMPARE(auth1.name(), QString("auth1"));
    QCOMPARE(auth1.id(), QString("FDDBD50CFC2FB1D18DC25D86C1D3F03E0C751936"));
    QCOMPARE(auth1.dirPort(), quint16(21101));
    QVERIFY(auth1.flags() & RelayStatus::Authority);
    QVERIFY(auth1.flags() & RelayStatus::V2Dir);
    QCOMPARE(auth1.bandwidth(), quint64(10));

    // The microdescriptor client's answer has the same shape.
    for (const QStringList &entry : entries(captureData("getinfo-ns-all-mdclient.txt")))
        QVERIFY(RelayStatus(entry).isValid());
    QVERIFY(RelayStatus(captureData("getinfo-ns-id-exit1.txt")).isValid());
}

void TstRelayRecords::networkStatusEntry_data()
{
    QTest::addColumn<QString>("rLine");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("orPort");
    QTest::newRow("ok") << exit1R << true << 21006;
    QTest::newRow("eight pieces") << "r exit1 vWCD+mxdPggm9uUxFrx9sh8RXHg CV+AJ1OpzNWSccflCiUAXbZ76OI 2038-01-01 "
                                     "00:00:00 127.0.0.31 21006"
                                  << false << 0;
    QTest::newRow("extra blanks") << "r  exit1   vWCD+mxdPggm9uUxFrx9sh8RXHg CV+AJ1OpzNWSccflCiUAXbZ76OI 2038-01-01 "
                                     "00:00:00 127.0.0.31  21006 0"
                                  << true << 21006;
    QTest::newRow("padded base 64") << "r exit1 vWCD+mxdPggm9uUxFrx9sh8RXHg= CV+AJ1OpzNWSccflCiUAXbZ76OI= 2038-01-01 "
                                       "00:00:00 127.0.0.31 21006 0"
                                    << true << 21006;
    QTest::newRow("identity decodes to nothing") << "r exit1 = CV+AJ1OpzNWSccflCiUAXbZ76OI 2038-01-01 00:00:00 "
                                                    "127.0.0.31 21006 0"
                                                 << false << 0;
    QTest::newRow("identity one character") << "r exit1 v CV+AJ1OpzNWSccflCiUAXbZ76OI 2038-01-01 00:00:00 "
                                               "127.0.0.31 21006 0"
                                            << false << 0;
    QTest::newRow("digest not base 64") << "r exit1 vWCD+mxdPggm9uUxFrx9sh8RXHg !!!! 2038-01-01 00:00:00 "
                                           "127.0.0.31 21006 0"
                                        << false << 0;
    QTest::newRow("bad date") << "r exit1 vWCD+mxdPggm9uUxFrx9sh8RXHg CV+AJ1OpzNWSccflCiUAXbZ76OI 2038-13-01 "
                                 "00:00:00 127.0.0.31 21006 0"
                              << false << 0;
    QTest::newRow("bad time") << "r exit1 vWCD+mxdPggm9uUxFrx9sh8RXHg CV+AJ1OpzNWSccflCiUAXbZ76OI 2038-01-01 "
                                 "24:00:00 127.0.0.31 21006 0"
                              << false << 0;
    QTest::newRow("bad address") << "r exit1 vWCD+mxdPggm9uUxFrx9sh8RXHg CV+AJ1OpzNWSccflCiUAXbZ76OI 2038-01-01 "
                                    "00:00:00 exit1.test 21006 0"
                                 << false << 0;
    QTest::newRow("port 65536 reads 0") << "r exit1 vWCD+mxdPggm9uUxFrx9sh8RXHg CV+AJ1OpzNWSccflCiUAXbZ76OI "
                                           "2038-01-01 00:00:00 127.0.0.31 65536 0"
                                        << true << 0;
    QTest::newRow("port not a number") << "r exit1 vWCD+mxdPggm9uUxFrx9sh8RXHg CV+AJ1OpzNWSccflCiUAXbZ76OI "
                                          "2038-01-01 00:00:00 127.0.0.31 21006 x"
                                       << false << 21006;
}

void TstRelayRecords::networkStatusEntry()
{
    QFETCH(QString, rLine);
    QFETCH(bool, valid);
    QFETCH(int, orPort);
    const RelayStatus relay(QStringList{rLine, "s Exit Fast Running Valid", "w Bandwidth=3000", "p reject 1-65535"});
    QCOMPARE(relay.isValid(), valid);
    QCOMPARE(int(relay.orPort()), orPort);
    if (valid) {
        QCOMPARE(relay.id(), QString("BD6083FA6C5D3E0826F6E53116BC7DB21F115C78"));
        QCOMPARE(relay.name(), QString("exit1"));
    }
    // The other lines are read whatever became of the "r " line.
    QCOMPARE(relay.bandwidth(), quint64(3000));
}

void TstRelayRecords::briefEntry_data()
{
    QTest::addColumn<QString>("rLine");
    QTest::addColumn<QString>("flagsLine");
    const QString tail = " 2038-01-01 00:00:00 127.0.0.31 21006 0";
    const QString identity = "r exit1 vWCD+mxdPggm9uUxFrx9sh8RXHg ";
    const QList<QPair<QString, QString>> rLines = {
        {"ok", exit1R},
        {"digest of one byte", identity + "CV" + tail},
        {"digest one character", identity + "C=" + tail},
        {"digest not base 64", identity + "!!!!" + tail},
        {"identity one character", "r exit1 v CV+AJ1OpzNWSccflCiUAXbZ76OI" + tail},
        {"bad time", identity + "CV 2038-01-01 24:00:00 127.0.0.31 21006 0"},
        {"IPv6 address", identity + "CV 2038-01-01 00:00:00 2001:db8::7 21006 0"},
        {"leading zero", identity + "CV 2038-01-01 00:00:00 127.0.0.031 21006 0"},
        {"bad address", identity + "CV 2038-01-01 00:00:00 exit1.test 21006 0"},
        {"port not a number", identity + "CV 2038-01-01 00:00:00 127.0.0.31 21006 x"},
    };
    const QStringList flagsLines = {"s Exit Fast Running Valid", "s Fast Valid", "s running", "s Runningx Exit"};
    for (const auto &r : rLines) {
        for (const QString &flags : flagsLines)
            QTest::newRow(qPrintable(r.first + ", " + flags)) << r.second << flags;
    }
}

void TstRelayRecords::briefEntry()
{
    QFETCH(QString, rLine);
    QFETCH(QString, flagsLine);
    // What the country list reads of an entry, read in place from a longer
    // list, is what the full reading gives.
    const QStringList lines{"w Bandwidth=1", rLine, flagsLine, "w Bandwidth=3000", "p reject 1-65535", "r next"};
    const RelayStatus full(lines.mid(1, 4));
    const RelayStatus brief(lines, 1, 5, true);
    QCOMPARE(brief.isValid(), full.isValid());
    QCOMPARE(brief.name(), full.name());
    QCOMPARE(brief.id(), full.id());
    QCOMPARE(brief.address(), full.address());
    if (brief.isIPv4())
        QCOMPARE(brief.ipv4(), full.address().toIPv4Address());
    QCOMPARE(brief.bandwidth(), full.bandwidth());
    QCOMPARE(brief.flags(), full.flags() & quint32(RelayStatus::Running));
    QVERIFY(brief.descriptorDigest().isEmpty());
    QVERIFY(RelayRecord::fromStatus(brief) == RelayRecord::fromStatus(full));
}

void TstRelayRecords::flags_data()
{
    QTest::addColumn<QString>("sLine");
    QTest::addColumn<quint32>("flags");
    QTest::newRow("fast running stable valid") << "s Fast Running Stable Valid" << quint32(1808);
    QTest::newRow("lower case") << "s fast running stable valid" << quint32(1808);
    QTest::newRow("all") << "s Authority BadExit BadDirectory Exit Fast Guard HSDir Named Stable Running Valid "
                            "V2Dir V3Dir"
                         << quint32(8191);
    QTest::newRow("words the table does not know")
        << "s MiddleOnly NoEdConsensus StaleDesc Sybil Unnamed Running" << quint32(512);
    QTest::newRow("none") << "s" << quint32(0);
    QTest::newRow("prefix only") << "s  " << quint32(0);
}

void TstRelayRecords::flags()
{
    QFETCH(QString, sLine);
    QFETCH(quint32, flags);
    QCOMPARE(RelayStatus(QStringList{exit1R, sLine}).flags(), flags);
}

void TstRelayRecords::weight_data()
{
    QTest::addColumn<QString>("wLine");
    QTest::addColumn<quint64>("bandwidth");
    QTest::newRow("bandwidth") << "w Bandwidth=2000" << quint64(2000);
    QTest::newRow("unmeasured") << "w Bandwidth=0 Unmeasured=1" << quint64(0);
    QTest::newRow("other key") << "w Weight=17" << quint64(17);
    QTest::newRow("not a number") << "w Bandwidth=lots" << quint64(0);
    QTest::newRow("no value") << "w Bandwidth=" << quint64(0);
    QTest::newRow("two equals") << "w Bandwidth=1=2" << quint64(0);
    QTest::newRow("empty") << "w " << quint64(0);
}

void TstRelayRecords::weight()
{
    QFETCH(QString, wLine);
    QFETCH(quint64, bandwidth);
    QCOMPARE(RelayStatus(QStringList{exit1R, wLine}).bandwidth(), bandwidth);
}

void TstRelayRecords::defaults()
{
    const RelayStatus relay;
    QVERIFY(!relay.isValid());
    QVERIFY(relay.name().isEmpty() && relay.id().isEmpty() && relay.descriptorDigest().isEmpty());
    QVERIFY(relay.published().isNull());
    QVERIFY(relay.address().isNull());
    QCOMPARE(relay.flags(), quint32(0));
    QCOMPARE(relay.bandwidth(), quint64(0));
    QVERIFY(!RelayStatus(QStringList()).isValid());
    QVERIFY(!RelayStatus(QStringList{"s Fast", "w Bandwidth=1"}).isValid());

    const RelayDescriptor descriptor;
    QCOMPARE(descriptor.status(), RelayDescriptor::Online);
    QVERIFY(!descriptor.microdescriptor());
    QVERIFY(RelayDescriptor(true).microdescriptor());
    QVERIFY(descriptor.id().isEmpty() && descriptor.name().isEmpty());
    QVERIFY(descriptor.address().isNull() && descriptor.published().isNull());
    QCOMPARE(descriptor.effectiveBandwidth(), quint32(0));
}

void TstRelayRecords::descriptorCapture()
{
    const RelayDescriptor exit1(captureData("getinfo-desc-id-exit1.txt"), false);
    QVERIFY(!exit1.microdescriptor());
    QCOMPARE(exit1.name(), QString("exit1"));
    QCOMPARE(exit1.address(), QHostAddress("127.0.0.31"));
    QCOMPARE(exit1.orPort(), quint16(21006));
    QCOMPARE(exit1.dirPort(), quint16(0));
    QCOMPARE(exit1.platform(), QString("Tor 0.4.9.11 on Linux"));
    QCOMPARE(exit1.published(), QDateTime(QDate(2026, 12, 18), QTime(16, 1, 41), Qt::UTC));
    QCOMPARE(exit1.fingerprint(), QString("BD60 83FA 6C5D 3E08 26F6 E531 16BC 7DB2 1F11 5C78"));
    QCOMPARE(exit1.id(), QString("BD6083FA6C5D3E0826F6E53116BC7DB21F115C78"));
    QCOMPARE(exit1.uptime(), quint64(8));
    QCOMPARE(exit1.averageBandwidth(), quint64(1073741824));
    QCOMPARE(exit1.burstBandwidth(), quint64(1073741824));
    QCOMPARE(exit1.observedBandwidth(), quint64(3790));
    QCOMPARE(exit1.effectiveBandwidth(), quint32(3));
    QCOMPARE(exit1.contact(), QString("exit1@testnet.invalid"));
    QCOMPARE(exit1.status(), RelayDescriptor::Online);
    // Microdescriptor fields stay empty for a full descriptor.
    QVERIFY(exit1.onionKey().isEmpty());
    QVERIFY(exit1.exitPolicy().isEmpty());
}

void TstRelayRecords::descriptorLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected"); // name|address|orPort|dirPort|status|id|fingerprint
    QTest::newRow("hibernating 1") << QStringList{"router a 127.0.0.1 1 2 3", "hibernating 1"} << "a|127.0.0.1|1|3|1||";
    QTest::newRow("hibernating 0") << QStringList{"router a 127.0.0.1 1 2 3", "hibernating 0"} << "a|127.0.0.1|1|3|0||";
    QTest::newRow("opt fingerprint") << QStringList{"opt fingerprint AAAA BBBB"} << "||0|0|0|AAAABBBB|AAAA BBBB";
    QTest::newRow("short router line") << QStringList{"router a"} << "a||0|0|0||";
    QTest::newRow("router ports cut and bad") << QStringList{"router a 127.0.0.1 65537 x y"} << "a|127.0.0.1|1|0|0||";
    QTest::newRow("prefix needs its blank")
        << QStringList{"routerx a 127.0.0.1 1 2 3", "fingerprintAAAA"} << "||0|0|0||";
}

void TstRelayRecords::descriptorLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    const RelayDescriptor d(lines, false);
    const QString got = QStringList{d.name(),
                                    d.address().isNull() ? QString() : d.address().toString(),
                                    QString::number(d.orPort()),
                                    QString::number(d.dirPort()),
                                    QString::number(int(d.status())),
                                    d.id(),
                                    d.fingerprint()}
                            .join('|');
    QCOMPARE(got, expected);
}

void TstRelayRecords::effectiveBandwidth()
{
    const RelayDescriptor d(QStringList{"bandwidth 5242880 10485760 3145728"}, false);
    QCOMPARE(d.effectiveBandwidth(), quint32(3072));
    QCOMPARE(RelayDescriptor(QStringList{"bandwidth 5242880"}, false).effectiveBandwidth(), quint32(0));
    QCOMPARE(RelayDescriptor(QStringList{"bandwidth 2048 1024 4096"}, false).effectiveBandwidth(), quint32(1));
}

void TstRelayRecords::microdescriptorCapture()
{
    const QStringList lines = captureData("getinfo-md-id.txt");
    const RelayDescriptor md(lines, true);
    QVERIFY(md.microdescriptor());
    QCOMPARE(md.onionKey(), QString("onion-key-----BEGIN RSA PUBLIC KEY-----"
                                    "MIGJAoGBANYqtoMv7lvHJCJdCwkOKzC0o3OLF6IEjxhyxp1SDSN8mET17QgbMoGr"
                                    "lYve7Cx0xLB38pCXYo41GsFyk85BiBtS3jvGYVzzLCCFjPMG8LAPCsfgp6QZwSEn"
                                    "v3YGeuyELC396okuxNIn9W/2fu3zigYOBLBU3FPoM9ApdJX7+QElAgMBAAE="
                                    "-----END RSA PUBLIC KEY-----"));
    QVERIFY(md.exitPolicy().isEmpty());
    QVERIFY(md.family().isEmpty());
    // A microdescriptor names no relay until it is completed.
    QVERIFY(md.id().isEmpty() && md.name().isEmpty());
}

void TstRelayRecords::microdescriptorAll()
{
    const QList<QStringList> list = microdescriptors(captureData("getinfo-md-all.txt"));
    QCOMPARE(list.size(), 8);
    for (const QStringList &lines : list) {
        const RelayDescriptor md(lines, true);
        QVERIFY(md.onionKey().startsWith("onion-key-----BEGIN RSA PUBLIC KEY-----"));
        QVERIFY(md.onionKey().endsWith("-----END RSA PUBLIC KEY-----"));
        QVERIFY(!md.onionKey().contains("ntor"));
    }
}

void TstRelayRecords::microdescriptorFields()
{
    const QStringList lines{
        "onion-key",
        "-----BEGIN RSA PUBLIC KEY-----",
        "AAAA",
        "-----END RSA PUBLIC KEY-----",
        "ntor-onion-key TY+86r6v4Mb8RfmkICq32cbYF6Yl2oT4/rIyE+4heUQ",
        "family $4E7EB0DF4E39572DFC0DEA8B70759E08288F1595 $BD6083FA6C5D3E0826F6E53116BC7DB21F115C78",
        "family-ids ed25519:abc",
        "p accept 80,443",
        "p6 accept 80",
        "id ed25519 abLxB73y0WLsh6CUZZ2PFamM7sWixOfeIPQVG7+DDo4"};
    const RelayDescriptor md(lines, true);
    QCOMPARE(md.onionKey(), QString("onion-key-----BEGIN RSA PUBLIC KEY-----AAAA-----END RSA PUBLIC KEY-----"));
    QCOMPARE(md.exitPolicy(), QString("accept 80,443"));
    QCOMPARE(md.family(),
             QString("$4E7EB0DF4E39572DFC0DEA8B70759E08288F1595 $BD6083FA6C5D3E0826F6E53116BC7DB21F115C78"));
    // The full-descriptor keywords mean nothing in a microdescriptor.
    const RelayDescriptor notRead(QStringList{"router a 127.0.0.1 1 0 0", "bandwidth 1 2 3"}, true);
    QVERIFY(notRead.name().isEmpty());
    QCOMPARE(notRead.averageBandwidth(), quint64(0));
}

void TstRelayRecords::completeFromStatus()
{
    QStringList entry;
    for (const QStringList &e : entries(captureData("getinfo-ns-all-mdclient.txt"))) {
        if (e.first().startsWith("r exit2 "))
            entry = e;
    }
    QVERIFY(!entry.isEmpty());
    const RelayStatus status(entry);
    QVERIFY(status.isValid());
    QCOMPARE(status.bandwidth(), quint64(2000));

    RelayDescriptor md(captureData("getinfo-md-id.txt"), true);
    md.completeFromStatus(status);
    QCOMPARE(md.id(), status.id());
    QCOMPARE(md.name(), QString("exit2"));
    QCOMPARE(md.address(), status.address());
    QCOMPARE(md.orPort(), status.orPort());
    QCOMPARE(md.dirPort(), status.dirPort());
    QCOMPARE(md.published(), status.published());
    QCOMPARE(md.averageBandwidth(), quint64(2048000));
    QCOMPARE(md.burstBandwidth(), quint64(2048000));
    QCOMPARE(md.observedBandwidth(), quint64(2048000));
    QCOMPARE(md.effectiveBandwidth(), quint32(2000));
    QVERIFY(!md.onionKey().isEmpty());
}

void TstRelayRecords::refusedAnswerGivesEmptyRecord()
{
    // 552 Unrecognized key: no data lines.
    const QStringList lines = captureData("getinfo-md-id-descclient.txt");
    QVERIFY(lines.isEmpty());
    const RelayDescriptor md(lines, true);
    QVERIFY(md.id().isEmpty() && md.name().isEmpty());
    const RelayDescriptor empty(captureData("getinfo-md-all-descclient.txt"), false);
    QVERIFY(empty.id().isEmpty() && empty.name().isEmpty());
}

void TstRelayRecords::leanRecordFromStatus()
{
    // What the window keeps of a relay in microdescriptor mode is what a
    // microdescriptor completed from the same status says.
    for (const QStringList &entry : entries(captureData("getinfo-ns-all-mdclient.txt"))) {
        const RelayStatus status(entry);
        QVERIFY(status.isValid());
        RelayDescriptor md(captureData("getinfo-md-id.txt"), true);
        md.completeFromStatus(status);
        const RelayRecord record = RelayRecord::fromStatus(status);
        const RelayRecord fromMd(md);
        for (const RelayRecord &r : {record, fromMd}) {
            QCOMPARE(r.id(), md.id());
            QCOMPARE(r.name(), md.name());
            QCOMPARE(r.address(), md.address());
            QCOMPARE(r.effectiveBandwidth(), md.effectiveBandwidth());
            QVERIFY(!r.hibernating());
            QVERIFY(r.isNamed());
        }
    }
}

void TstRelayRecords::leanRecordFromDescriptor_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("hibernating");
    const QString fp = "fingerprint BD60 83FA 6C5D 3E08 26F6 E531 16BC 7DB2 1F11 5C78";
    QTest::newRow("IPv4") << QStringList{"router a 198.51.100.7 9001 0 0", fp, "bandwidth 2048 4096 8192"}
                          << "198.51.100.7" << true << false;
    QTest::newRow("IPv6") << QStringList{"router a 2001:db8::7 9001 0 0", fp} << "2001:db8::7" << true << false;
    QTest::newRow("0.0.0.0 stays itself") << QStringList{"router a 0.0.0.0 9001 0 0"} << "0.0.0.0" << true << false;
    QTest::newRow("no address") << QStringList{fp} << "" << true << false;
    QTest::newRow("hibernating") << QStringList{"router b 198.51.100.8 9001 0 0", "hibernating 1"} << "198.51.100.8"
                                 << true << true;
    QTest::newRow("refused: nothing") << QStringList{} << "" << false << false;
}

void TstRelayRecords::leanRecordFromDescriptor()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, address);
    QFETCH(bool, named);
    QFETCH(bool, hibernating);
    const RelayDescriptor d(lines, false);
    const RelayRecord r(d);
    QCOMPARE(r.id(), d.id());
    QCOMPARE(r.name(), d.name());
    QCOMPARE(r.address(), d.address());
    QCOMPARE(r.address().toString(), address);
    QCOMPARE(r.address().isNull(), address.isEmpty());
    QCOMPARE(r.effectiveBandwidth(), d.effectiveBandwidth());
    QCOMPARE(r.isNamed(), named);
    QCOMPARE(r.hibernating(), hibernating);
}

QTEST_APPLESS_MAIN(TstRelayRecords)
#include "tst_relayrecords.moc"
