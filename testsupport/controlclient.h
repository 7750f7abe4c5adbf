// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QTcpSocket>

// A control connection of a test's own to the program's daemon: it sees what
// tor itself reports, without our controller library in between.
class ControlClient
{
public:
    // Asynchronous event lines ("650 ...") that arrived meanwhile.
    QStringList events;

    bool open(const QByteArray &cookie);
    // The reply lines of one command (data lines included); events go to events.
    QStringList command(const QString &line);
    void collectEvents();
    // The value of one GETINFO key, from its first line.
    QString info(const QString &key);
    // The values of one option, comma-joined.
    QString conf(const QString &key);
    void close() { socket.abort(); }

private:
    QTcpSocket socket;
};
