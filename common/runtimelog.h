// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class QDateTime;

// Appends "yyyy.dd.MM-hh:mm:ss>>: message" and CR LF, in Latin-1 ("?" for
// anything else), to "<userBaseFolder()>/logs/runtimelogs.txt". Opens and
// closes the file on every call; fails silently; an empty message touches
// nothing.
void RuntimeLog(const QString &message);
// The log file's path.
QString runtimeLogPath();
// One log line as written, for the given time.
QByteArray runtimeLogLine(const QDateTime &time, const QString &message);

// The toolkit's debug and info messages: dropped (enabled false) or written
// to the runtime log as "debug: <message>" (enabled true). Warnings and worse
// keep going where they went before.
void routeDebugOutput(bool enabled);
