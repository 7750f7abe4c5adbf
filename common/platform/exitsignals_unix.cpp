// SPDX-License-Identifier: GPL-3.0-or-later
#include "exitsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};
std::atomic<void (*)()> lastHook{nullptr};
const int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (signalPipe[1] >= 0 && write(signalPipe[1], &byte, 1) < 0) {
        // Nothing to do: a full pipe already holds a request.
    }
    errno = saved;
}

void runLastHook()
{
    if (void (*hook)() = lastHook.exchange(nullptr))
        hook();
}
} // namespace

ExitSignals::ExitSignals(QObject *parent) : QObject(parent)
{
    static bool registered = false;
    if (!registered) {
        registered = std::atexit(runLastHook) == 0;
    }
    if (signalPipe[0] >= 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : HandledSignals)
        sigaction(number, &action, nullptr);
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ExitSignals::readSignal);
}

ExitSignals::~ExitSignals()
{
    if (!notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : HandledSignals)
        sigaction(number, &action, nullptr);
    delete notifier;
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void ExitSignals::setLastHook(void (*hook)())
{
    lastHook = hook;
}

void ExitSignals::readSignal()
{
    unsigned char byte = 0;
    while (read(signalPipe[0], &byte, 1) == 1)
        emit exitRequested(byte);
}
