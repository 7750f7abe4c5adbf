// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture.h"

#include "torcontrol/replyreader.h"

#include <QDir>
#include <QFile>

QString capturePath(const QString &path)
{
    return QDir(QStringLiteral(CORVANE_CAPTURE_DIR)).filePath(path);
}

QByteArray captureBytes(const QString &path)
{
    const QString full = capturePath(path);
    QFile file(full);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("capture %s cannot be read: %s", qPrintable(full), qPrintable(file.errorString()));
    return file.readAll();
}

QString captureText(const QString &path)
{
    QString text;
    for (const QByteArray &line : captureBytes(path).split('\n')) {
        if (line.startsWith("> ") || line.isEmpty())
            continue;
        text += QString::fromLocal8Bit(line) + QLatin1String("\r\n");
    }
    return text;
}

QList<ControlResponse> captureReplies(const QString &path)
{
    QList<ControlResponse> replies;
    ReplyReader::parseAll(captureText(path), &replies);
    return replies;
}

QStringList captureData(const QString &path)
{
    return captureReplies(path).value(0).getData();
}
