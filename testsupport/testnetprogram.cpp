// SPDX-License-Identifier: GPL-3.0-or-later
#include "testnetprogram.h"

#include "appconfig.h"
#include "mainwindow.h"
#include "redirect/sharedlayout.h"
#include "redirectservice.h"
#include "rtornetwork.h"
#include "sharedblock.h"
#include "torlaunch.h"

#include "common/platform/namedmutex.h"
#include "common/utils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <QThread>
#include <cstring>

TestnetProgram::Result TestnetProgram::prepare(const QByteArray &tagPrefix, const QString &scratchFolder)
{
    const QByteArray shmTag = tagPrefix + QByteArray::number(QCoreApplication::applicationPid());
    for (char c : shmTag) {
        if (!QChar::isLetterOrNumber(uchar(c)) || uchar(c) > 127) {
            error = QStringLiteral("block tag %1 is not letters and digits").arg(QString::fromLatin1(shmTag));
            return Failed;
        }
    }
    net = qEnvironmentVariable("CORVANE_TESTNET_DIR");
    QFile env(net + QStringLiteral("/testnet.env"));
    if (net.isEmpty() || !env.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("no test network (CORVANE_TESTNET_DIR)");
        return NoNetwork;
    }
    for (const QByteArray &line : env.readAll().split('\n')) {
        if (line.startsWith("TESTNET_WEB_ADDRESS="))
            webAddress = QString::fromLatin1(line.mid(20)).trimmed();
        if (line.startsWith("TESTNET_WEB_PORT="))
            webPort = line.mid(17).trimmed().toInt();
    }
    if (webAddress.isEmpty()) {
        error = QStringLiteral("testnet.env names no web server");
        return Failed;
    }

    // The program folder's country database is the network's.
    if (!QDir::setCurrent(QStringLiteral(CORVANE_PROGRAM_DIR)) || !QDir().mkpath(QStringLiteral("apps"))) {
        error = QStringLiteral("cannot work in the program folder");
        return Failed;
    }
    QFile::remove(QStringLiteral("apps/GeoIP.dat"));
    if (!QFile::copy(net + QStringLiteral("/GeoIP.dat"), QStringLiteral("apps/GeoIP.dat"))) {
        error = QStringLiteral("the test network wrote no GeoIP.dat");
        return Failed;
    }

    qputenv("CORVANE_SHM_TAG", shmTag);
    const QString preloadList = scratchFolder + QStringLiteral("/ld.so.preload");
    QFile list(preloadList);
    if (!list.open(QIODevice::WriteOnly) || list.write("/opt/corvane/libcorvane-redirect.so\n") < 0) {
        error = QStringLiteral("cannot write %1").arg(preloadList);
        return Failed;
    }
    list.close();
    qputenv("CORVANE_PRELOAD_LIST", QFile::encodeName(preloadList));

    AppConfig::fillDefaults();
    AppConfig::computeFolders();
    QDir().mkpath(AppConfig::dataFolder);
    AppConfig::appSettings.load(AppConfig::appSettingsPath());
    AppConfig::appSettings.entry(TorExecutableKey) = net + QStringLiteral("/tor-client");
    AppConfig::appSettings.entry(RTorNetwork::ProbeHostKey) = webAddress;
    AppConfig::appSettings.entry(RTorNetwork::ProbeAddressKey) = webAddress;
    AppConfig::appSettings.entry(RTorNetwork::ProbePortKey) = QString::number(webPort);
    return Ready;
}

MainWindow *TestnetProgram::openRedirectingWindow(const QStringList &programs)
{
    if (!QFile::exists(QStringLiteral(CORVANE_PROGRAM_DIR "/libcorvane-redirect.so")) ||
        !QFile::exists(QStringLiteral(CORVANE_PROGRAM_DIR "/corvanesvr"))) {
        error = QStringLiteral("the module or the redirect service is not built");
        return nullptr;
    }
    // The network's only guards are slower than the default minimum speed.
    AppConfig::appSettings.entry(QStringLiteral("minispeed")) = QStringLiteral("0");
    if (!makeParentFolder(AppConfig::rulesFilePath()) ||
        !writeTextFile(AppConfig::rulesFilePath(), QLatin1Char('\n') + programs.join(QLatin1Char('\n')))) {
        error = QStringLiteral("cannot write the rules");
        return nullptr;
    }
    auto *window = new MainWindow;
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        error = QStringLiteral("the window is not shown");
        delete window;
        return nullptr;
    }
    if (!launchRedirectService()) {
        closeRedirectingWindow(window);
        return nullptr;
    }
    window->keepServiceRunning();
    return window;
}

void TestnetProgram::closeRedirectingWindow(MainWindow *window)
{
    if (!window)
        return;
    // A cleared window handle ends the redirect service we started.
    std::memset(configBlock(false) + CORVANE_CFG_WINDOW_HANDLE, 0, 4);
    delete window;
}

QProcessEnvironment TestnetProgram::moduleEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_PROGRAM_DIR "/libcorvane-redirect.so"));
    return env;
}

void TestnetProgram::cleanup()
{
    QFile::remove(QStringLiteral(CORVANE_PROGRAM_DIR "/apps/GeoIP.dat"));
}

bool TestnetProgram::launchRedirectService()
{
    RedirectService service(QStringLiteral(CORVANE_PROGRAM_DIR "/corvanesvr"));
    if (service.ensure(nullptr) != RedirectService::Launched) {
        error = QStringLiteral("the redirect service did not launch");
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!NamedMutex(CORVANE_SERVICE_MUTEX_NAME).exists()) {
        if (deadline.hasExpired()) {
            error = QStringLiteral("the redirect service's mutex did not appear");
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return true;
}
