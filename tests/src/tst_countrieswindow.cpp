// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "appconfig.h"
#include "common/platform/namedmutex.h"
#include "countryinfo.h"
#include "countryselection.h"
#include "fakecontrolserver.h"
#include "mainwindow.h"
#include "redirect/sharedlayout.h"
#include "screens.h"
#include "sharedblock.h"
#include "torcontrol/torcontrol.h"
#include "torlaunch.h"

// The Countries page, the country summary and the speed form, without a daemon.
class TstCountriesWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void initialState();
    void loadSelection_data();
    void loadSelection();
    void addAndRemove();
    void applyWithoutTor_data();
    void applyWithoutTor();
    void cancelReloads();
    void applyWhileConnected_data();
    void applyWhileConnected();
    void setupButtonShowsCountries();
    void speedForm();
    void speedFormKeepsWhatIsTyped_data();
    void speedFormKeepsWhatIsTyped();

private:
    void fillCountryList(const QList<QPair<QString, QString>> &rows);
    void select(const QStringList &names);
    QStringList selection() const;
    QString nextBoxText(const std::function<void()> &action);

    MainWindow *window = nullptr;
    NamedMutex *service = nullptr;
};

void TstCountriesWindow::initTestCase()
{
    QVERIFY(QDir::setCurrent(CORVANE_PROGRAM_DIR));
    qputenv("CORVANE_SHM_TAG", "countrieswin" + QByteArray::number(QCoreApplication::applicationPid()));
    AppConfig::fillDefaults();
    AppConfig::computeFolders();
    QDir().mkpath(AppConfig::dataFolder);
    AppConfig::appSettings.load(AppConfig::appSettingsPath());
    AppConfig::appSettings.entry("probehost") = "127.0.0.1";
    AppConfig::appSettings.entry("ExitNodes") = "{se},{at}";
    service = new NamedMutex(CORVANE_SERVICE_MUTEX_NAME);
    QVERIFY(service->create());
    window = new MainWindow;
    window->show();
}

void TstCountriesWindow::cleanupTestCase()
{
    delete window;
    delete service;
}

QString TstCountriesWindow::nextBoxText(const std::function<void()> &action)
{
    QString text;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            text = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    timer.start(20);
    action();
    return text;
}

void TstCountriesWindow::initialState()
{
    // Loaded at construction: no StrictExitNodes means use mode.
    QVERIFY(namedChild<QRadioButton>(window, "includeRadio")->isChecked());
    QVERIFY(!namedChild<QRadioButton>(window, "exludeRadio")->isChecked());
    QCOMPARE(selection(), (QStringList{"Austria ", "Sweden"}));
    QCOMPARE(namedChild<QPlainTextEdit>(window, "maincountriesEdit")->toPlainText(), QString("Austria ,Sweden"));
    // Checking the radio button while loading enabled both buttons.
    QVERIFY(namedChild<QPushButton>(window, "applycountriesBtn")->isEnabled());
    QVERIFY(namedChild<QPushButton>(window, "cancelCountryBtn")->isEnabled());
    auto *tree = namedChild<QTreeWidget>(window, "countryList");
    QCOMPARE(tree->headerItem()->text(0), QString("Countrys"));
    QCOMPARE(tree->headerItem()->text(1), QString("Servers"));
    QCOMPARE(tree->columnWidth(0), 140);
    QCOMPARE(tree->selectionMode(), QAbstractItemView::ContiguousSelection);
    QVERIFY(tree->isSortingEnabled());
    QCOMPARE(namedChild<QLineEdit>(window, "speedEdit")->text(), QString("0.5 Mbit/sec"));
    // The minimum shown on the first run is the one the filter applies.
    QCOMPARE(window->torNetwork().minimumSpeed(), 512);
}

void TstCountriesWindow::loadSelection_data()
{
    QTest::addColumn<QString>("strict");
    QTest::addColumn<QString>("exitNodes");
    QTest::addColumn<QString>("excludeNodes");
    QTest::addColumn<bool>("useMode");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("unknown code dropped") << "1"
                                          << "{de},{xx}"
                                          << "" << true << QStringList{"Germany"};
    QTest::newRow("missing strict is use") << QString() << "{NL}"
                                           << "{FR}" << true << QStringList{"Netherlands"};
    QTest::newRow("exclude mode reads ExcludeNodes")
        << "0"
        << "{NL}"
        << "{MX},{DE},{FR}" << false << QStringList{"France", "Germany", "Mexico "};
    QTest::newRow("empty") << "0"
                           << ""
                           << "" << false << QStringList();
}

void TstCountriesWindow::loadSelection()
{
    QFETCH(QString, strict);
    QFETCH(QString, exitNodes);
    QFETCH(QString, excludeNodes);
    QFETCH(bool, useMode);
    QFETCH(QStringList, names);
    if (strict.isNull())
        AppConfig::appSettings.clear();
    else
        AppConfig::appSettings.entry("StrictExitNodes") = strict;
    AppConfig::appSettings.entry("ExitNodes") = exitNodes;
    AppConfig::appSettings.entry("ExcludeNodes") = excludeNodes;
    window->loadCountrySelection();
    QCOMPARE(namedChild<QRadioButton>(window, "includeRadio")->isChecked(), useMode);
    QCOMPARE(namedChild<QRadioButton>(window, "exludeRadio")->isChecked(), !useMode);
    QCOMPARE(selection(), names);
    QCOMPARE(namedChild<QPlainTextEdit>(window, "maincountriesEdit")->toPlainText(), names.join(','));
}

void TstCountriesWindow::fillCountryList(const QList<QPair<QString, QString>> &rows)
{
    auto *tree = namedChild<QTreeWidget>(window, "countryList");
    tree->clear();
    for (const auto &row : rows) {
        auto *item = new QTreeWidgetItem;
        item->setText(0,
                      CountryInfo::lookupName(row.second).isEmpty() ? row.first : CountryInfo::lookupName(row.second));
        item->setData(0, Qt::UserRole, row.second);
        item->setData(1, Qt::DisplayRole, 1);
        tree->addTopLevelItem(item);
    }
}

void TstCountriesWindow::select(const QStringList &names)
{
    auto *tree = namedChild<QTreeWidget>(window, "countryList");
    tree->clearSelection();
    for (const QString &name : names)
        tree->findItems(name, Qt::MatchExactly, 0).value(0)->setSelected(true);
}

QStringList TstCountriesWindow::selection() const
{
    QStringList names;
    auto *list = namedChild<QListWidget>(window, "countryselList");
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

void TstCountriesWindow::addAndRemove()
{
    AppConfig::appSettings.entry("StrictExitNodes") = "1";
    AppConfig::appSettings.entry("ExitNodes") = "";
    window->loadCountrySelection();
    fillCountryList({{"", "DE"}, {"", "NL"}, {"", "SE"}});
    select({"Netherlands", "Germany"});
    namedChild<QPushButton>(window, "countryaddBtn")->click();
    QCOMPARE(selection(), (QStringList{"Germany", "Netherlands"}));
    // A country already chosen is not added twice.
    select({"Germany", "Sweden"});
    namedChild<QPushButton>(window, "countryaddBtn")->click();
    QCOMPARE(selection(), (QStringList{"Germany", "Netherlands", "Sweden"}));
    QCOMPARE(namedChild<QPlainTextEdit>(window, "maincountriesEdit")->toPlainText(),
             QString("Germany,Netherlands,Sweden"));
    auto *list = namedChild<QListWidget>(window, "countryselList");
    QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QString("DE"));

    // Remove with nothing selected does nothing; with a selection removes it.
    list->clearSelection();
    namedChild<QPushButton>(window, "countryremoveBtn")->click();
    QCOMPARE(list->count(), 3);
    list->item(1)->setSelected(true);
    namedChild<QPushButton>(window, "countryremoveBtn")->click();
    QCOMPARE(selection(), (QStringList{"Germany", "Sweden"}));
    QCOMPARE(namedChild<QPlainTextEdit>(window, "maincountriesEdit")->toPlainText(), QString("Germany,Sweden"));
    QVERIFY(namedChild<QPushButton>(window, "applycountriesBtn")->isEnabled());
}

void TstCountriesWindow::applyWithoutTor_data()
{
    QTest::addColumn<bool>("useMode");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("strict");
    QTest::addColumn<QString>("exitNodes");
    QTest::addColumn<QString>("excludeNodes");
    QTest::newRow("use DE NL") << true << QStringList{"NL", "DE"} << "1"
                               << "{DE},{NL}"
                               << "";
    QTest::newRow("exclude nothing") << false << QStringList() << "0"
                                     << ""
                                     << "";
    QTest::newRow("exclude SE") << false << QStringList{"SE"} << "0"
                                << ""
                                << "{SE}";
}

void TstCountriesWindow::applyWithoutTor()
{
    QFETCH(bool, useMode);
    QFETCH(QStringList, codes);
    QFETCH(QString, strict);
    QFETCH(QString, exitNodes);
    QFETCH(QString, excludeNodes);
    fillCountryList({{"", "DE"}, {"", "NL"}, {"", "SE"}});
    auto *list = namedChild<QListWidget>(window, "countryselList");
    list->clear();
    QStringList names;
    for (const QString &code : codes)
        names << CountryInfo::lookupName(code);
    select(names);
    namedChild<QPushButton>(window, "countryaddBtn")->click();
    namedChild<QRadioButton>(window, useMode ? "includeRadio" : "exludeRadio")->click();
    QVERIFY(namedChild<QPushButton>(window, "applycountriesBtn")->isEnabled());
    namedChild<QPushButton>(window, "applycountriesBtn")->click();
    QCOMPARE(AppConfig::appSettings.value("StrictExitNodes"), strict);
    QCOMPARE(AppConfig::appSettings.value("ExitNodes"), exitNodes);
    QCOMPARE(AppConfig::appSettings.value("ExcludeNodes"), excludeNodes);
    // Saved, and Tor is not running: the buttons go off until the next edit.
    VarStore saved(AppConfig::appSettingsPath());
    QCOMPARE(saved.value("StrictExitNodes"), strict);
    QCOMPARE(saved.value("ExitNodes"), exitNodes);
    QCOMPARE(saved.value("ExcludeNodes"), excludeNodes);
    QVERIFY(!namedChild<QPushButton>(window, "applycountriesBtn")->isEnabled());
    QVERIFY(!namedChild<QPushButton>(window, "cancelCountryBtn")->isEnabled());
}

void TstCountriesWindow::cancelReloads()
{
    CountrySelection::store(AppConfig::appSettings, false, "{SE}");
    window->loadCountrySelection();
    fillCountryList({{"", "DE"}});
    select({"Germany"});
    namedChild<QPushButton>(window, "countryaddBtn")->click();
    namedChild<QRadioButton>(window, "includeRadio")->click();
    QCOMPARE(selection(), (QStringList{"Germany", "Sweden"}));
    namedChild<QPushButton>(window, "cancelCountryBtn")->click();
    QCOMPARE(selection(), QStringList{"Sweden"});
    QVERIFY(namedChild<QRadioButton>(window, "exludeRadio")->isChecked());
    QCOMPARE(namedChild<QPlainTextEdit>(window, "maincountriesEdit")->toPlainText(), QString("Sweden"));
    QVERIFY(namedChild<QPushButton>(window, "applycountriesBtn")->isEnabled());
    QVERIFY(namedChild<QPushButton>(window, "cancelCountryBtn")->isEnabled());
}

void TstCountriesWindow::applyWhileConnected_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("accepted") << false;
    QTest::newRow("refused") << true;
}

void TstCountriesWindow::applyWhileConnected()
{
    QFETCH(bool, refused);
    TorControl *tc = window->controller();
    const QString slow(40, QLatin1Char('A'));
    QString spaced;
    for (int i = 0; i < 40; i += 4)
        spaced += (i ? " " : "") + slow.mid(i, 4);
    auto relay = [&](int bandwidth) {
        const QString b = QString::number(bandwidth);
        return RelayDescriptor(
            {"router slow 198.51.100.9 9001 0 0", "fingerprint " + spaced, "bandwidth " + b + " " + b + " " + b},
            false);
    };
    {
        FakeControlServer server;
        server.setRelays({});
        // The window proves itself with the cookie tor would have written.
        const QByteArray cookie(32, '\x21');
        server.setCookie(cookie);
        QVERIFY(QDir().mkpath(torDataDirectory(AppConfig::dataFolder)));
        QFile cookieFile(torCookieFile(AppConfig::dataFolder));
        QVERIFY(cookieFile.open(QIODevice::WriteOnly) && cookieFile.write(cookie) == 32);
        cookieFile.close();
        QVERIFY(server.start());
        QSignalSpy connected(tc, &TorControl::connected);
        tc->connect(QHostAddress::LocalHost, server.port());
        QVERIFY(connected.wait(10000) || tc->isConnected());
        // The window authenticates and sends its options as the connection comes up.
        QTRY_VERIFY_WITH_TIMEOUT(server.commands().contains("TAKEOWNERSHIP"), 10000);
        server.setRefuseSetConf(refused);

        // A slow relay the filter has listed travels with the excluded country.
        window->torNetwork().setMinSpeed(512);
        QVERIFY(!window->torNetwork().filterRelay(relay(1024)));

        fillCountryList({{"", "DE"}});
        namedChild<QListWidget>(window, "countryselList")->clear();
        select({"Germany"});
        namedChild<QPushButton>(window, "countryaddBtn")->click();
        namedChild<QRadioButton>(window, "exludeRadio")->click();
        // Accepted, Apply goes on with Change IP, which is refused before the circuit is there.
        const QString message = nextBoxText([&] { namedChild<QPushButton>(window, "applycountriesBtn")->click(); });
        QCOMPARE(message, refused ? QString("Set Countries failed.") : QString("Corvane Proxy Chain is not started."));
        QCOMPARE(namedChild<QPushButton>(window, "applycountriesBtn")->isEnabled(), refused);
        QCOMPARE(namedChild<QPushButton>(window, "cancelCountryBtn")->isEnabled(), refused);
        QCOMPARE(AppConfig::appSettings.value("ExcludeNodes"), QString("{DE}"));

        // The window authenticated when the connection came up and sent its options then;
        // Apply's request is the last one with every collected option.
        const QStringList setconf = server.commands().filter(QRegularExpression("^SETCONF .*Socks5Proxy"));
        QVERIFY(setconf.size() >= 2);
        const QString first = setconf.last();
        for (const QString &option : {QString("StrictNodes=\"0\""), QString("ExcludeNodes=\"{DE},%1\"").arg(slow),
                                      QString("ExitNodes"), QString("Socks5Proxy")})
            QVERIFY2(first.contains(option), qPrintable(first));
        QVERIFY(!server.commands().contains("SIGNAL NEWNYM"));
        QVERIFY(window->torNetwork().filterRelay(relay(1 << 20)));
    }
    // The fake port is gone, and with it the connection.
    QTRY_VERIFY_WITH_TIMEOUT(!tc->isConnected(), 10000);
}

void TstCountriesWindow::setupButtonShowsCountries()
{
    namedChild<QTabWidget>(window, "mainWidget")->setCurrentIndex(0);
    namedChild<QPushButton>(window, "countrysetBtn")->click();
    QCOMPARE(namedChild<QTabWidget>(window, "mainWidget")->currentIndex(), 1);
    namedChild<QTabWidget>(window, "mainWidget")->setCurrentIndex(0);
}

void TstCountriesWindow::speedForm()
{
    AppConfig::appSettings.entry("minispeed") = "1";
    namedChild<QPushButton>(window, "speedBtn")->click();
    QWidget *form = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == "Speed Setting")
            form = w;
    }
    QVERIFY(form);
    QCOMPARE(form->size(), QSize(376, 188));
    QVERIFY(!form->parentWidget());
    auto *box = form->findChild<QComboBox *>("speedBox");
    auto *apply = form->findChild<QPushButton *>("applyBtn");
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), QString("0.2"));
    QCOMPARE(box->itemText(2), QString("1"));
    QCOMPARE(apply->text(), QString("Apply speed settings"));

    // The same number in another spelling is no change.
    QVERIFY(!apply->isEnabled());
    box->setEditText("1.0");
    QVERIFY(!apply->isEnabled());
    box->setEditText("3");
    QVERIFY(apply->isEnabled());
    box->setEditText("01");
    QVERIFY(apply->isEnabled());
    QCOMPARE(nextBoxText([&] { apply->click(); }), QString("Nothing to do."));
    QVERIFY(form->isVisible());
    QCOMPARE(AppConfig::appSettings.value("minispeed"), QString("1"));

    // The validator refuses text that is not a number from 0 to 100.
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), "abc");
    QCOMPARE(box->currentText(), QString());
    QTest::keyClicks(box->lineEdit(), "2");
    QVERIFY(apply->isEnabled());
    apply->click();
    QVERIFY(!form->isVisible());
    QVERIFY(!apply->isEnabled());
    QCOMPARE(AppConfig::appSettings.value("minispeed"), QString("2"));
    QCOMPARE(VarStore(AppConfig::appSettingsPath()).value("minispeed"), QString("2"));
    QCOMPARE(namedChild<QLineEdit>(window, "speedEdit")->text(), QString("2 Mbit/sec"));
    QCOMPARE(window->torNetwork().minimumSpeed(), 2048);
    // Not established: the list is not rebuilt and the page stays.
    QCOMPARE(namedChild<QTabWidget>(window, "mainWidget")->currentIndex(), 0);
}

void TstCountriesWindow::speedFormKeepsWhatIsTyped_data()
{
    QTest::addColumn<QString>("typed");
    // "0" is the start of listed items, which the box must not complete.
    QTest::newRow("0") << "0";
    QTest::newRow("0.25") << "0.25";
}

void TstCountriesWindow::speedFormKeepsWhatIsTyped()
{
    QFETCH(QString, typed);
    AppConfig::appSettings.entry("minispeed") = "1";
    namedChild<QPushButton>(window, "speedBtn")->click();
    QWidget *form = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == "Speed Setting")
            form = w;
    }
    QVERIFY(form);
    auto *box = form->findChild<QComboBox *>("speedBox");
    QApplication::setActiveWindow(form);
    box->lineEdit()->setFocus();
    QTRY_VERIFY(box->lineEdit()->hasFocus());
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), typed);
    QCOMPARE(box->currentText(), typed);
    form->findChild<QPushButton *>("applyBtn")->click();
    QCOMPARE(AppConfig::appSettings.value("minispeed"), typed);
}

QTEST_MAIN(TstCountriesWindow)
#include "tst_countrieswindow.moc"
