// SPDX-License-Identifier: GPL-3.0-or-later
// The country database that tools/testnet/make-geoip writes from an address
// table: libGeoIP opens it the way the program does and answers every address
// of the table with its country, and nothing else.

#include <GeoIP.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// CORVANE_SOURCE_DIR is joined to the rest as adjacent literals, so the build has to define it as
// a quoted string.
const QString Tool = QStringLiteral(CORVANE_SOURCE_DIR "/tools/testnet/make-geoip");

// An empty result means that the tool ended normally with exit code 0. Otherwise the result is the
// wait error or what the tool printed, which networkTable() and ranges() show as the failure
// message and badTableRejected() takes as the sign of a refusal.
QString runTool(const QStringList &args)
{
    QProcess p;
    // Merged, so that readAll() below also holds what the tool writes to stderr.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Tool, args);
    // This wait also fails when the tool could not be started, so a missing tool is reported here
    // with QProcess's own reason.
    if (!p.waitForFinished(60000))
        return "did not finish: " + p.errorString();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAll());
    return QString();
}

// A null code becomes a null QString. QString compares null and empty as equal, so the "" rows of
// ranges_data() match it.
QString codeOf(GeoIP *gi, const char *address)
{
    const char *code = GeoIP_country_code_by_addr(gi, address);
    return code ? QString::fromUtf8(code) : QString();
}

} // namespace

class TstGeoIpDat : public QObject
{
    Q_OBJECT

private slots:
    void networkTable();
    void ranges_data();
    void ranges();
    void badTableRejected_data();
    void badTableRejected();
};

void TstGeoIpDat::networkTable()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString err = runTool({out.path()});
    QVERIFY2(err.isEmpty(), qPrintable(err));

    GeoIP *gi = GeoIP_open(QFile::encodeName(out.path() + "/GeoIP.dat").constData(), GEOIP_STANDARD);
    QVERIFY(gi);
    GeoIP_set_charset(gi, GEOIP_CHARSET_UTF8);
    QCOMPARE(int(GeoIP_database_edition(gi)), int(GEOIP_COUNTRY_EDITION));

    // Every relay of the shipped table, read from the table itself.
    QFile table(CORVANE_SOURCE_DIR "/tools/testnet/countries.txt");
    QVERIFY(table.open(QIODevice::ReadOnly));
    int checked = 0;
    while (!table.atEnd()) {
        const QString line = QString::fromUtf8(table.readLine()).section('#', 0, 0).trimmed();
        const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (f.size() < 2)
            continue;
        const QString expected = f[1] == "-" ? QString() : f[1].toUpper();
        QCOMPARE(codeOf(gi, f[0].toLatin1().constData()), expected);
        if (!expected.isEmpty())
            ++checked;
    }
    QVERIFY(checked >= 6);
    QCOMPARE(codeOf(gi, "127.0.0.1"), QString());
    QCOMPARE(codeOf(gi, "8.8.8.8"), QString());
    GeoIP_delete(gi);

    // tor's CSV: one line per address, INTIPLOW,INTIPHIGH,CC (127.0.0.31 is 2130706463).
    QFile csv(out.path() + "/geoip");
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(csv.readAll().contains("\n2130706463,2130706463,DE\n"));
}

void TstGeoIpDat::ranges_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("code");
    QTest::newRow("range start") << "127.1.0.0"
                                 << "AT";
    QTest::newRow("range inside") << "127.1.200.7"
                                  << "AT";
    QTest::newRow("range end") << "127.1.255.255"
                               << "AT";
    QTest::newRow("before range") << "127.0.255.255"
                                  << "";
    QTest::newRow("odd range start") << "127.2.0.1"
                                     << "FI";
    QTest::newRow("odd range end") << "127.2.0.6"
                                   << "FI";
    QTest::newRow("next to odd range") << "127.2.0.0"
                                       << "";
    QTest::newRow("adjacent single") << "127.2.0.7"
                                     << "MX";
    QTest::newRow("after single") << "127.2.0.8"
                                  << "";
    QTest::newRow("lower case code") << "0.0.0.1"
                                     << "US";
    QTest::newRow("zero address") << "0.0.0.0"
                                  << "";
    QTest::newRow("top of space") << "255.255.255.255"
                                  << "SE";
    QTest::newRow("unknown") << "10.1.2.3"
                             << "";
}

void TstGeoIpDat::ranges()
{
    QFETCH(QString, address);
    QFETCH(QString, code);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QFile table(out.path() + "/table.txt");
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write("# ranges\n"
                "127.1.0.0-127.1.255.255 AT\n"
                "127.2.0.1-127.2.0.6 FI   # not a block\n"
                "127.2.0.7 MX\n"
                "0.0.0.1 us\n"
                "255.255.255.254-255.255.255.255 SE\n"
                "127.3.0.1 - web\n");
    table.close();
    const QString err = runTool({"--table", table.fileName(), out.path()});
    QVERIFY2(err.isEmpty(), qPrintable(err));
    GeoIP *gi = GeoIP_open(QFile::encodeName(out.path() + "/GeoIP.dat").constData(), GEOIP_STANDARD);
    QVERIFY(gi);
    QCOMPARE(codeOf(gi, address.toLatin1().constData()), code);
    GeoIP_delete(gi);
}

void TstGeoIpDat::badTableRejected_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::newRow("not an address") << QByteArray("localhost DE\n");
    QTest::newRow("bad code") << QByteArray("127.0.0.5 DEU\n");
    QTest::newRow("unknown code") << QByteArray("127.0.0.5 QQ\n");
    QTest::newRow("reversed range") << QByteArray("127.0.0.9-127.0.0.5 DE\n");
    QTest::newRow("overlap") << QByteArray("127.0.0.0-127.0.0.255 DE\n127.0.0.7 NL\n");
}

void TstGeoIpDat::badTableRejected()
{
    QFETCH(QByteArray, table);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QFile file(out.path() + "/table.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(table);
    file.close();
    QVERIFY(!runTool({"--table", file.fileName(), out.path()}).isEmpty());
    QVERIFY(!QFile::exists(out.path() + "/GeoIP.dat"));
}

QTEST_GUILESS_MAIN(TstGeoIpDat)
#include "tst_geoipdat.moc"
