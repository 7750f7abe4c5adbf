/*
 * Turns a capture file into wire text, then into parsed replies, then into the data of the first
 * reply, each step built on the one before. A file that cannot be opened gives empty text.
 */
#include "capture.h"

#include "torcontrol/replyreader.h"

#include <QDir>
#include <QFile>

QString captureText(const QString &path)
{
    QFile file(QDir(QStringLiteral(CORVANE_SHARED_DIR "/fixtures/tor")).filePath(path));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text;
    for (const QByteArray &line : file.readAll().split('\n')) {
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
    // value(0) gives a default response instead of failing when the capture holds no reply.
    return captureReplies(path).value(0).getData();
}
