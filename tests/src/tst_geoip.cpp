// SPDX-License-Identifier: GPL-3.0-or-later
#include "countryinfo.h"
#include "geoipdatabase.h"
#include "geoipresolver.h"

#include <QtTest>

namespace {
// An absolute path, so it still resolves after a test has changed the working directory. Tests
// using it fail on a host that lacks the file.
const char *const debianDatabase = "/usr/share/GeoIP/GeoIP.dat";
}

class TstGeoIp : public QObject
{
    Q_OBJECT

private slots:
    void tableHasAllCodes();
    void names_data();
    void names();
    void coordinatesWithoutResource();
    void editionKinds_data();
    void editionKinds();
    void openFailures();
    void locate_data();
    void locate();
    void locateWithoutLocalDatabase();
    void locateWithoutDatabase();
    void defaultDatabasePath();
};

void TstGeoIp::tableHasAllCodes()
{
    const QString list = QStringLiteral(
        "ad, ae, af, ag, al, am, ao, ar, at, au, az, ba, bb, bd, be, bf, bg, bh, bi, bj, bn, bo, br, bs, bt, bw, by, "
        "bz, ca, cd, cf, cg, ch, ci, cl, cm, cn, co, cr, cu, cv, cy, cz, de, dj, dk, dm, do, dz, ec, ee, eg, eh, er, "
        "es, et, fi, fj, fm, fr, ga, gb, gd, ge, gh, gm, gn, gq, gr, gt, gu, gw, gy, hk, hn, hr, ht, hu, id, ie, il, "
        "in, iq, ir, is, it, jm, jo, jp, ke, kg, kh, ki, km, kn, kp, kr, kw, kz, la, lb, lc, li, lk, lr, ls, lt, lu, "
        "lv, ly, ma, mc, md, me, mg, mh, mk, ml, mm, mn, mr, mt, mu, mv, mw, mx, my, mz, na, ne, ng, ni, nl, no, np, "
        "nr, nz, om, pa, pe, pg, ph, pk, pl, ps, pt, pw, py, qa, ro, rs, ru, rw, sa, sb, sc, sd, se, sg, si, sk, sl, "
        "sm, sn, so, sr, st, sv, sy, sz, td, tg, th, tj, tl, tm, tn, to, tr, tt, tv, tw, tz, ua, ug, us, uy, uz, va, "
        "vc, ve, vn, vu, ws, ye, za, zm, zr, zw");
    const QStringList expected = list.split(QStringLiteral(", "));
    QCOMPARE(expected.size(), 199);
    QCOMPARE(CountryInfo::codes(), expected);
    QSet<QString> names;
    for (const QString &code : expected) {
        const QString name = CountryInfo::lookupName(code);
        QVERIFY2(!name.isEmpty(), qPrintable(code));
        names.insert(name);
    }
    // The country list keys its rows by name.
    QCOMPARE(names.size(), 199);
}

void TstGeoIp::names_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("de") << "de"
                        << "Germany";
    QTest::newRow("upper case") << "MX"
                                << "Mexico ";
    QTest::newRow("mixed case") << "Fr"
                                << "France";
    QTest::newRow("trailing blank") << "at"
                                    << "Austria ";
    QTest::newRow("korea") << "kp"
                           << "Korea, North ";
    QTest::newRow("taiwan") << "tw"
                            << "Taiwan ";
    QTest::newRow("apostrophe") << "ci" << QString::fromUtf8("Cote d\u2019Ivoire");
    QTest::newRow("congo") << "cd"
                           << "Congo, The Democratic Republic of the";
    QTest::newRow("timor") << "tl"
                           << "Timor-Leste (East Timor)";
    QTest::newRow("vincent") << "vc"
                             << "Saint Vincent & the Grenadines";
    QTest::newRow("gb") << "gb"
                        << "United Kingdom";
    QTest::newRow("zaire") << "zr"
                           << "Zaire";
    QTest::newRow("not in table") << "gi" << QString();
    QTest::newRow("unknown marker") << "??" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TstGeoIp::names()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(CountryInfo::lookupName(code), name);
}

void TstGeoIp::coordinatesWithoutResource()
{
    const QPair<float, float> notFound(-180.0f, -180.0f);
    QCOMPARE(CountryInfo::lookupCoordinates("de"), notFound);
    QCOMPARE(CountryInfo::lookupCoordinates("DE"), notFound);
}

void TstGeoIp::editionKinds_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("kind");
    const QList<QPair<int, int>> rows = {{1, 1}, {12, 1}, {2, 2}, {6, 2},  {3, 3},  {7, 3}, {5, 4},
                                         {4, 5}, {8, 6},  {9, 7}, {10, 8}, {11, 9}, {0, 0}, {13, 0}};
    for (const auto &row : rows)
        QTest::addRow("edition %d", row.first) << row.first << row.second;
}

void TstGeoIp::editionKinds()
{
    QFETCH(int, edition);
    QFETCH(int, kind);
    QCOMPARE(int(GeoIpDatabase::kindOfEdition(edition)), kind);
}

void TstGeoIp::openFailures()
{
    GeoIpDatabase db;
    QCOMPARE(db.kind(), GeoIpDatabase::Unrecognized);
    QVERIFY(!db.open(QStringLiteral("/nonexistent/GeoIP.dat")));
    QVERIFY(!db.isOpen());
    QVERIFY(db.countryCodeOf("86.59.119.83").isEmpty());
    QVERIFY(db.locationOf("86.59.119.83").isEmpty());

    // A file that is not a database: libGeoIP refuses it or finds nothing in it.
    QTemporaryFile junk;
    QVERIFY(junk.open());
    junk.write(QByteArray(64, 'x'));
    junk.flush();
    if (db.open(junk.fileName()))
        QVERIFY(db.countryCodeOf("86.59.119.83").isEmpty());

    // Opening again replaces the handle.
    QVERIFY(db.open(debianDatabase));
    QCOMPARE(db.kind(), GeoIpDatabase::Country);
    QVERIFY(!db.open(QStringLiteral("/nonexistent/GeoIP.dat")));
    QVERIFY(!db.isOpen());
    QVERIFY(db.countryCodeOf(nullptr).isEmpty());
}

void TstGeoIp::locate_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("country");
    // What Debian's database says for these addresses.
    QTest::newRow("SK") << "147.175.187.180"
                        << "SK"
                        << "Slovakia";
    QTest::newRow("AT") << "86.59.119.83"
                        << "AT"
                        << "Austria ";
    QTest::newRow("DE") << "31.172.30.4"
                        << "DE"
                        << "Germany";
    QTest::newRow("loopback") << "127.0.0.1"
                              << ""
                              << "";
    QTest::newRow("private") << "10.1.2.3"
                             << ""
                             << "";
    QTest::newRow("not an address") << "relay.example"
                                    << ""
                                    << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TstGeoIp::locate()
{
    QFETCH(QString, ip);
    QFETCH(QString, code);
    QFETCH(QString, country);
    GeoIpResolver resolver;
    QVERIFY(resolver.openDatabase(debianDatabase));
    resolver.setUseLocalDatabase(true);
    const QByteArray ip8 = ip.toLocal8Bit();
    const GeoIpLocation location = resolver.locate(ip8.constData());
    QCOMPARE(location.countryCode, code);
    QCOMPARE(location.country, country);
    QVERIFY(location.city.isEmpty());
    QVERIFY(location.region.isEmpty());
    if (code.isEmpty()) {
        QVERIFY(location.address.isNull());
        QCOMPARE(location.latitude, 0.0f);
    } else {
        QCOMPARE(location.address, QHostAddress(ip));
        QCOMPARE(location.latitude, -180.0f);
        QCOMPARE(location.longitude, -180.0f);
    }
}

void TstGeoIp::locateWithoutLocalDatabase()
{
    GeoIpResolver resolver;
    QVERIFY(resolver.openDatabase(debianDatabase));
    QVERIFY(resolver.locate("86.59.119.83").isEmpty());
    resolver.setUseLocalDatabase(true);
    QCOMPARE(resolver.locate("86.59.119.83").countryCode, QStringLiteral("AT"));
    resolver.setUseLocalDatabase(false);
    QVERIFY(resolver.locate("86.59.119.83").isEmpty());
}

void TstGeoIp::locateWithoutDatabase()
{
    GeoIpResolver resolver;
    QVERIFY(!resolver.openDatabase(QStringLiteral("/nonexistent/apps/GeoIP.dat")));
    resolver.setUseLocalDatabase(true);
    QVERIFY(resolver.locate("86.59.119.83").isEmpty());
}

void TstGeoIp::defaultDatabasePath()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QCOMPARE(GeoIpResolver::defaultDatabasePath(), QString(debianDatabase));
    QVERIFY(QDir().mkpath("apps"));
    QVERIFY(QFile::copy(debianDatabase, "apps/GeoIP.dat"));
    QCOMPARE(GeoIpResolver::defaultDatabasePath(), QStringLiteral("apps/GeoIP.dat"));
    GeoIpResolver resolver;
    QVERIFY(resolver.openDatabase(GeoIpResolver::defaultDatabasePath()));
}

QTEST_GUILESS_MAIN(TstGeoIp)
#include "tst_geoip.moc"
