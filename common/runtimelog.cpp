// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/runtimelog.h"

#include "common/utils.h"

#include <QDateTime>
#include <QFile>

#include <atomic>
#include <cstdio>

QString runtimeLogPath()
{
    return userBaseFolder() + QStringLiteral("/logs/runtimelogs.txt");
}

QByteArray runtimeLogLine(const QDateTime &time, const QString &message)
{
    const QString text = time.toString(QStringLiteral("yyyy.dd.MM-hh:mm:ss")) + QStringLiteral(">>: ") + message;
    QByteArray line;
    line.reserve(text.size() + 2);
    // One "?" per character outside Latin-1, a surrogate pair included.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            line += '?';
            ++i;
        } else {
            line += c.unicode() <= 0xff ? static_cast<char>(c.unicode()) : '?';
        }
    }
    line += "\r\n";
    return line;
}

void RuntimeLog(const QString &message)
{
    if (message.isEmpty())
        return;
    const QString path = runtimeLogPath();
    if (!makeParentFolder(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(runtimeLogLine(QDateTime::currentDateTime(), message));
    file.close();
}

namespace {

std::atomic<bool> debugToLog{false};
QtMessageHandler previousHandler = nullptr;

void routeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg) {
        if (debugToLog.load())
            RuntimeLog(QStringLiteral("debug: ") + message);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

void routeDebugOutput(bool enabled)
{
    debugToLog.store(enabled);
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(routeMessage);
        return true;
    }();
    Q_UNUSED(installed);
}
