// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>

#include "appconfig.h"
#include "controlclient.h"
#include "countryinfo.h"
#include "geoipresolver.h"
#include "mainwindow.h"
#include "screens.h"
#include "testnetprogram.h"
#include "torcontrol/torcontrol.h"
#include "torlaunch.h"

namespace {

struct Relay
{
    QString fingerprint;
    QString name;
    QString address;
    QString code;
    QString country;
    quint64 bandwidth = 0;
    bool exit = false;
    bool guard = false;
};

} // namespace

// The Countries page and the speed filter against the private test network.
class TstCountriesE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void countryListMatchesTor();
    void useCountryExitsThere();
    void excludeCountryNeverExits();
    void slowRelaysJoinExcludedCountry();
    void speedThatExcludesEveryGuardIsTold();

private:
    void openClient();
    QList<Relay> runningRelays();
    // Exit fingerprints of the exit circuits tor launched since the events
    // were last cleared, and of the circuits our own streams rode.
    QStringList newExits();
    // Of the last newExits(): each exit's circuit, as tor described it.
    QMap<QString, QString> exitCircuits;
    void selectOnly(const QString &name);
    // Waits until the first chain is there and Change IP may be pressed.
    void settle();
    void openStreams();
    void apply();
    // Types text into the speed form and applies it; returns the form.
    QWidget *applySpeed(const QString &text);
    // Waits for Change IP's new chain after chains chains, or for the renewal to give up when
    // tor's new circuit runs through the relays of the chain shown (the test network is small).
    void awaitRenewal(int chains);

    QTemporaryDir tmp;
    TestnetProgram program;
    QString webAddress;
    int webPort = 80;
    QSet<quint16> ownPorts;
    MainWindow *window = nullptr;
    ControlClient client;
    GeoIpResolver geo;
    QString target; // code of the country the selection tests use
    QString targetName;
};

void TstCountriesE2E::initTestCase()
{
    TESTNET_PROGRAM_PREPARE(program, "e2ecountries", tmp.path());
    webAddress = program.webAddress;
    webPort = program.webPort;
    QVERIFY(geo.openDatabase(GeoIpResolver::defaultDatabasePath()));
    geo.setUseLocalDatabase(true);
    // Every relay counts until the speed test raises the minimum.
    AppConfig::appSettings.entry("minispeed") = "0";
    AppConfig::appSettings.entry("chaincheckseconds") = "20";

    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QTest::mouseClick(namedChild<QPushButton>(window, "startBtn"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->anonymityState() >= AnonymityState::Authenticated, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::Established), 120000);
    openClient();
}

void TstCountriesE2E::cleanupTestCase()
{
    client.close();
    if (window && window->controller() && window->controller()->isRunning()) {
        window->on_stopBtn_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::NotRunning), 30000);
    }
    delete window;
    program.cleanup();
}

void TstCountriesE2E::openClient()
{
    QFile cookie(torCookieFile(AppConfig::dataFolder));
    QVERIFY(cookie.open(QIODevice::ReadOnly));
    QVERIFY(client.open(cookie.readAll()));
    QVERIFY(client.command("SETEVENTS CIRC STREAM").value(0).startsWith("250"));
}

// The running relays of tor's own network status, placed by the same database.
QList<Relay> TstCountriesE2E::runningRelays()
{
    QList<Relay> relays;
    Relay current;
    bool running = false;
    auto keep = [&] {
        if (!current.fingerprint.isEmpty() && running)
            relays << current;
    };
    for (const QString &line : client.command("GETINFO ns/all")) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (line.startsWith("r ") && f.size() >= 9) {
            keep();
            current = Relay();
            running = false;
            current.name = f[1];
            current.fingerprint = QString::fromLatin1(QByteArray::fromBase64(f[2].toLatin1() + "=").toHex().toUpper());
            current.address = f[6];
            const GeoIpLocation location = geo.locate(current.address.toLatin1().constData());
            current.code = location.countryCode;
            current.country = location.country;
        } else if (line.startsWith("s ")) {
            running = f.contains("Running");
            current.exit = f.contains("Exit");
            current.guard = f.contains("Guard");
        } else if (line.startsWith("w ")) {
            current.bandwidth = line.section("Bandwidth=", 1).section(' ', 0, 0).toULongLong();
        }
    }
    keep();
    return relays;
}

QStringList TstCountriesE2E::newExits()
{
    client.collectEvents();
    // Paths of every circuit tor told us about, and of those it still has.
    QMap<QString, QStringList> paths;
    QMap<QString, QString> lines;
    auto path = [&](const QString &id, const QString &hops, const QString &line) {
        if (line.contains("IS_INTERNAL") || line.contains("ONEHOP_TUNNEL"))
            return;
        // Exit circuits only: tor's timeout measurements pick any exit.
        const QString purpose = line.section("PURPOSE=", 1).section(' ', 0, 0);
        if (!purpose.isEmpty() && purpose != "GENERAL" && !purpose.startsWith("CONFLUX_"))
            return;
        const QStringList list = hops.split(',');
        if (list.size() >= 3) {
            paths[id] = list;
            lines[id] = line;
        }
    };
    for (const QString &line : client.command("GETINFO circuit-status")) {
        const QStringList f = line.split(' ');
        if (f.size() >= 3 && f[1] == "BUILT")
            path(f[0].section('=', -1), f[2], line);
    }
    QSet<QString> circuits, streams;
    for (const QString &event : qAsConst(client.events)) {
        const QStringList f = event.split(' ');
        if (f.size() < 5)
            continue;
        if (f[1] == "CIRC" && f[3] == "LAUNCHED")
            circuits << f[2];
        if (f[1] == "CIRC" && f[3] == "BUILT")
            path(f[2], f[4], event);
        // 650 STREAM <id> NEW 0 <target> SOURCE_ADDR=127.0.0.1:<port> ...
        const int source = event.indexOf("SOURCE_ADDR=");
        if (f[1] == "STREAM" && f[3] == "NEW" && source > 0 &&
            ownPorts.contains(event.mid(source + 12).section(' ', 0, 0).section(':', -1).toUShort()))
            streams << f[2];
        // 650 STREAM <id> SENTCONNECT <circuit> <target>
        if (f[1] == "STREAM" && f[3] == "SENTCONNECT" && streams.contains(f[2]))
            circuits << f[4];
    }
    QStringList exits;
    exitCircuits.clear();
    for (const QString &id : qAsConst(circuits)) {
        if (paths.contains(id)) {
            exits << paths[id].last().section('~', 0, 0).mid(1);
            exitCircuits[exits.last()] = lines[id];
        }
    }
    return exits;
}

void TstCountriesE2E::countryListMatchesTor()
{
    // The list is rebuilt now against what tor knows now.
    namedChild<QPushButton>(window, "countrylistBtn")->click();
    const QList<Relay> relays = runningRelays();
    QMap<QString, int> expected;
    for (const Relay &r : relays) {
        if (!r.country.isEmpty())
            ++expected[r.country];
    }
    QVERIFY2(expected.size() >= 3, "the test network's relays have no countries");

    auto *tree = namedChild<QTreeWidget>(window, "countryList");
    QMap<QString, int> shown;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = tree->topLevelItem(i);
        shown[row->text(0)] = row->data(1, Qt::UserRole).toInt();
        QCOMPARE(row->text(1).toInt(), row->data(1, Qt::UserRole).toInt());
        QCOMPARE(CountryInfo::lookupName(row->data(0, Qt::UserRole).toString()), row->text(0));
    }
    QCOMPARE(shown, expected);
    QCOMPARE(tree->headerItem()->text(0), QString("Country (%1)").arg(expected.size()));
    QCOMPARE(tree->headerItem()->text(1), QString("Servers (%1)").arg(relays.size()));
    QVERIFY(namedChild<QPushButton>(window, "countrylistBtn")->isEnabled());

    // The country the next tests choose: one with an exit, and other exits elsewhere.
    for (const Relay &r : relays) {
        if (r.exit && !r.country.isEmpty()) {
            target = r.code;
            targetName = r.country;
            break;
        }
    }
    QVERIFY(!target.isEmpty());
    namedChild<QTabWidget>(window, "mainWidget")->setCurrentIndex(1);
    QVERIFY(saveWidgetShot(window, "countries-page"));
}

void TstCountriesE2E::selectOnly(const QString &name)
{
    auto *selection = namedChild<QListWidget>(window, "countryselList");
    for (int i = 0; i < selection->count(); ++i)
        selection->item(i)->setSelected(true);
    namedChild<QPushButton>(window, "countryremoveBtn")->click();
    QCOMPARE(selection->count(), 0);
    auto *tree = namedChild<QTreeWidget>(window, "countryList");
    tree->clearSelection();
    const QList<QTreeWidgetItem *> rows = tree->findItems(name, Qt::MatchExactly, 0);
    QCOMPARE(rows.size(), 1);
    rows.first()->setSelected(true);
    namedChild<QPushButton>(window, "countryaddBtn")->click();
    QCOMPARE(selection->count(), 1);
    QCOMPARE(selection->item(0)->text(), name);
    QCOMPARE(namedChild<QPlainTextEdit>(window, "maincountriesEdit")->toPlainText(), name);
    QVERIFY(namedChild<QPushButton>(window, "applycountriesBtn")->isEnabled());
}

void TstCountriesE2E::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(window->torNetwork().chainCount() >= 1, 60000);
    // A Change IP still under way (tor's answer can take a while) ends first.
    QTRY_VERIFY_WITH_TIMEOUT(namedChild<QPushButton>(window, "changeBtn")->isEnabled(), 60000);
}

void TstCountriesE2E::openStreams()
{
    // Streams of our own through the daemon's SOCKS port, told apart by their source ports.
    ownPorts.clear();
    QList<QTcpSocket *> sockets;
    for (int i = 0; i < 3; ++i) {
        auto *socket = new QTcpSocket(this);
        socket->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", TorSocksPort));
        socket->connectToHost(webAddress, webPort);
        sockets << socket;
    }
    for (QTcpSocket *socket : sockets) {
        socket->waitForConnected(20000);
        ownPorts << socket->localPort();
        socket->abort();
        socket->deleteLater();
    }
}

void TstCountriesE2E::apply()
{
    namedChild<QPushButton>(window, "applycountriesBtn")->click();
    // tor has applied the options when the click returns: what it launches from now on obeys them.
    // Its answer to a command of ours comes after every event it queued for us before, those of
    // circuits from before Apply among them.
    client.command("GETINFO version");
    client.events.clear();
    QVERIFY(!namedChild<QPushButton>(window, "applycountriesBtn")->isEnabled());
    QVERIFY(!namedChild<QPushButton>(window, "cancelCountryBtn")->isEnabled());
}

void TstCountriesE2E::awaitRenewal(int chains)
{
    QTRY_VERIFY_WITH_TIMEOUT(window->torNetwork().chainCount() > chains || !window->torNetwork().isRenewing(), 90000);
}

void TstCountriesE2E::useCountryExitsThere()
{
    QVERIFY(!target.isEmpty());
    selectOnly(targetName);
    namedChild<QRadioButton>(window, "includeRadio")->click();
    settle();
    client.events.clear();
    const int chains = window->torNetwork().chainCount();
    apply();
    QCOMPARE(AppConfig::appSettings.value("StrictExitNodes"), QString("1"));
    QCOMPARE(AppConfig::appSettings.value("ExitNodes"), "{" + target + "}");
    QCOMPARE(client.conf("ExitNodes"), "{" + target + "}");

    // Change IP follows: a new chain through the chosen country.
    awaitRenewal(chains);
    if (QTest::currentTestFailed())
        return;
    auto *chain = namedChild<QLabel>(window, "chainLabel");
    QTRY_VERIFY_WITH_TIMEOUT(chain->text().section(" -> ", -1).startsWith(target + " "), 60000);
    openStreams();
    const QStringList exits = newExits();
    QVERIFY2(!exits.isEmpty(), "none of our streams got an exit circuit after Apply");
    QSet<QString> wanted;
    for (const Relay &r : runningRelays()) {
        if (r.code == target)
            wanted << r.fingerprint;
    }
    for (const QString &fp : exits)
        QVERIFY2(wanted.contains(fp), qPrintable(fp + " is not in " + target + ": " + exitCircuits.value(fp)));
}

void TstCountriesE2E::excludeCountryNeverExits()
{
    QVERIFY(!target.isEmpty());
    selectOnly(targetName);
    namedChild<QRadioButton>(window, "exludeRadio")->click();
    settle();
    client.events.clear();
    const int chains = window->torNetwork().chainCount();
    apply();
    QCOMPARE(AppConfig::appSettings.value("StrictExitNodes"), QString("0"));
    QCOMPARE(AppConfig::appSettings.value("ExitNodes"), QString());
    QVERIFY(client.conf("ExcludeNodes").split(',').contains("{" + target + "}"));
    QCOMPARE(client.conf("ExitNodes"), QString());

    awaitRenewal(chains);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!namedChild<QLabel>(window, "chainLabel")->text().section(" -> ", -1).startsWith(target + " "));
    openStreams();
    const QStringList exits = newExits();
    QVERIFY2(!exits.isEmpty(), "none of our streams got an exit circuit after Apply");
    for (const Relay &r : runningRelays()) {
        if (r.code == target)
            QVERIFY2(!exits.contains(r.fingerprint), qPrintable(r.name + " was used as exit"));
    }
}

void TstCountriesE2E::slowRelaysJoinExcludedCountry()
{
    // Exclude mode from the last test stays: the country must survive the slow-relay list.
    QCOMPARE(AppConfig::appSettings.value("StrictExitNodes"), QString("0"));
    const QList<Relay> relays = runningRelays();
    QList<quint64> bandwidths;
    for (const Relay &r : relays) {
        if (!bandwidths.contains(r.bandwidth))
            bandwidths << r.bandwidth;
    }
    std::sort(bandwidths.begin(), bandwidths.end());
    QVERIFY2(bandwidths.size() >= 3, "the test relays need different bandwidths");
    // The third smallest bandwidth as the minimum, in the setting's unit (x1024 KiB/s), rounded up
    // to the form's four decimals: the two smaller ones are then slow.
    const double setting = std::ceil(bandwidths.at(2) / 1024.0 * 10000) / 10000;
    const QString text = QString::number(setting, 'f', 4);
    const int minSpeed = int(text.toFloat() * 1024);
    QStringList slow, fast;
    for (const Relay &r : relays)
        (r.bandwidth < quint64(minSpeed) ? slow : fast) << r.fingerprint;
    QVERIFY2(slow.size() >= 2 && !fast.isEmpty(), qPrintable(text));

    QWidget *form = applySpeed(text);
    QVERIFY(form);
    QVERIFY(!form->isVisible());
    QCOMPARE(AppConfig::appSettings.value("minispeed"), text);
    QCOMPARE(namedChild<QLineEdit>(window, "speedEdit")->text(), text + " Mbit/sec");
    QCOMPARE(namedChild<QTabWidget>(window, "mainWidget")->currentIndex(), 1);

    const QStringList excluded = client.conf("ExcludeNodes").split(',');
    QVERIFY2(excluded.contains("{" + target + "}"), qPrintable(excluded.join(',')));
    for (const QString &fp : slow)
        QVERIFY2(excluded.contains(fp), qPrintable(fp + " missing from " + excluded.join(',')));
    for (const QString &fp : fast)
        QVERIFY2(!excluded.contains(fp), qPrintable(fp + " excluded"));
    QCOMPARE(namedChild<QTreeWidget>(window, "countryList")->headerItem()->text(1),
             QString("Servers (%1)").arg(fast.size()));
    QVERIFY(saveWidgetShot(window, "countries-page-slow"));

    // The Home page sums it up.
    QCOMPARE(namedChild<QPlainTextEdit>(window, "maincountriesEdit")->toPlainText(), targetName);
    namedChild<QTabWidget>(window, "mainWidget")->setCurrentIndex(0);
    QVERIFY(saveWidgetShot(window, "countries-home"));
}

QWidget *TstCountriesE2E::applySpeed(const QString &text)
{
    namedChild<QPushButton>(window, "speedBtn")->click();
    QWidget *form = nullptr;
    auto findForm = [&form] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == "Speed Setting")
                form = w;
        }
        return form != nullptr;
    };
    if (!QTest::qWaitFor(findForm, 5000))
        return nullptr;
    [&] {
        QCOMPARE(form->size(), QSize(376, 188));
        auto *box = form->findChild<QComboBox *>("speedBox");
        QVERIFY(box);
        box->setEditText(text);
        QVERIFY(form->findChild<QPushButton *>("applyBtn")->isEnabled());
        QVERIFY(saveWidgetShot(form, "countries-speed"));
        QTest::mouseClick(form->findChild<QPushButton *>("applyBtn"), Qt::LeftButton);
    }();
    return form;
}

// A minimum above every guard's bandwidth leaves tor no chain: the window
// says so, naming the setting, shows no chain, and Undo brings one back.
// (The minimum of the last test already excludes the guards, the
// authorities, whose consensus bandwidth is 0: start from no minimum.)
void TstCountriesE2E::speedThatExcludesEveryGuardIsTold()
{
    QTRY_COMPARE_WITH_TIMEOUT(window->anonymityState(), int(AnonymityState::Established), 30000);
    QVERIFY(applySpeed("0"));
    QTRY_VERIFY_WITH_TIMEOUT(!namedChild<QLabel>(window, "chainLabel")->text().isEmpty(), 90000);
    QVERIFY(!window->findChild<QMessageBox *>("chainCheckBox"));
    const QString before = AppConfig::appSettings.value("minispeed");
    QCOMPARE(before, QString("0"));
    quint64 fastestGuard = 0;
    for (const Relay &r : runningRelays()) {
        if (r.guard)
            fastestGuard = qMax(fastestGuard, r.bandwidth);
    }
    const QString text = QString::number(std::ceil((fastestGuard + 1) / 1024.0 * 10000) / 10000, 'f', 4);
    QWidget *form = applySpeed(text);
    QVERIFY(form);
    QCOMPARE(AppConfig::appSettings.value("minispeed"), text);
    // The chain built before the change is not shown as the current one.
    QCOMPARE(namedChild<QLabel>(window, "chainLabel")->text(), QString());
    const QString told =
        QString("No chain can be built with these settings: minimum relay speed %1 Mbit/sec.").arg(text);
    QTRY_COMPARE_WITH_TIMEOUT(namedChild<QLabel>(window, "statusLabel")->text(), told, 60000);
    QCOMPARE(namedChild<QLabel>(window, "chainLabel")->text(), QString());
    // The status page, not the chain page, and no green shield.
    QCOMPARE(namedChild<QStackedWidget>(window, "addressFrame")->currentIndex(), 0);
    QCOMPARE(namedChild<QLabel>(window, "anonymityStatus")->text(), QString("No chain"));
    auto *box = window->findChild<QMessageBox *>("chainCheckBox");
    QVERIFY(box && box->isVisible());
    QVERIFY(box->text().startsWith(told));
    namedChild<QTabWidget>(window, "mainWidget")->setCurrentIndex(0);
    QVERIFY(saveWidgetShot(window, "countries-no-chain"));
    QVERIFY(saveWidgetShot(box, "countries-no-chain-box"));

    QTest::mouseClick(box->findChild<QPushButton *>("undoButton"), Qt::LeftButton);
    QCOMPARE(AppConfig::appSettings.value("minispeed"), before);
    QCOMPARE(namedChild<QLineEdit>(window, "speedEdit")->text(), before + " Mbit/sec");
    QTRY_VERIFY_WITH_TIMEOUT(!namedChild<QLabel>(window, "chainLabel")->text().isEmpty(), 90000);
    QCOMPARE(namedChild<QLabel>(window, "statusLabel")->text(), QString("Connected to the Corvane network!"));
    QCOMPARE(namedChild<QStackedWidget>(window, "addressFrame")->currentIndex(), 1);
    QVERIFY(!window->findChild<QMessageBox *>("chainCheckBox"));
}

QTEST_MAIN(TstCountriesE2E)
#include "tst_countries_e2e.moc"
