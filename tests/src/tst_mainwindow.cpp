// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window on an X display: its widgets, closing with and
// without a tray, the hand-over from a second copy, the shared block it
// writes. Built twice: plain (no tray on a bare Xvfb) and WITH_TRAY, which
// starts an XEmbed tray host on the display before the application.
#include "appconfig.h"
#include "common/platform/instancechannel.h"
#include "common/platform/sharedmemory.h"
#include "common/utils.h"
#include "csplashwnd.h"
#include "mainwindow.h"
#include "programrules.h"
#include "redirect/sharedlayout.h"
#include "screens.h"
#include "sharedblock.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifdef WITH_TRAY
// Null until main() starts the host, which is before the application object exists;
// cleanupTestCase() stops it.
static QProcess *trayHost = nullptr;
#endif

class TstMainWindow : public QObject
{
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed, which is after
    // cleanupTestCase() has deleted the window.
    QTemporaryDir dir;
    MainWindow *w = nullptr;

    // Returning the titles as a list lets one comparison check their number, order and wording.
    static QStringList tabTitles(QTabWidget *tabs)
    {
        QStringList l;
        for (int i = 0; i < tabs->count(); ++i)
            l << tabs->tabText(i);
        return l;
    }

    static QStringList headerTexts(QTreeWidget *tree)
    {
        QStringList l;
        for (int i = 0; i < tree->columnCount(); ++i)
            l << tree->headerItem()->text(i);
        return l;
    }

    // The configuration block as another process sees it.
    static QByteArray blockBytes()
    {
        const int fd = open(SharedMemory::objectPath(CORVANE_CONFIG_BLOCK_NAME).constData(), O_RDONLY);
        if (fd < 0)
            return QByteArray();
        QByteArray bytes(CORVANE_CONFIG_BLOCK_SIZE, 0);
        void *m = mmap(nullptr, CORVANE_CONFIG_BLOCK_SIZE, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (m == MAP_FAILED)
            return QByteArray();
        memcpy(bytes.data(), m, CORVANE_CONFIG_BLOCK_SIZE);
        munmap(m, CORVANE_CONFIG_BLOCK_SIZE);
        return bytes;
    }

    // Another window of ours takes the focus, so that activation is seen.
    static QWidget *focusElsewhere()
    {
        // Has no parent, so the caller owns it; the tests hold it in a QScopedPointer.
        auto *decoy = new QWidget;
        decoy->setWindowTitle("decoy");
        decoy->setGeometry(700, 600, 200, 100);
        decoy->show();
        decoy->activateWindow();
        if (!QTest::qWaitForWindowActive(decoy))
            qWarning("decoy not active");
        return decoy;
    }

    // Brings w back whatever the previous test left behind. A failed QVERIFY in here returns from
    // this function only, so the failure is recorded but the calling test carries on.
    void restore()
    {
        // Cleared before show(), so that the window does not come up minimised again.
        w->setWindowState(Qt::WindowNoState);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The style sheet below is read through a relative path, so the directory has to change
        // first.
        QVERIFY(QDir::setCurrent(CORVANE_PROGRAM_DIR));
        // Sizes as the program shows them, with its style sheet.
        qApp->setStyleSheet(readTextFile("data/common.qss"));
        // The assignments after this call come later so that they have the last word over the
        // defaults.
        AppConfig::fillDefaults();
        AppConfig::dataFolder = dir.path() + "/data";
        AppConfig::debugMode = false;
        // Opening a file for writing does not create missing folders.
        QDir().mkpath(AppConfig::dataFolder + "/config");
        QFile rules(AppConfig::rulesFilePath());
        QVERIFY(rules.open(QIODevice::WriteOnly));
        // Two rules, one per line; sharedBlockWritten() expects a rule count of 2 from them.
        rules.write("firefox\nchromium\n");
        rules.close();
#ifdef WITH_TRAY
        // The host is a separate process and may need time to claim the tray. The window is built
        // only once the tray is there.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 15000);
#else
        // The plain build needs a display without a tray, because later tests choose their
        // expectations by asking for one.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
#endif
        w = new MainWindow;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }

    void cleanupTestCase()
    {
        delete w;
        SharedMemory::remove(CORVANE_CONFIG_BLOCK_NAME);
#ifdef WITH_TRAY
        if (trayHost) {
            trayHost->kill();
            trayHost->waitForFinished();
        }
#endif
    }

    void windowBasics()
    {
        QCOMPARE(w->size(), QSize(645, 551));
        QVERIFY(
            QRegularExpression("^Corvane Proxy Chain \\d+\\.\\d+\\.\\d+\\.\\d+$").match(w->windowTitle()).hasMatch());
        QCOMPARE(w->windowTitle(), AppConfig::productTitle + " " + applicationVersion());
        QCOMPARE(w->anonymityState(), int(AnonymityState::NotRunning));
        QCOMPARE(AppConfig::appSettings.value("minispeed"), QStringLiteral("0.5"));
    }

    // Each row pairs an object name with the exact text, blanks included, as in " 0 KB/s ". The
    // statusLabel and anonymityStatus labels have no row; formTexts() checks them on a bare form.
    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const QList<QPair<const char *, const char *>> rows = {
            {"groupBox_2", "Anonymity"},
            {"groupBox", "IP Address"},
            {"label", "Status:"},
            {"label_2", "Current Proxy Chain:"},
            {"chainLabel", "..."},
            {"startBtn", "Start Anonymous"},
            {"stopBtn", "Stop"},
            {"changeBtn", "Change IP"},
            {"groupBox_3", "Anonymity Applications"},
            {"groupBox_4", "Browsers"},
            {"ieCheck", "Internet Explorer"},
            {"chromeCheck", "Google Chrome"},
            {"firefoxCheck", "Firefox"},
            {"safariCheck", "Safari"},
            {"operaCheck", "Opera"},
            {"appsetBtn", "Setup"},
            {"groupBox_5", "Countries Selection"},
            {"countrysetBtn", "Setup"},
            {"groupBox_6", "Speed and Masking Setting"},
            {"label_3", "Mininumber speed:"},
            {"speedBtn", "Setup"},
            {"countrylistBtn", "Country List"},
            {"countryaddBtn", "Add to"},
            {"countryremoveBtn", "Remove"},
            {"includeRadio", "Use these countries"},
            {"exludeRadio", "Exlude these countries"},
            {"applycountriesBtn", "Apply"},
            {"cancelCountryBtn", "Cancel"},
            {"circuitlistBtn", "circuits List"},
            {"testBtn", "test"},
            {"cmdsendBtn", "Send"},
            {"currentCircuits", "SK 147.175.187.180 => AT 86.59.119.83 => CH 31.172.30.4"},
            {"clearBtn", "Clear"},
            {"savercBtn", "Save Config"},
            {"rateLabel", " 0 KB/s "},
            {"settingBtn", "Settings"},
            {"helpBtn", "Help"},
            {"aboutBtn", "About"},
            {"exitBtn", "Exit"},
        };
        for (const auto &r : rows)
            QTest::newRow(r.first) << QString(r.first) << QString(r.second);
    }
    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        // Looked up as a plain QObject because the rows mix kinds of widget. The casts below then
        // choose between text() and title(), and QAbstractButton covers push, tool, check and
        // radio buttons alike.
        QObject *o = w->findChild<QObject *>(name);
        // Needed before the casts: qobject_cast accepts null, so a missing widget would otherwise
        // be reported as an unexpected kind.
        QVERIFY2(o, qPrintable(name));
        if (auto *b = qobject_cast<QAbstractButton *>(o))
            QCOMPARE(b->text(), text);
        else if (auto *l = qobject_cast<QLabel *>(o))
            QCOMPARE(l->text(), text);
        else if (auto *g = qobject_cast<QGroupBox *>(o))
            QCOMPARE(g->title(), text);
        else
            QFAIL("unexpected kind");
    }

    // The texts the form gives before the window's state changes any.
    void formTexts()
    {
        QMainWindow plain;
        Ui::MainWindow form;
        // Makes the widgets children of plain, which deletes them; form only holds pointers to
        // them.
        form.setupUi(&plain);
        QCOMPARE(form.anonymityStatus->text(), QStringLiteral("Anonymity"));
        QCOMPARE(form.statusLabel->text(), QStringLiteral(".."));
        QCOMPARE(form.chainLabel->text(), QStringLiteral("..."));
        QVERIFY(!form.applycountriesBtn->isEnabled());
        QVERIFY(!form.cancelCountryBtn->isEnabled());
        QVERIFY(!form.includeRadio->isChecked());
        QVERIFY(!form.exludeRadio->isChecked());
        QCOMPARE(form.countryProgress->value(), 0);
        QCOMPARE(form.progressBar->maximum(), 130);
        // Equal minimum and maximum fix the width at 165, and homePage() checks that the laid-out
        // window keeps it.
        QCOMPARE(form.groupBox_2->minimumWidth(), 165);
        QCOMPARE(form.groupBox_2->maximumWidth(), 165);
        QCOMPARE(form.groupBox_2->maximumHeight(), 130);
        QCOMPARE(form.groupBox->minimumHeight(), 120);
        QCOMPARE(form.groupBox->maximumHeight(), 120);
        QCOMPARE(form.toolBar->iconSize(), QSize(36, 22));
        QCOMPARE(form.toolBar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY(form.menuBar->actions().isEmpty());
        QCOMPARE(plain.size(), QSize(645, 551));
    }

    void homePage()
    {
        auto *group = namedChild<QGroupBox>(w, "groupBox_2");
        QCOMPARE(group->width(), 165);
        QVERIFY(group->maximumHeight() <= 130);
        QCOMPARE(namedChild<QGroupBox>(w, "groupBox")->height(), 120);
        QVERIFY(namedChild<QLabel>(w, "anonymityPic"));
        QVERIFY(namedChild<QLabel>(w, "anonymityStatus")->openExternalLinks());
        QCOMPARE(namedChild<QLabel>(w, "anonymityStatus")->frameShape(), QFrame::Box);
        auto *stack = namedChild<QStackedWidget>(w, "addressFrame");
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(stack->widget(0)->objectName(), QStringLiteral("page"));
        QCOMPARE(stack->widget(1)->objectName(), QStringLiteral("page_2"));
        QCOMPARE(namedChild<QProgressBar>(w, "progressBar")->maximum(), 130);
        QCOMPARE(namedChild<QProgressBar>(w, "progressBar")->value(), 0);
        QVERIFY(namedChild<QPlainTextEdit>(w, "mainappEdit")->isReadOnly());
        QVERIFY(namedChild<QPlainTextEdit>(w, "maincountriesEdit")->isReadOnly());
        QVERIFY(namedChild<QLineEdit>(w, "speedEdit")->isReadOnly());
        // Start, Stop and Change IP sit left to right under the status.
        const int y = namedChild<QAbstractButton>(w, "startBtn")->y();
        QCOMPARE(namedChild<QAbstractButton>(w, "stopBtn")->y(), y);
        QVERIFY(namedChild<QAbstractButton>(w, "startBtn")->x() < namedChild<QAbstractButton>(w, "stopBtn")->x());
        QVERIFY(namedChild<QAbstractButton>(w, "stopBtn")->x() < namedChild<QAbstractButton>(w, "changeBtn")->x());
        QVERIFY(!namedChild<QAbstractButton>(w, "startBtn")->icon().isNull());
        QVERIFY(!namedChild<QAbstractButton>(w, "changeBtn")->icon().isNull());
    }

    void pagesAndLists()
    {
        auto *tabs = namedChild<QTabWidget>(w, "mainWidget");
        QCOMPARE(tabs->tabPosition(), QTabWidget::South);
        QCOMPARE(tabTitles(tabs), QStringList({"Home", "Countries", "Connections"}));
        QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("tab"));
        QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("tab_3"));
        QCOMPARE(tabs->widget(2)->objectName(), QStringLiteral("tab_2"));
        QCOMPARE(tabs->currentIndex(), 0);

        auto *countries = namedChild<QTreeWidget>(w, "countryList");
        QCOMPARE(headerTexts(countries), QStringList({"Countrys", "Servers"}));
        QCOMPARE(countries->columnWidth(0), 140);
        QCOMPARE(countries->selectionMode(), QAbstractItemView::ContiguousSelection);
        QVERIFY(countries->isSortingEnabled());
        QVERIFY(namedChild<QListWidget>(w, "countryselList")->isSortingEnabled());
        QCOMPARE(namedChild<QProgressBar>(w, "countryProgress")->value(), 0);
        QVERIFY(namedChild<QWidget>(w, "layoutWidget")->isAncestorOf(namedChild<QWidget>(w, "countryselList")));
        QVERIFY(namedChild<QWidget>(w, "layoutWidget")->isAncestorOf(namedChild<QWidget>(w, "includeRadio")));

        auto *connections = namedChild<QTreeWidget>(w, "connectionList");
        QCOMPARE(headerTexts(connections), QStringList({"Process", "Data Send", "Data Recv", "Rate", "Detail"}));
        QCOMPARE(connections->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(connections->isSortingEnabled());
        for (int c = 0; c < 4; ++c)
            QCOMPARE(connections->columnWidth(c), c == 0 ? 160 : 90);

        QCOMPARE(headerTexts(namedChild<QTreeWidget>(w, "circuitList")), QStringList({"1", "time"}));
        QVERIFY(namedChild<QTextBrowser>(w, "torlogsText"));
        QVERIFY(namedChild<QLineEdit>(w, "cmdLine"));

        namedChild<QAbstractButton>(w, "countrysetBtn")->click();
        QCOMPARE(tabs->currentIndex(), 1);
        tabs->setCurrentIndex(0);
    }

    void toolbarAndStatusBar()
    {
        auto *bar = namedChild<QToolBar>(w, "toolBar");
        QCOMPARE(w->toolBarArea(bar), Qt::TopToolBarArea);
        QStringList order;
        for (QAction *a : bar->actions()) {
            if (a->isSeparator())
                order << "|";
            else if (QWidget *b = bar->widgetForAction(a))
                order << b->objectName();
        }
        QCOMPARE(order, QStringList({"|", "settingBtn", "|", "helpBtn", "aboutBtn", "|", "exitBtn"}));
        for (const char *name : {"settingBtn", "helpBtn", "aboutBtn", "exitBtn"}) {
            auto *b = namedChild<QToolButton>(w, name);
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            QCOMPARE(b->iconSize(), QSize(36, 22));
            QVERIFY2(!b->icon().isNull(), name);
            QVERIFY(b->isVisible());
        }
        QVERIFY(w->statusBar()->isAncestorOf(namedChild<QLabel>(w, "rateLabel")));
        QVERIFY(namedChild<QMenuBar>(w, "menuBar"));
    }

    void trayMenu()
    {
        auto *menu = namedChild<QMenu>(w, "trayMenu");
        QStringList entries, names;
        for (QAction *a : menu->actions()) {
            entries << (a->isSeparator() ? QStringLiteral("|") : a->text());
            names << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
        }
        QCOMPARE(names, QStringList({"connectAction", "changeIpAction", "|", "homepageAction", "restoreAction", "|",
                                     "quitAction"}));
        // The first entry's text follows the anonymity state.
        QCOMPARE(entries.mid(1), QStringList({"&Change IP", "|", "Homepage", "&Restore", "|", "&Quit"}));
        auto *icon = namedChild<QSystemTrayIcon>(w, "trayIcon");
        QVERIFY(icon->isVisible());
        QCOMPARE(icon->contextMenu(), menu);
        QVERIFY(!icon->icon().isNull());
        // Where there is no tray the same menu is the window's own.
        QCOMPARE(menu->menuAction()->isVisible(), !QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(w->menuBar()->actions().contains(menu->menuAction()));
    }

    void sharedBlockWritten()
    {
        const QByteArray b = blockBytes();
        QCOMPARE(b.size(), CORVANE_CONFIG_BLOCK_SIZE);
        const uchar *p = reinterpret_cast<const uchar *>(b.constData());
        QVERIFY(w->nativeHandle() != 0);
        QCOMPARE(w->nativeHandle(), quint32(w->winId()));
        QCOMPARE(qFromLittleEndian<quint32>(p + CORVANE_CFG_WINDOW_HANDLE), w->nativeHandle());
        QCOMPARE(int(p[CORVANE_CFG_MAGIC]), 2);
        QCOMPARE(int(p[CORVANE_CFG_DEBUG]), 0);
        QCOMPARE(int(p[CORVANE_CFG_CONNECTED]), 0);
        QCOMPARE(qFromLittleEndian<qint32>(p + CORVANE_CFG_RULE_COUNT), 2);
        QVERIFY(configBlock(false));
    }

    void closeDoesNotQuit()
    {
        restore();
        QVERIFY(!w->close());
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            // Hidden to the tray, which stays.
            QTRY_VERIFY(!w->isVisible());
            QVERIFY(namedChild<QSystemTrayIcon>(w, "trayIcon")->isVisible());
        } else {
            // Nowhere to come back from: the window stays on the desktop,
            // minimised, with the tray menu in its menu bar.
            QTest::qWait(50);
            QVERIFY(w->isVisible());
            QVERIFY(namedChild<QMenu>(w, "trayMenu")->menuAction()->isVisible());
            QVERIFY(namedChild<QAction>(w, "restoreAction")->isEnabled());
        }
        // Restore brings it back, without activating.
        namedChild<QAction>(w, "restoreAction")->trigger();
        QTRY_VERIFY(w->isVisible());
        QVERIFY(!(w->windowState() & Qt::WindowMinimized));
    }

    void trayActivation_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("shows");
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
    }
    void trayActivation()
    {
        QFETCH(int, reason);
        QFETCH(bool, shows);
        restore();
        QScopedPointer<QWidget> decoy(focusElsewhere());
        w->hide();
        QVERIFY(!w->isVisible());
        emit namedChild<QSystemTrayIcon>(w, "trayIcon")->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(w->isVisible(), shows);
        if (shows)
            QTRY_VERIFY(w->isActiveWindow());
        else
            QVERIFY(decoy->isActiveWindow());
    }

    void handOverRaisesTheWindow_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("hidden") << false;
        QTest::newRow("minimised") << true;
    }
    void handOverRaisesTheWindow()
    {
        QFETCH(bool, minimised);
        restore();
        QScopedPointer<QWidget> decoy(focusElsewhere());
        if (minimised)
            w->showMinimized();
        else
            w->hide();
        // The second copy asks from another thread, as another process would.
        const quint32 h = w->nativeHandle();
        // Atomic because this thread polls it while the other sets it. The answer can be a plain
        // integer, as it is read only after join().
        std::atomic<bool> done{false};
        quint32 answer = 0;
        std::thread second([&]() {
            if (!InstanceChannel::request(h, InstanceChannel::ActivateRequest, &answer, 10000))
                answer = 0;
            done = true;
        });
        // The wait keeps processing events, which the window needs in order to react; joining
        // straight away would block its thread. Keep the 10000 passed to request() below this
        // 15000: a wait that fails leaves the test before join(), and destroying a joinable
        // std::thread ends the program.
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        second.join();
        // A failed request sets the answer to 0, so this also shows that the request succeeded.
        QCOMPARE(answer, quint32(2));
        QVERIFY(w->isVisible());
        QVERIFY(!(w->windowState() & Qt::WindowMinimized));
        QTRY_VERIFY(w->isActiveWindow());
    }

    void aboutWindow()
    {
        restore();
        namedChild<QToolButton>(w, "aboutBtn")->click();
        auto *about = w->findChild<CSplashWnd *>();
        QVERIFY(about);
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QCOMPARE(about->windowModality(), Qt::ApplicationModal);
        QCOMPARE(QApplication::activeModalWidget(), about);
        QTest::mouseClick(about, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QTRY_VERIFY(!about->isVisible());
        // A second About replaces the first.
        namedChild<QToolButton>(w, "aboutBtn")->click();
        QCOMPARE(w->findChildren<CSplashWnd *>().size(), 1);
        w->findChild<CSplashWnd *>()->hide();
    }

    void debugPageOnlyWithMarker()
    {
        AppConfig::debugMode = true;
        MainWindow debug;
        AppConfig::debugMode = false;
        auto *tabs = debug.findChild<QTabWidget *>("mainWidget");
        QCOMPARE(tabTitles(tabs), QStringList({"Home", "Countries", "Connections", "Debug"}));
        QCOMPARE(tabs->widget(3)->objectName(), QStringLiteral("debugTab"));
        const QByteArray b = blockBytes();
        QCOMPARE(int(uchar(b.at(CORVANE_CFG_DEBUG))), 1);
        auto *log = debug.findChild<QTextBrowser *>("torlogsText");
        log->setPlainText("a line");
        debug.findChild<QAbstractButton *>("clearBtn")->click();
        QVERIFY(log->toPlainText().isEmpty());
    }

    void blockFailureEndsTheProgram()
    {
        // An object of that name that we may not use: another user's, or,
        // for a user who cannot give it away, one without any access.
        const QByteArray childTag = "blockfail" + QByteArray::number(QCoreApplication::applicationPid());
        const QByteArray ownTag = qgetenv("CORVANE_SHM_TAG");
        qputenv("CORVANE_SHM_TAG", childTag);
        const QByteArray path = SharedMemory::objectPath(CORVANE_CONFIG_BLOCK_NAME);
        qputenv("CORVANE_SHM_TAG", ownTag);
        const int fd = open(path.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        if (geteuid() == 0)
            QCOMPARE(fchown(fd, 65534, 65534), 0);
        else
            QCOMPARE(fchmod(fd, 0), 0);
        close(fd);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CORVANE_TEST_CHILD", "blockfail");
        env.insert("CORVANE_SHM_TAG", QString::fromLatin1(childTag));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        const bool finished = child.waitForFinished(30000);
        ::remove(path.constData());
        QVERIFY(finished);
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        // The designed text, then the cause in words.
        const QString designed =
            QStringLiteral("box|Corvane Proxy Chain|Create Share data failed, please contact us at support@corvane.example\n"
                           "The shared configuration block cannot be used: ");
        QVERIFY2(out.startsWith(designed), qPrintable(out));
        if (geteuid() == 0)
            QCOMPARE(out.trimmed(), designed + QStringLiteral("it belongs to another user.|1"));
    }

    // The program summary wraps between names, never inside one
    // ("firefox-" / "esr"), in the real box at the window's size.
    void programSummaryBreaksAtCommas()
    {
        restore();
        auto *edit = namedChild<QPlainTextEdit>(w, "mainappEdit");
        QCOMPARE(edit->toPlainText(), ProgramRules::summaryForDisplay("firefox,chromium"));
        const QString before = edit->toPlainText();
        QFile defaults("data/config/default_rules.txt");
        QVERIFY(defaults.open(QIODevice::ReadOnly));
        const QStringList names = ProgramRules::namesFromText(QString::fromLocal8Bit(defaults.readAll()));
        edit->setPlainText(ProgramRules::summaryForDisplay(names.join(',')));
        QTextLayout *layout = edit->document()->firstBlock().layout();
        QTRY_VERIFY(layout->lineCount() > 3);
        const QString text = edit->document()->firstBlock().text();
        QStringList lines;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << text.mid(line.textStart(), line.textLength());
        }
        const QString out = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
        if (!out.isEmpty()) {
            QDir().mkpath(out);
            QVERIFY(w->grab().save(out + "/mainwindow-home-summary.png"));
        }
        edit->setPlainText(before);
        // A line ends after a comma, unless the name it cuts is wider than
        // the box on its own.
        const QFontMetricsF metrics(edit->font());
        const qreal room = edit->viewport()->width() - 2 * edit->document()->documentMargin();
        QString pending;
        QStringList shown;
        for (int i = 0; i < lines.size(); ++i) {
            QStringList parts = lines.at(i).split(QChar(0x200B));
            parts.first().prepend(pending);
            pending = parts.takeLast();
            shown << parts;
            if (!pending.isEmpty() && i + 1 < lines.size()) {
                const QString cut = pending + lines.at(i + 1).section(QChar(0x200B), 0, 0);
                QVERIFY2(names.contains(QString(cut).remove(QChar(0x2060)).remove(',')) &&
                             metrics.horizontalAdvance(cut) > room,
                         qPrintable(lines.join('|')));
            }
        }
        if (!pending.isEmpty())
            shown << pending;
        for (QString &name : shown)
            name.remove(QChar(0x2060)).remove(',');
        QCOMPARE(shown, names);
    }
};

// The child of blockFailureEndsTheProgram: builds a window whose shared
// block cannot be made, reports the message box it gets and closes it.
static int blockFailureChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    AppConfig::fillDefaults();
    AppConfig::supportEmail = "vendor@corvane.example";
    AppConfig::dataFolder = qEnvironmentVariable("CORVANE_TEST_TMP") + "/childdata";
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            printf("box|%s|%s|%d\n", qPrintable(box->windowTitle()), qPrintable(box->text()),
                   qobject_cast<MainWindow *>(box->parentWidget()) != nullptr);
            fflush(stdout);
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(50);
    MainWindow w;
    printf("constructed\n");
    return 0;
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariable("CORVANE_TEST_CHILD") == "blockfail")
        return blockFailureChild(argc, argv);
    // Blocks of our own, whatever other tests run beside us.
    if (qEnvironmentVariableIsEmpty("CORVANE_SHM_TAG"))
        qputenv("CORVANE_SHM_TAG", "tstmainwindow" + QByteArray::number(QCoreApplication::applicationPid()));
#ifdef WITH_TRAY
    // The tray host must own the tray selection before Qt looks for it.
    trayHost = new QProcess;
    trayHost->start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120",
                               "--height", "24", "--SetDockType", "false", "--SetPartialStrut", "false"});
    if (!trayHost->waitForStarted(10000)) {
        qWarning("trayer did not start");
        return 1;
    }
#endif
    QApplication app(argc, argv);
    app.setApplicationName("Corvane Proxy Chain");
    TstMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
