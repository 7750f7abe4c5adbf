// SPDX-License-Identifier: GPL-3.0-or-later
#include "countryselection.h"
#include "excludedrelays.h"
#include "relayspeedfilter.h"

#include "common/varstore.h"

#include <QtTest>

class TstCountrySelection : public QObject
{
    Q_OBJECT

private slots:
    void selectionValue_data();
    void selectionValue();
    void entriesFromValue_data();
    void entriesFromValue();
    void modeAndStore_data();
    void modeAndStore();
    void excludeNodes_data();
    void excludeNodes();
    void collectExitOptions();

    void minSpeed_data();
    void minSpeed();
    void filter();
    void excludedListMatchesPlainList_data();
    void excludedListMatchesPlainList();
    void excludedListAtFullSize();
    void normalised_data();
    void normalised();
};

void TstCountrySelection::selectionValue_data()
{
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("value");
    QTest::newRow("none") << QStringList() << "";
    QTest::newRow("one") << QStringList{"DE"} << "{DE}";
    QTest::newRow("three in order") << QStringList{"DE", "NL", "SE"} << "{DE},{NL},{SE}";
    QTest::newRow("case kept") << QStringList{"de", "NL"} << "{de},{NL}";
}

void TstCountrySelection::selectionValue()
{
    QFETCH(QStringList, codes);
    QFETCH(QString, value);
    QCOMPARE(CountrySelection::selectionValue(codes), value);
}

void TstCountrySelection::entriesFromValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("empty") << "" << QStringList() << QStringList();
    QTest::newRow("unknown dropped") << "{de},{xx}" << QStringList{"Germany"} << QStringList{"de"};
    QTest::newRow("order and case kept") << "{SE},{at},{NL}" << QStringList{"Sweden", "Austria ", "Netherlands"}
                                         << QStringList{"SE", "at", "NL"};
    QTest::newRow("empty pieces") << "{de},,{fr}," << QStringList{"Germany", "France"} << QStringList{"de", "fr"};
    QTest::newRow("no braces") << "de" << QStringList() << QStringList();
}

void TstCountrySelection::entriesFromValue()
{
    QFETCH(QString, value);
    QFETCH(QStringList, names);
    QFETCH(QStringList, codes);
    QStringList gotNames, gotCodes;
    for (const CountrySelection::Entry &e : CountrySelection::entriesFromValue(value)) {
        gotNames << e.name;
        gotCodes << e.code;
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotCodes, codes);
}

void TstCountrySelection::modeAndStore_data()
{
    QTest::addColumn<bool>("useMode");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("strict");
    QTest::addColumn<QString>("exitNodes");
    QTest::addColumn<QString>("excludeNodes");
    QTest::newRow("use DE NL") << true << "{DE},{NL}"
                               << "1"
                               << "{DE},{NL}"
                               << "";
    QTest::newRow("exclude empty") << false << ""
                                   << "0"
                                   << ""
                                   << "";
    QTest::newRow("exclude SE") << false << "{SE}"
                                << "0"
                                << ""
                                << "{SE}";
}

void TstCountrySelection::modeAndStore()
{
    QFETCH(bool, useMode);
    QFETCH(QString, value);
    QFETCH(QString, strict);
    QFETCH(QString, exitNodes);
    QFETCH(QString, excludeNodes);
    VarStore settings;
    settings.entry("ExitNodes") = "{FR}";
    settings.entry("ExcludeNodes") = "{IT}";
    CountrySelection::store(settings, useMode, value);
    QCOMPARE(settings.value("StrictExitNodes"), strict);
    QCOMPARE(settings.value("ExitNodes"), exitNodes);
    QCOMPARE(settings.value("ExcludeNodes"), excludeNodes);
    QCOMPARE(CountrySelection::isUseMode(settings), useMode);
    QCOMPARE(CountrySelection::storedValue(settings), value);
}

void TstCountrySelection::excludeNodes_data()
{
    QTest::addColumn<QString>("strict");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<QStringList>("slow");
    QTest::addColumn<QString>("value");
    const QStringList two{"AAAA", "BBBB"};
    QTest::newRow("nothing") << "1"
                             << "" << QStringList() << "";
    QTest::newRow("countries only") << "0"
                                    << "{DE},{NL}" << QStringList() << "{DE},{NL}";
    QTest::newRow("slow only") << "1"
                               << "" << two << "AAAA,BBBB";
    QTest::newRow("both in one value") << "0"
                                       << "{DE}" << two << "{DE},AAAA,BBBB";
    QTest::newRow("exclude mode, no countries") << "0"
                                                << "" << two << "AAAA,BBBB";
}

void TstCountrySelection::excludeNodes()
{
    QFETCH(QString, strict);
    QFETCH(QString, exclude);
    QFETCH(QStringList, slow);
    QFETCH(QString, value);
    VarStore settings;
    settings.entry("StrictExitNodes") = strict;
    settings.entry("ExcludeNodes") = exclude;
    QCOMPARE(CountrySelection::excludeNodesValue(settings, slow), value);
}

void TstCountrySelection::collectExitOptions()
{
    // Missing keys are added empty to both stores.
    VarStore settings;
    VarStore options;
    CountrySelection::collectExitOptions(settings, options, QStringList());
    QCOMPARE(options.toHash(), (QHash<QString, QString>{{"StrictNodes", ""}, {"ExitNodes", ""}, {"ExcludeNodes", ""}}));
    QVERIFY(settings.contains("StrictExitNodes"));
    QVERIFY(settings.contains("ExitNodes"));
    QVERIFY(settings.contains("ExcludeNodes"));

    CountrySelection::store(settings, false, "{DE}");
    VarStore excluded;
    CountrySelection::collectExitOptions(settings, excluded, {"F00D"});
    QCOMPARE(excluded.toHash(),
             (QHash<QString, QString>{{"StrictNodes", "0"}, {"ExitNodes", ""}, {"ExcludeNodes", "{DE},F00D"}}));

    CountrySelection::store(settings, true, "{NL},{SE}");
    VarStore used;
    CountrySelection::collectExitOptions(settings, used, {"F00D"});
    QCOMPARE(used.toHash(),
             (QHash<QString, QString>{{"StrictNodes", "1"}, {"ExitNodes", "{NL},{SE}"}, {"ExcludeNodes", "F00D"}}));
}

void TstCountrySelection::minSpeed_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("minSpeed");
    QTest::newRow("missing") << "" << 0;
    QTest::newRow("not a number") << "fast" << 0;
    QTest::newRow("0.5") << "0.5" << 512;
    QTest::newRow("1") << "1" << 1024;
    QTest::newRow("0.2 truncated") << "0.2" << 204;
    QTest::newRow("blanks") << " 2 " << 2048;
    QTest::newRow("100") << "100" << 102400;
}

void TstCountrySelection::minSpeed()
{
    QFETCH(QString, setting);
    QFETCH(int, minSpeed);
    QCOMPARE(RelaySpeedFilter::minSpeedFromSetting(setting), minSpeed);
}

void TstCountrySelection::filter()
{
    QStringList excluded;
    bool changed = false;
    const int min = RelaySpeedFilter::minSpeedFromSetting("0.5");
    // 524287 bytes/s is 511 KiB/s: excluded; 524288 is 512: passes.
    QVERIFY(!RelaySpeedFilter::apply("SLOW", 524287 >> 10, min, excluded, changed));
    QVERIFY(changed);
    QVERIFY(RelaySpeedFilter::apply("FAST", 524288 >> 10, min, excluded, changed));
    QCOMPARE(excluded, QStringList{"SLOW"});

    // Filtering again changes nothing.
    changed = false;
    QVERIFY(!RelaySpeedFilter::apply("SLOW", 100, min, excluded, changed));
    QVERIFY(RelaySpeedFilter::apply("FAST", 600, min, excluded, changed));
    QVERIFY(!changed);

    // A relay that got faster leaves the list.
    QVERIFY(RelaySpeedFilter::apply("SLOW", 4000, min, excluded, changed));
    QVERIFY(changed);
    QVERIFY(excluded.isEmpty());

    // With minimum 0 nothing fails, not even bandwidth 0 (hibernating).
    changed = false;
    QVERIFY(RelaySpeedFilter::apply("IDLE", 0, 0, excluded, changed));
    QVERIFY(!changed);

    // The id is compared exactly.
    excluded = QStringList{"abcd"};
    QVERIFY(RelaySpeedFilter::apply("ABCD", 4000, min, excluded, changed));
    QCOMPARE(excluded, QStringList{"abcd"});
}

void TstCountrySelection::excludedListMatchesPlainList_data()
{
    // Passes over relays a..h: bandwidths in KiB/s, against a minimum of 512.
    QTest::addColumn<QList<QList<int>>>("passes");
    QTest::newRow("all slow, then all fast")
        << QList<QList<int>>{{1, 2, 3, 4, 5, 6, 7, 8}, {900, 900, 900, 900, 900, 900, 900, 900}};
    QTest::newRow("middle leaves and comes back last")
        << QList<QList<int>>{{1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 900, 900, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}};
    QTest::newRow("first and last leave") << QList<QList<int>>{{1, 1, 1, 1}, {900, 1, 1, 900}, {1, 900, 1, 1}};
    QTest::newRow("alternating") << QList<QList<int>>{
        {1, 900, 1, 900, 1, 900}, {900, 1, 900, 1, 900, 1}, {1, 1, 1, 1, 1, 1}};
    QTest::newRow("nothing slow") << QList<QList<int>>{{600, 700, 800}};
}

void TstCountrySelection::excludedListMatchesPlainList()
{
    // The set beside the list keeps the list's order and its change flags.
    QFETCH(QList<QList<int>>, passes);
    QStringList plain;
    ExcludedRelays fast;
    for (const QList<int> &pass : passes) {
        bool plainChanged = false, fastChanged = false;
        for (int i = 0; i < pass.size(); ++i) {
            const QString id(QChar('a' + i));
            const bool plainPasses = RelaySpeedFilter::apply(id, quint64(pass.at(i)), 512, plain, plainChanged);
            QCOMPARE(RelaySpeedFilter::apply(id, quint64(pass.at(i)), 512, fast, fastChanged), plainPasses);
        }
        QCOMPARE(fastChanged, plainChanged);
        QCOMPARE(fast.list(), plain);
        QCOMPARE(fast.size(), plain.size());
    }
}

void TstCountrySelection::excludedListAtFullSize()
{
    // A network's worth of relays: on, half off (every other one), back on
    // at the end, the order kept through the compactions in between.
    ExcludedRelays excluded;
    const int relays = 50000;
    for (int i = 0; i < relays; ++i)
        excluded.append(QString::number(i));
    excluded.append(QStringLiteral("7"));
    QCOMPARE(excluded.size(), relays);
    for (int i = 0; i < relays; i += 2)
        QVERIFY(excluded.removeOne(QString::number(i)));
    QVERIFY(!excluded.removeOne(QStringLiteral("0")));
    excluded.append(QStringLiteral("0"));
    const QStringList list = excluded.list();
    QCOMPARE(list.size(), relays / 2 + 1);
    QCOMPARE(list.first(), QStringLiteral("1"));
    QCOMPARE(list.at(1), QStringLiteral("3"));
    QCOMPARE(list.at(list.size() - 2), QString::number(relays - 1));
    QCOMPARE(list.last(), QStringLiteral("0"));
    QVERIFY(excluded.contains(QStringLiteral("0")) && !excluded.contains(QStringLiteral("2")));
    // An empty id is an id like any other.
    excluded.append(QString());
    QVERIFY(excluded.contains(QString()));
    QCOMPARE(excluded.list().last(), QString());
}

void TstCountrySelection::normalised_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::newRow("1") << "1"
                       << "1";
    QTest::newRow("1.0") << "1.0"
                         << "1";
    QTest::newRow("01") << "01"
                        << "1";
    QTest::newRow("blanks") << " 0.5 "
                            << "0.5";
    QTest::newRow("empty") << ""
                           << "0";
    QTest::newRow("six digits") << "12.34567"
                                << "12.3457";
}

void TstCountrySelection::normalised()
{
    QFETCH(QString, text);
    QFETCH(QString, value);
    QCOMPARE(RelaySpeedFilter::normalised(text), value);
}

QTEST_GUILESS_MAIN(TstCountrySelection)
#include "tst_countryselection.moc"
