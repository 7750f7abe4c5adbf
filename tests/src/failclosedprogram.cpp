// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a process of its own for the fail-closed tests: the real
// window on the test network, started the way main() starts it, driven by
// lines on standard input ("start", "stop", "exit") and reporting on
// standard output ("state <n> <byte 1>", "status <text>", "balloon <title>|<text>").
// A test can kill it (SIGTERM, SIGKILL) like a user's session would.
//   CORVANE_FC_SCRATCH  scratch folder (required)
//   CORVANE_FC_BLOCK    1: "Block listed programs while not connected"
//   CORVANE_FC_RULES    the listed programs, comma-separated
//   CORVANE_FC_PROXY    host:port of an upstream SOCKS 5 proxy
//   CORVANE_FC_TOR      another tor executable (a wrapper)
#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include "appconfig.h"
#include "mainwindow.h"
#include "redirect/sharedlayout.h"
#include "redirectmode.h"
#include "redirectservice.h"
#include "sharedblock.h"
#include "testnetprogram.h"
#include "torlaunch.h"

#include "common/utils.h"

#include <cstdio>
#include <unistd.h>

static void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

static bool prepare(TestnetProgram &program)
{
    const QString scratch = qEnvironmentVariable("CORVANE_FC_SCRATCH");
    // The blocks are the test's: its tag, not one of this process's own.
    const QByteArray tag = qgetenv(CORVANE_SHM_TAG_ENV);
    if (scratch.isEmpty() || tag.isEmpty() || program.prepare("failclosed", scratch) != TestnetProgram::Ready) {
        say("error " + program.error);
        return false;
    }
    qputenv(CORVANE_SHM_TAG_ENV, tag);
    VarStore &settings = AppConfig::appSettings;
    // The network's only guards are slower than the default minimum speed.
    settings.entry("minispeed") = "0";
    settings.entry(RedirectMode::BlockSettingKey) = qEnvironmentVariable("CORVANE_FC_BLOCK", "0");
    const QString proxy = qEnvironmentVariable("CORVANE_FC_PROXY");
    settings.entry("proxySupport") = proxy.isEmpty() ? "0" : "1";
    settings.entry("proxyType") = "0";
    settings.entry("proxyHostName") = proxy.section(':', 0, 0);
    settings.entry("proxyPort") = proxy.section(':', 1, 1);
    if (!qEnvironmentVariableIsEmpty("CORVANE_FC_TOR"))
        settings.entry(TorExecutableKey) = qEnvironmentVariable("CORVANE_FC_TOR");
    settings.save();
    const QString rules = qEnvironmentVariable("CORVANE_FC_RULES", "curl").split(',').join('\n');
    return makeParentFolder(AppConfig::rulesFilePath()) && writeTextFile(AppConfig::rulesFilePath(), rules);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane Proxy Chain"));
    TestnetProgram program;
    if (!prepare(program))
        return 2;

    auto *window = new MainWindow;
    QObject::connect(window, &MainWindow::statusShown, [](const QString &text) { say("status " + text); });
    QObject::connect(window, &MainWindow::balloonShown,
                     [](const QString &title, const QString &text) { say("balloon " + title + "|" + text); });
    window->show();
    window->keepServiceRunning();

    QString last;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString now = QStringLiteral("state %1 %2")
                                .arg(window->anonymityState())
                                .arg(int(configBlock(false)[CORVANE_CFG_CONNECTED]));
        if (now != last)
            say(last = now);
    });
    watch.start(50);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        for (const QByteArray &command : QByteArray(buffer, int(n)).split('\n')) {
            if (command == "start")
                window->findChild<QPushButton *>("startBtn")->click();
            else if (command == "stop")
                window->findChild<QPushButton *>("stopBtn")->click();
            else if (command == "exit")
                window->quitNow();
        }
    });
    say("ready");
    const int rc = QApplication::exec();
    say("ended");
    delete window;
    return rc;
}
