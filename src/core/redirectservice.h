// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QTimer;

// Keeps the redirect service running: launches it, detached, whenever its
// mutex "corvanesvrrun" is missing.
class RedirectService
{
public:
    enum Outcome
    {
        Running,      // the mutex exists; nothing done
        Launched,     // logged and started
        LaunchFailed, // logged; the program could not be started
    };

    explicit RedirectService(const QString &program);

    // The first call also starts the window's traffic timer (1200 ms).
    Outcome ensure(QTimer *speedTimer);

    QString program() const { return serviceProgram; }
    // The service's command line, one item per argument.
    static QStringList arguments();
    // "corvanesvr" in the folder of the running executable.
    static QString defaultProgram();

private:
    QString serviceProgram;
    bool firstCall = true;
};

// The program's one service keeper: start-up and the traffic timer call this
// with the traffic timer, which the first call starts.
RedirectService::Outcome ensureRedirectService(QTimer *speedTimer);
