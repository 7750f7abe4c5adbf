// SPDX-License-Identifier: GPL-3.0-or-later
// The program in the user's language: started under a German locale, the
// window and dialogs read German, texts still fit, messages put their
// pieces where the translation wants them, and a language or program folder
// without a translation keeps the English texts. The German catalogue is
// complete for the sources as they are now.
#include "anonymityview.h"
#include "appconfig.h"
#include "apptranslations.h"
#include "common/platform/sharedmemory.h"
#include "countryinfo.h"
#include "mainwindow.h"
#include "programdlg.h"
#include "redirect/sharedlayout.h"
#include "screens.h"
#include "settingdlg.h"
#include "speedsetingform.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDomDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

void dropTranslators()
{
    for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

QString placeholders(const QString &text)
{
    QStringList found;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    found.sort();
    return found.join(QLatin1Char(' '));
}

bool hasMnemonic(const QString &text)
{
    return text.contains(QRegularExpression(QStringLiteral("&[^&\\s;]"))) && !text.contains(QLatin1String("<html"));
}

// The messages of a catalogue that are not finished or do not keep their
// source's placeholders, mnemonic and line ending.
QStringList catalogueProblems(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read ") + path};
    QDomDocument doc;
    if (!doc.setContent(&file))
        return {QStringLiteral("not XML: ") + path};
    QStringList problems;
    const QDomNodeList messages = doc.elementsByTagName(QStringLiteral("message"));
    for (int i = 0; i < messages.count(); ++i) {
        const QDomElement message = messages.at(i).toElement();
        const QString source = message.firstChildElement(QStringLiteral("source")).text();
        const QDomElement translation = message.firstChildElement(QStringLiteral("translation"));
        const QString text = translation.text();
        const QString context = message.parentNode().firstChildElement(QStringLiteral("name")).text();
        const QString where = context + QStringLiteral(": ") + source.left(60);
        if (translation.attribute(QStringLiteral("type")) == QLatin1String("unfinished") || text.isEmpty())
            problems << QStringLiteral("unfinished ") + where;
        else if (placeholders(source) != placeholders(text))
            problems << QStringLiteral("placeholders differ ") + where;
        else if (hasMnemonic(source) != hasMnemonic(text))
            problems << QStringLiteral("mnemonic differs ") + where;
        else if (source.endsWith(QLatin1Char('\n')) != text.endsWith(QLatin1Char('\n')))
            problems << QStringLiteral("line ending differs ") + where;
    }
    return problems;
}

// Buttons, tabs and one-line labels of window whose text is cut off.
QStringList clippedTexts(QWidget *window)
{
    QStringList clipped;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (b->isVisible() && !b->text().isEmpty() && !qobject_cast<QTabBar *>(b->parentWidget()) &&
            b->width() < b->sizeHint().width())
            clipped << QStringLiteral("%1 \"%2\" %3 < %4")
                           .arg(b->objectName(), shownText(b->text()))
                           .arg(b->width())
                           .arg(b->sizeHint().width());
    }
    for (QLabel *l : window->findChildren<QLabel *>()) {
        if (l->isVisible() && !l->wordWrap() && !l->text().isEmpty() && l->width() < l->sizeHint().width())
            clipped << QStringLiteral("%1 \"%2\"").arg(l->objectName(), l->text());
    }
    for (QTabBar *bar : window->findChildren<QTabBar *>()) {
        for (int i = 0; bar->isVisible() && i < bar->count(); ++i)
            if (bar->tabRect(i).width() < bar->fontMetrics().horizontalAdvance(shownText(bar->tabText(i))))
                clipped << QStringLiteral("tab \"%1\"").arg(bar->tabText(i));
    }
    return clipped;
}

} // namespace

class TstTranslations : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QStringList loaded;

    static void show(QWidget *w)
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::qWait(50);
    }

    // Every page of the window's tab widget: shown, screenshot and checked
    // for clipped texts.
    static QStringList shootPages(QWidget *w, const QString &name)
    {
        QStringList clipped;
        auto *tabs = w->findChild<QTabWidget *>();
        const int pages = tabs ? tabs->count() : 1;
        for (int i = 0; i < pages; ++i) {
            if (tabs)
                tabs->setCurrentIndex(i);
            QTest::qWait(50);
            const QString shot = tabs ? QStringLiteral("%1-%2-de").arg(name).arg(i) : name + QStringLiteral("-de");
            if (!saveWidgetShot(w, shot))
                clipped << QStringLiteral("no screenshot ") + shot;
            for (const QString &c : clippedTexts(w))
                clipped << shot + QStringLiteral(": ") + c;
        }
        return clipped;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QCOMPARE(QLocale::system().language(), QLocale::German);
        loaded = AppTranslations::install(qApp, CORVANE_PROGRAM_DIR);
        QVERIFY(prepareWindowTest(dir.path(), "firefox\nchromium\n", true));
    }

    void cleanupTestCase() { SharedMemory::remove(CORVANE_CONFIG_BLOCK_NAME); }

    void systemLocaleLoadsTheProgramsTranslation()
    {
        QVERIFY(!loaded.isEmpty());
        QCOMPARE(QFileInfo(loaded.first()).fileName(), QStringLiteral("corvane_de.qm"));
        QCOMPARE(QFileInfo(loaded.first()).absolutePath(),
                 QFileInfo(AppTranslations::folder(CORVANE_PROGRAM_DIR)).absoluteFilePath());
    }

    void windowReadsGerman_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << "startBtn"
                               << "&Anonym starten";
        QTest::newRow("stop") << "stopBtn"
                              << "S&toppen";
        QTest::newRow("change") << "changeBtn"
                                << "IP &wechseln";
        QTest::newRow("settings") << "settingBtn"
                                  << "&Einstellungen";
        QTest::newRow("exit") << "exitBtn"
                              << "&Beenden";
        QTest::newRow("use countries") << "includeRadio"
                                       << "&Diese Länder verwenden";
        QTest::newRow("status") << "label"
                                << "Status:";
        QTest::newRow("chain") << "label_2"
                               << "Aktuelle Proxykette:";
    }
    void windowReadsGerman()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        MainWindow w;
        QObject *o = w.findChild<QObject *>(name);
        QVERIFY2(o, qPrintable(name));
        if (auto *b = qobject_cast<QAbstractButton *>(o))
            QCOMPARE(b->text(), text);
        else
            QCOMPARE(qobject_cast<QLabel *>(o)->text(), text);
    }

    void pagesAndDialogsReadGermanAndFit()
    {
        QStringList problems;
        {
            MainWindow w;
            show(&w);
            auto *tabs = namedChild<QTabWidget>(&w, "mainWidget");
            QStringList titles;
            for (int i = 0; i < tabs->count(); ++i)
                titles << tabs->tabText(i);
            QCOMPARE(titles, QStringList({"&Start", "&Länder", "&Verbindungen", "Fehlers&uche"}));
            // A setting shown with its unit from a placeholder.
            QVERIFY2(namedChild<QLineEdit>(&w, "speedEdit")->text().endsWith(QStringLiteral(" Mbit/s")),
                     qPrintable(namedChild<QLineEdit>(&w, "speedEdit")->text()));
            problems << shootPages(&w, QStringLiteral("mainwindow"));
        }
        {
            SettingDlg dlg;
            show(&dlg);
            QCOMPARE(dlg.windowTitle(), QStringLiteral("Einstellungen"));
            QCOMPARE(namedChild<QAbstractButton>(&dlg, "repairinstallBtn")->text(),
                     QStringLiteral("&Installation reparieren"));
            problems << shootPages(&dlg, QStringLiteral("settingdlg"));
        }
        {
            ProgramDlg dlg;
            show(&dlg);
            QCOMPARE(dlg.windowTitle(), QStringLiteral("%1 – Einstellungen").arg(AppConfig::productTitle));
            QCOMPARE(namedChild<QAbstractButton>(&dlg, "addBtn")->text(), QStringLiteral("Programm &hinzufügen"));
            problems << shootPages(&dlg, QStringLiteral("programdlg"));
        }
        {
            SpeedSetingForm form;
            show(&form);
            problems << shootPages(&form, QStringLiteral("speedform"));
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Pieces go where the translation puts them.
    void messagesFillTheirPlaceholders()
    {
        QCOMPARE(AnonymityView::newIdentityMessage(QStringLiteral("DE 1.2.3.4")),
                 QStringLiteral("Alle folgenden Verbindungen verwenden die neue Proxykette: DE 1.2.3.4"));
        QCOMPARE(AnonymityView::chainTooltip(QStringLiteral("X")), QStringLiteral("Proxykette angewendet: \r\nX"));
        QCOMPARE(CountryInfo::lookupName(QStringLiteral("de")), QStringLiteral("Deutschland"));
        QCOMPARE(CountryInfo::lookupName(QStringLiteral("at")), QStringLiteral("Österreich"));
    }

    // A region without a file of its own gets its language's.
    void regionsFindTheirLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("Austria") << "de_AT";
        QTest::newRow("Switzerland") << "de_CH";
    }
    void regionsFindTheirLanguage()
    {
        QFETCH(QString, locale);
        dropTranslators();
        const QStringList files = AppTranslations::install(qApp, CORVANE_PROGRAM_DIR, QLocale(locale));
        QVERIFY(!files.isEmpty());
        QCOMPARE(QFileInfo(files.first()).fileName(), QStringLiteral("corvane_de.qm"));
        QCOMPARE(CountryInfo::lookupName(QStringLiteral("de")), QStringLiteral("Deutschland"));
    }

    // The last: it takes the translators away.
    void withoutATranslationTheTextsStayEnglish_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("programFolder");
        QTest::newRow("language without a translation") << "fr_FR" << true;
        QTest::newRow("folder without translations") << "de_DE" << false;
        QTest::newRow("English") << "en_US" << true;
    }
    void withoutATranslationTheTextsStayEnglish()
    {
        QFETCH(QString, locale);
        QFETCH(bool, programFolder);
        dropTranslators();
        QTemporaryDir empty;
        const QStringList files = AppTranslations::install(
            qApp, programFolder ? QStringLiteral(CORVANE_PROGRAM_DIR) : empty.path(), QLocale(locale));
        QVERIFY2(files.filter(QStringLiteral("corvane_")).isEmpty(), qPrintable(files.join(' ')));
        SettingDlg dlg;
        QCOMPARE(namedChild<QAbstractButton>(&dlg, "repairinstallBtn")->text(), QStringLiteral("&Repair Installation"));
        QCOMPARE(AnonymityView::newIdentityMessage(QStringLiteral("C")),
                 QStringLiteral("All subsequent connections will use the new proxy chain: C"));
        QCOMPARE(CountryInfo::lookupName(QStringLiteral("de")), QStringLiteral("Germany"));
    }

    // Every message of the sources is in the German catalogue, finished and
    // with its source's placeholders and mnemonic.
    void germanCatalogueIsComplete()
    {
        const QString shipped = QStringLiteral(CORVANE_SOURCE_DIR "/translations/corvane_de.ts");
        QStringList problems = catalogueProblems(shipped);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

        // Refreshed from the sources as they are now: nothing new is missing.
        const QString copy = dir.path() + QStringLiteral("/corvane_de.ts");
        QVERIFY(QFile::copy(shipped, copy));
        QProcess lupdate;
        lupdate.setWorkingDirectory(QStringLiteral(CORVANE_SOURCE_DIR));
        lupdate.start(QStringLiteral(CORVANE_LUPDATE),
                      {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                       QStringLiteral("src"), QStringLiteral("common"), QStringLiteral("torcontrol"),
                       QStringLiteral("-ts"), copy});
        QVERIFY(lupdate.waitForFinished(120000));
        QCOMPARE(lupdate.exitCode(), 0);
        problems = catalogueProblems(copy);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

int main(int argc, char *argv[])
{
    // The user's language as a German desktop session gives it.
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qunsetenv("LANGUAGE");
    qputenv("LANG", "de_DE.UTF-8");
    QApplication app(argc, argv);
    TstTranslations test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translations.moc"
