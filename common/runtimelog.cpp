// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/runtimelog.h"

#include "common/utils.h"

#include <QDateTime>
#include <QFile>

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
