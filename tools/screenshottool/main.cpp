// SPDX-License-Identifier: GPL-3.0-or-later
// Saves what a user sees, into the build folder's screenshots/: the main
// window's pages at 645x551, the Debug page, the splash, the About window,
// the dialogs and the whole screen. With --tray it first starts an XEmbed
// tray host on the display, so the window shows its tray-side look.
// tools/screenshots runs it under a private Xvfb, once each way.
#include "appconfig.h"
#include "common/utils.h"
#include "csplashwnd.h"
#include "mainwindow.h"
#include "programdlg.h"
#include "programselectdlg.h"
#include "screens.h"
#include "settingdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <cstdio>

static bool shown(QWidget *w, const QString &name)
{
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return false;
    QTest::qWait(100);
    return saveWidgetShot(w, name);
}

static bool mainWindowShots(const QString &suffix)
{
    MainWindow w;
    w.resize(645, 551);
    bool ok = shown(&w, QStringLiteral("mainwindow-home") + suffix);
    auto *tabs = namedChild<QTabWidget>(&w, "mainWidget");
    const QStringList pages = {QStringLiteral("home"), QStringLiteral("countries"), QStringLiteral("connections")};
    for (int i = 1; tabs && i < tabs->count() && i < pages.size(); ++i) {
        tabs->setCurrentIndex(i);
        QTest::qWait(100);
        ok = saveWidgetShot(&w, QStringLiteral("mainwindow-") + pages.at(i) + suffix) && ok;
    }
    if (tabs)
        tabs->setCurrentIndex(0);
    // Tor lost: the Home page says that listed programs are blocked.
    w.stopped(0, QProcess::CrashExit);
    QTest::qWait(100);
    ok = saveWidgetShot(&w, QStringLiteral("mainwindow-home-lost") + suffix) && ok;
    w.on_stopBtn_clicked();
    QTest::qWait(100);
    // The whole screen, tray host included when there is one.
    ok = saveScreenShot(QStringLiteral("screen") + suffix) && ok;
    if (auto *about = namedChild<QToolButton>(&w, "aboutBtn")) {
        about->click();
        auto *wnd = w.findChild<CSplashWnd *>();
        ok = wnd && QTest::qWaitForWindowExposed(wnd) && (QTest::qWait(100), saveWidgetShot(wnd, "about")) && ok;
        if (wnd)
            wnd->hide();
    }
    return ok;
}

static bool debugPageShot()
{
    AppConfig::debugMode = true;
    MainWindow debug;
    AppConfig::debugMode = false;
    auto *tabs = namedChild<QTabWidget>(&debug, "mainWidget");
    if (!tabs)
        return false;
    tabs->setCurrentIndex(3);
    return shown(&debug, QStringLiteral("mainwindow-debug"));
}

static bool dialogShots()
{
    QFile::remove(AppConfig::rulesFilePath());
    ProgramDlg programs;
    bool ok = shown(&programs, QStringLiteral("programdlg"));
    ProgramSelectDlg select;
    ok = shown(&select, QStringLiteral("programselectdlg")) && ok;

    AppConfig::appSettings.entry("proxySupport") = "1";
    AppConfig::appSettings.entry("proxyHostName") = "proxy.example";
    AppConfig::appSettings.entry("proxyPort") = "1080";
    AppConfig::appSettings.entry("proxyUserName") = "alice";
    AppConfig::appSettings.entry("proxyPassword") = "secret";
    SettingDlg settings;
    ok = shown(&settings, QStringLiteral("settingdlg-common")) && ok;
    if (auto *tabs = settings.findChild<QTabWidget *>()) {
        tabs->setCurrentIndex(1);
        QTest::qWait(100);
        ok = saveWidgetShot(&settings, QStringLiteral("settingdlg-proxy")) && ok;
        // The Bridges tab with a refused line, then with a good one.
        const QString good =
            QStringLiteral("obfs4 127.0.0.41:21071 B29776333680347156613F4244E6AAB65893D8EE "
                           "cert=bs6fypRRhPWykyut+lumm7ev6b0KQ8aO/W/HjTRWwMIYm7SKR1E+1fpc9/aYJ7FvZCnfWw "
                           "iat-mode=0");
        tabs->setCurrentIndex(2);
        settings.findChild<QCheckBox *>(QStringLiteral("useBridges"))->setChecked(true);
        auto *lines = settings.findChild<QPlainTextEdit *>(QStringLiteral("bridgeLines"));
        lines->setPlainText(good + QStringLiteral("\nobfs4 127.0.0.41 B29776333680347156613F4244E6AAB65893D8EE"));
        QTest::qWait(100);
        ok = saveWidgetShot(&settings, QStringLiteral("settingdlg-bridges-refused")) && ok;
        lines->setPlainText(good);
        QTest::qWait(100);
        ok = saveWidgetShot(&settings, QStringLiteral("settingdlg-bridges")) && ok;
    }
    CSplashWnd splash;
    return shown(&splash, QStringLiteral("splash")) && ok;
}

int main(int argc, char *argv[])
{
    const bool tray = argc > 1 && qstrcmp(argv[1], "--tray") == 0;
    if (qEnvironmentVariableIsEmpty("CORVANE_SHM_TAG"))
        qputenv("CORVANE_SHM_TAG", "shots" + QByteArray::number(QCoreApplication::applicationPid()));
    // The tray host must own the tray selection before Qt looks for it.
    QProcess trayHost;
    if (tray) {
        trayHost.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120",
                                  "--height", "24", "--SetDockType", "false", "--SetPartialStrut", "false"});
        if (!trayHost.waitForStarted(10000)) {
            std::fprintf(stderr, "screenshottool: trayer did not start\n");
            return 1;
        }
    }
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvane Proxy Chain"));
    if (!QDir::setCurrent(QStringLiteral(CORVANE_PROGRAM_DIR))) {
        std::fprintf(stderr, "screenshottool: no program folder %s\n", CORVANE_PROGRAM_DIR);
        return 1;
    }
    app.setStyleSheet(readTextFile(QStringLiteral("data/common.qss")));
    AppConfig::fillDefaults();
    AppConfig::computeFolders();
    QDir().mkpath(AppConfig::dataFolder + QStringLiteral("/config"));
    AppConfig::appSettings.load(AppConfig::appSettingsPath());
    if (tray && !QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 15000)) {
        std::fprintf(stderr, "screenshottool: no tray appeared\n");
        return 1;
    }

    bool ok = mainWindowShots(tray ? QStringLiteral("-tray") : QStringLiteral("-notray"));
    if (!tray)
        ok = debugPageShot() && dialogShots() && ok;
    if (tray) {
        trayHost.kill();
        trayHost.waitForFinished();
    }
    std::printf("screenshots in %s\n", qPrintable(screenshotFolder()));
    return ok ? 0 : 1;
}
