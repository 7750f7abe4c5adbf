// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard and screen-reader reach of the real windows on an X display: every
// control a user can reach has a name a screen reader reads out (asked
// through QAccessible), every button and page has a mnemonic, no two
// mnemonics meet on one page, and labels with a mnemonic lead to their
// control. Built twice: in English and, as TEST_LANGUAGE, in a translation.
#include "appconfig.h"
#include "apptranslations.h"
#include "common/platform/sharedmemory.h"
#include "mainwindow.h"
#include "programdlg.h"
#include "programselectdlg.h"
#include "redirect/sharedlayout.h"
#include "screens.h"
#include "settingdlg.h"
#include "speedsetingform.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The roles of controls a user acts on or reads values from.
bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::PageTab:
    case QAccessible::PageTabList:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Slider:
    case QAccessible::ProgressBar:
        return true;
    default:
        return false;
    }
}

QString describe(QAccessibleInterface *iface)
{
    QObject *o = iface->object();
    return QStringLiteral("%1 %2 (%3)")
        .arg(QString::number(int(iface->role()), 16), o ? o->objectName() : QStringLiteral("?"),
             o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("item"));
}

// Controls below iface (item views' rows and cells aside) that have no name.
void collectUnnamed(QAccessibleInterface *iface, QStringList *unnamed, int depth = 0)
{
    if (!iface || depth > 40)
        return;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (!child || child->state().invisible)
            continue;
        const QAccessible::Role role = child->role();
        if (isControlRole(role) && child->text(QAccessible::Name).trimmed().isEmpty())
            unnamed->append(describe(child));
        // An item view's children are its rows, headers and cells.
        if (role != QAccessible::List && role != QAccessible::Tree && role != QAccessible::Table)
            collectUnnamed(child, unnamed, depth + 1);
    }
}

// Widgets that take keyboard focus but have no accessible name: also those
// QAccessible reaches only through an item view (buttons in its rows).
QStringList unnamedFocusable(QWidget *window)
{
    QStringList unnamed;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        // The viewport and scroll bars belong to their view.
        if (qobject_cast<QAbstractItemView *>(w->parentWidget()) && !qobject_cast<QAbstractButton *>(w))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 (%2)").arg(w->objectName(),
                                                     QString::fromLatin1(w->metaObject()->className()));
    }
    return unnamed;
}

bool insideItemView(const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView *>(p))
            return true;
    return false;
}

struct MnemonicCheck
{
    QMap<QKeySequence, QStringList> owners;
    QStringList problems;

    void add(const QString &text, const QString &owner)
    {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty())
            owners[key] << owner;
    }
    void addMissing(const QString &what) { problems << QStringLiteral("no mnemonic: ") + what; }
};

// The mnemonics of what window shows now, and what lacks one.
MnemonicCheck mnemonicsShown(QWidget *window)
{
    MnemonicCheck check;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || b->text().isEmpty() || qobject_cast<QTabBar *>(b->parentWidget()))
            continue;
        const QString owner = b->objectName() + QLatin1Char(' ') + shownText(b->text());
        // Buttons of list rows share their text; the row is chosen first.
        // A "..." button has no letter to offer.
        if (insideItemView(b) || b->text() == QLatin1String("..."))
            continue;
        if (QKeySequence::mnemonic(b->text()).isEmpty())
            check.addMissing(owner);
        check.add(b->text(), owner);
    }
    for (QLabel *l : window->findChildren<QLabel *>()) {
        if (!l->isVisible() || QKeySequence::mnemonic(l->text()).isEmpty())
            continue;
        if (!l->buddy())
            check.problems << QStringLiteral("mnemonic without buddy: ") + l->objectName();
        check.add(l->text(), l->objectName());
    }
    for (QGroupBox *g : window->findChildren<QGroupBox *>()) {
        if (!g->isVisible() || !g->isCheckable())
            continue;
        if (QKeySequence::mnemonic(g->title()).isEmpty())
            check.addMissing(g->objectName());
        check.add(g->title(), g->objectName());
    }
    for (QMenuBar *bar : window->findChildren<QMenuBar *>()) {
        for (QAction *a : bar->actions()) {
            if (!bar->isVisible() || !a->isVisible())
                continue;
            if (QKeySequence::mnemonic(a->text()).isEmpty())
                check.addMissing(QStringLiteral("menu ") + shownText(a->text()));
            check.add(a->text(), QStringLiteral("menu ") + shownText(a->text()));
        }
    }
    for (QTabBar *bar : window->findChildren<QTabBar *>()) {
        if (!bar->isVisible())
            continue;
        for (int i = 0; i < bar->count(); ++i) {
            if (QKeySequence::mnemonic(bar->tabText(i)).isEmpty())
                check.addMissing(QStringLiteral("tab ") + shownText(bar->tabText(i)));
            check.add(bar->tabText(i), QStringLiteral("tab ") + shownText(bar->tabText(i)));
        }
    }
    for (auto it = check.owners.cbegin(); it != check.owners.cend(); ++it)
        if (it->size() > 1)
            check.problems
                << QStringLiteral("%1 shared by %2").arg(it.key().toString(), it->join(QStringLiteral(", ")));
    return check;
}

// Runs check on every page of the window's outermost tab widget (once when
// it has none).
QStringList onEveryPage(QWidget *window, const std::function<QStringList()> &check)
{
    QStringList problems;
    QTabWidget *tabs = nullptr;
    for (QTabWidget *t : window->findChildren<QTabWidget *>()) {
        bool nested = false;
        for (QWidget *p = t->parentWidget(); p && p != window; p = p->parentWidget())
            nested = nested || qobject_cast<QTabWidget *>(p);
        if (!nested) {
            tabs = t;
            break;
        }
    }
    const int pages = tabs ? tabs->count() : 1;
    for (int i = 0; i < pages; ++i) {
        if (tabs)
            tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
        const QString page = tabs ? shownText(tabs->tabText(i)) : QStringLiteral("window");
        for (const QString &p : check())
            problems << page + QStringLiteral(": ") + p;
    }
    if (tabs)
        tabs->setCurrentIndex(0);
    return problems;
}

QStringList windowProblems(QWidget *window)
{
    return onEveryPage(window, [window] {
        QStringList problems;
        QStringList unnamed;
        collectUnnamed(QAccessible::queryAccessibleInterface(window), &unnamed);
        for (const QString &u : unnamed)
            problems << QStringLiteral("unnamed control ") + u;
        for (const QString &u : unnamedFocusable(window))
            problems << QStringLiteral("unnamed focusable ") + u;
        problems << mnemonicsShown(window).problems;
        return problems;
    });
}

} // namespace

class TstAccessibility : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;

    static void show(QWidget *w)
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Mnemonics are shortcuts of the active window.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
#ifdef TEST_LANGUAGE
        QVERIFY(!AppTranslations::install(qApp, CORVANE_PROGRAM_DIR, QLocale(QStringLiteral(TEST_LANGUAGE))).isEmpty());
#endif
        // The Debug page too: it holds the most buttons.
        QVERIFY(prepareWindowTest(dir.path(), "firefox\nchromium\ncurl\n", true));
        QAccessible::setActive(true);
        window.reset(new MainWindow);
        show(window.get());
    }

    void cleanupTestCase()
    {
        window.reset();
        SharedMemory::remove(CORVANE_CONFIG_BLOCK_NAME);
    }

    void windowsHaveNamesAndMnemonics_data()
    {
        QTest::addColumn<QString>("which");
        for (const char *name : {"main window", "settings", "programs", "program name", "speed"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void windowsHaveNamesAndMnemonics()
    {
        QFETCH(QString, which);
        std::unique_ptr<QWidget> owned;
        QWidget *w = window.get();
        if (which == QLatin1String("settings"))
            owned.reset(new SettingDlg);
        else if (which == QLatin1String("programs"))
            owned.reset(new ProgramDlg);
        else if (which == QLatin1String("program name"))
            owned.reset(new ProgramSelectDlg);
        else if (which == QLatin1String("speed"))
            owned.reset(new SpeedSetingForm);
        if (owned) {
            w = owned.get();
            show(w);
        }
        const QStringList problems = windowProblems(w);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // The names say what a control does, not just its label.
    void namesSayWhatIsSetUp()
    {
        QStringList names;
        for (const char *name : {"appsetBtn", "countrysetBtn", "speedBtn"}) {
            auto *button = namedChild<QAbstractButton>(window.get(), name);
            QVERIFY(button);
            const QString spoken = QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
            QVERIFY2(spoken != shownText(button->text()), name);
            names << spoken;
        }
        names.removeDuplicates();
        QCOMPARE(names.size(), 3);
        for (const char *name : {"mainWidget", "speedEdit"}) {
            auto *w = namedChild<QWidget>(window.get(), name);
            QVERIFY(w);
            QVERIFY2(!QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty(), name);
        }
    }

    void removeButtonsNameTheirProgram()
    {
        ProgramDlg dlg;
        show(&dlg);
        auto *list = namedChild<QTreeWidget>(&dlg, "programList");
        QVERIFY(list);
        QVERIFY(!QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name).isEmpty());
        QSet<QString> spoken;
        int rows = 0;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = list->topLevelItem(i);
            auto *remove = qobject_cast<QPushButton *>(list->itemWidget(item, 1));
            QVERIFY(remove);
            const QString name = QAccessible::queryAccessibleInterface(remove)->text(QAccessible::Name);
            QVERIFY2(name.contains(item->text(0)), qPrintable(name));
            spoken.insert(name);
            ++rows;
        }
        QCOMPARE(rows, 3);
        QCOMPARE(spoken.size(), rows);
    }

    // Without a mouse: Delete on the list takes the chosen program away.
    void deleteKeyRemovesTheChosenProgram()
    {
        ProgramDlg dlg;
        show(&dlg);
        auto *list = namedChild<QTreeWidget>(&dlg, "programList");
        QVERIFY(list);
        const int rows = list->topLevelItemCount();
        QVERIFY(rows >= 2);
        const QString chosen = list->topLevelItem(1)->text(0);
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(1));
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->topLevelItemCount(), rows - 1);
        QVERIFY(!dlg.programs().contains(chosen));
    }

    // A mnemonic does what it shows: Alt and the letter reach the control.
    void mnemonicsReachTheirControls_data()
    {
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("host name") << QByteArray("hostLabel") << QByteArray("proxyHostName");
        QTest::newRow("password") << QByteArray("passwordLabel") << QByteArray("proxyPassword");
        QTest::newRow("port") << QByteArray("portLabel") << QByteArray("proxyPort");
    }
    void mnemonicsReachTheirControls()
    {
        QFETCH(QByteArray, label);
        QFETCH(QByteArray, target);
        SettingDlg dlg;
        show(&dlg);
        auto *tabs = dlg.findChild<QTabWidget *>("tabWidget");
        QVERIFY(tabs);
        // The Proxy page by its own mnemonic.
        const QString proxyTab = tabs->tabText(1);
        QTest::keySequence(&dlg, QKeySequence::mnemonic(proxyTab));
        QTRY_COMPARE(tabs->currentIndex(), 1);
        auto *group = dlg.findChild<QGroupBox *>("proxySupport");
        group->setChecked(true);
        auto *l = dlg.findChild<QLabel *>(QString::fromLatin1(label));
        QVERIFY(l);
        QTest::keySequence(&dlg, QKeySequence::mnemonic(l->text()));
        QWidget *expected = dlg.findChild<QWidget *>(QString::fromLatin1(target));
        QTRY_VERIFY(expected->hasFocus() || expected->isAncestorOf(QApplication::focusWidget()));
    }
};

QTEST_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
