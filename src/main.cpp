// SPDX-License-Identifier: GPL-3.0-or-later
#include "appconfig.h"
#include "commandline.h"
#include "csplashwnd.h"
#include "mainwindow.h"
#include "redirectservice.h"
#include "sharedblock.h"

#include "common/platform/instancechannel.h"
#include "common/platform/namedmutex.h"
#include "common/platform/sharedmemory.h"
#include "common/runtimelog.h"
#include "common/showmessage.h"
#include "common/utils.h"
#include "redirect/sharedlayout.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QtEndian>

#include <cstdio>

// The native handle that the running copy's main window left in the shared
// configuration block; 0 when there is no block or no handle yet.
static quint32 runningWindowHandle()
{
    // Opened on its own, not through configBlock(): that one keeps the mode
    // of its first call, and the main window must still be able to create
    // the block when the running copy has not made it yet.
    static SharedMemory block(CORVANE_CONFIG_BLOCK_NAME, CORVANE_CONFIG_BLOCK_SIZE);
    if (!block.openHandle(false) || !block.mapView())
        return 0;
    return qFromLittleEndian<quint32>(block.view() + CORVANE_CFG_WINDOW_HANDLE);
}

// Asks a running copy to show itself. True when it answered that it did.
static bool handOverToRunningCopy()
{
    const quint32 handle = runningWindowHandle();
    if (handle == 0)
        return false;
    quint32 answer = 0;
    return InstanceChannel::request(handle, InstanceChannel::ActivateRequest, &answer) &&
           answer == InstanceChannel::ActivateAnswer;
}

int main(int argc, char *argv[])
{
    // --help and --version answer without a display, a window or the service.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = CommandLine::parse(arguments);
    if (commandLine.action() != CommandLine::Run) {
        std::FILE *out = commandLine.action() == CommandLine::UsageError ? stderr : stdout;
        std::fprintf(out, "%s", commandLine.text().toLocal8Bit().constData());
        return commandLine.exitCode();
    }
    // Diagnostic lines stay off the terminal; in debug mode they go to the
    // runtime log.
    routeDebugOutput(false);

    auto *app = new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane Proxy Chain"));

    // Started from elsewhere: the shipped files are found relative to the
    // program folder. A folder that merely has the images (the source tree)
    // lacks the scripts and the service, so the program folder wins whenever
    // it holds the shipped files.
    const QString programFolder = QApplication::applicationDirPath();
    if (!QFileInfo::exists(QStringLiteral("data/images/splash.png")) ||
        QFileInfo::exists(programFolder + QStringLiteral("/data/images/splash.png")))
        QDir::setCurrent(programFolder);

    QApplication::setWindowIcon(QIcon(QStringLiteral("data/images/icon.png")));

    NamedMutex instance("corvanerun");
    if (instance.exists() && handOverToRunningCopy()) {
        delete app;
        return -1;
    }
    instance.create();

    AppConfig::fillDefaults();
    AppConfig::computeFolders();
    routeDebugOutput(AppConfig::debugMode);
    AppConfig::loadVendorSettings();
    AppConfig::prepareRulesFile();
    AppConfig::loadAppSettings();

    app->setStyleSheet(readTextFile(QStringLiteral("data/common.qss")) + app->styleSheet());

    auto *splash = new CSplashWnd();
    splash->show();
    QApplication::processEvents();

    auto *window = new MainWindow();
    window->show();
    window->keepServiceRunning();
    QApplication::processEvents();
    QApplication::processEvents();
    splash->finish(window);
    QApplication::processEvents();
    if (!AppConfig::settingsNotice.isEmpty())
        showMessage(AppConfig::settingsNotice);

    QApplication::exec();

    delete window;
    delete splash;
    releaseSharedBlocks();
    instance.close();
    delete app;
    return 0;
}
