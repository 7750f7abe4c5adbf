// SPDX-License-Identifier: GPL-3.0-or-later
// The memory the real window holds for a synthetic network of 50,000
// relays: the window is connected to a fake control port (in a child
// process of its own, so that its copies of the network do not count),
// its idle resident size taken, the country list refreshed, and the
// resident size taken again. Runs in a private home with a shared-memory
// tag of its own and removes the program's blocks afterwards.
#include "benchstats.h"
#include "fakecontrolserver.h"

#include "appconfig.h"
#include "common/platform/namedmutex.h"
#include "countrylistbuilder.h"
#include "mainwindow.h"
#include "redirect/sharedlayout.h"
#include "rtornetwork.h"
#include "torlaunch.h"

#include "torcontrol/torcontrol.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *const benchName = "bench_relaymemory";
const int relayCount = 50000;

// The fake control port's process: answers until its parent closes the pipe.
int serveRelays(int argc, char **argv, const QByteArray &cookie, int portPipe, int stopPipe)
{
    QCoreApplication app(argc, argv);
    FakeControlServer server;
    server.setCookie(cookie);
    server.setRelays(FakeControlServer::randomRelays(relayCount, 20270102));
    const quint16 port = server.start() ? server.port() : 0;
    if (::write(portPipe, &port, sizeof port) != sizeof port)
        return 1;
    ::close(portPipe);
    char byte;
    while (::read(stopPipe, &byte, 1) > 0) {
    }
    return 0;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
    // The window proves the port knows its cookie before it says more.
    QByteArray cookie(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(cookie.data()), 8);
    int portPipe[2], stopPipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(stopPipe) != 0)
        return bench::failed(benchName, "no pipes");
    const pid_t server = ::fork();
    if (server < 0)
        return bench::failed(benchName, "no fake control port process");
    if (server == 0) {
        ::close(portPipe[0]);
        ::close(stopPipe[1]);
        _exit(serveRelays(argc, argv, cookie, portPipe[1], stopPipe[0]));
    }
    ::close(portPipe[1]);
    ::close(stopPipe[0]);
    quint16 port = 0;
    const bool serving = ::read(portPipe[0], &port, sizeof port) == sizeof port && port != 0;
    ::close(portPipe[0]);
    auto stopServer = [&] {
        ::close(stopPipe[1]);
        int status = 0;
        ::waitpid(server, &status, 0);
    };
    if (!serving) {
        stopServer();
        return bench::failed(benchName, "the fake control port did not start");
    }

    QTemporaryDir home;
    const QByteArray root = QFile::encodeName(home.path());
    QDir().mkpath(home.path() + "/runtime");
    QFile::setPermissions(home.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root);
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    const std::string tag = bench::shmTag("benchrelaymemory");
    qputenv(CORVANE_SHM_TAG_ENV, tag.c_str());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    int result = 0;
    {
        QApplication app(argc, argv);
        qInstallMessageHandler(quietDebug);
        // The program folder as the window sees it, but with the system's
        // country database: the end-to-end tests put the test network's,
        // which knows no address of these relays, into the real one.
        const QString program = home.filePath(QStringLiteral("program"));
        QDir().mkpath(program + QStringLiteral("/apps"));
        const QDir real(QStringLiteral(CORVANE_PROGRAM_DIR));
        for (const QString &entry : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry != QLatin1String("apps"))
                QFile::link(real.filePath(entry), program + QLatin1Char('/') + entry);
        }
        QFile::link(QStringLiteral("/usr/share/GeoIP/GeoIP.dat"), program + QStringLiteral("/apps/GeoIP.dat"));
        QDir::setCurrent(program);
        AppConfig::fillDefaults();
        AppConfig::computeFolders();
        QDir().mkpath(AppConfig::dataFolder);
        QDir().mkpath(QFileInfo(torCookieFile(AppConfig::dataFolder)).path());
        QFile cookieFile(torCookieFile(AppConfig::dataFolder));
        if (!cookieFile.open(QIODevice::WriteOnly) || cookieFile.write(cookie) != cookie.size())
            return bench::failed(benchName, "the cookie file could not be written");
        cookieFile.close();
        AppConfig::appSettings.load(AppConfig::appSettingsPath());
        AppConfig::appSettings.entry(RTorNetwork::ProbeHostKey) = QStringLiteral("127.0.0.1");
        AppConfig::appSettings.entry(RTorNetwork::ProbeAddressKey) = QStringLiteral("127.0.0.1");
        AppConfig::appSettings.entry(QStringLiteral("minispeed")) = QStringLiteral("0.5");
        // The redirect service counts as running: the window starts none.
        NamedMutex service(CORVANE_SERVICE_MUTEX_NAME);
        service.create();

        auto *window = new MainWindow;
        window->show();
        settle(500);
        window->controller()->connect(QHostAddress::LocalHost, port);
        const bool authenticated =
            waitFor([&] { return window->anonymityState() >= AnonymityState::Authenticated; }, 20000);
        settle(500);
        if (!authenticated) {
            result = bench::failed(benchName, "the window did not authenticate to the fake port");
        } else if (!window->torNetwork().relays().isEmpty()) {
            result = bench::failed(benchName, "the window held relays before the refresh");
        } else {
            const double idle = bench::residentMb();
            CountryListBuilder *builder = window->countryListBuilder();
            auto *list = window->findChild<QTreeWidget *>(QStringLiteral("countryList"));
            auto *status = window->findChild<QLabel *>(QStringLiteral("statusLabel"));
            auto loadedAll = [&] {
                return window->torNetwork().relays().size() == relayCount && list && list->topLevelItemCount() > 0;
            };
            const bool complete = builder->refresh();
            // A refresh of the window's own may still run.
            waitFor([&] { return !builder->isRefreshing(); }, 60000);
            settle(500);
            if (!loadedAll())
                std::fprintf(stderr, "%s: refresh %s, %d relays held, %d countries listed, state %d (%s)\n", benchName,
                             complete ? "complete" : "ended early", int(window->torNetwork().relays().size()),
                             list ? list->topLevelItemCount() : -1, int(window->anonymityState()),
                             status ? qPrintable(status->text()) : "");
            const double loaded = bench::residentMb();
            if (!loadedAll()) {
                result = bench::failed(benchName, "the window did not load the network");
            } else {
                bench::figure("relay_list_idle_rss_mb", idle, "MB");
                bench::figure("relay_list_mb_50k", loaded - idle, "MB");
            }
        }
        delete window;
    }
    stopServer();
    bench::removeTaggedBlocks(tag);
    return result;
}
