// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/utils.h"

#include "common/qtcompat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

QString sizeText(quint32 bytes)
{
    quint64 divisor = 1024;
    QString unit = QStringLiteral("%1 KB");
    if (bytes > 1073741824u) {
        divisor = 1073741824u;
        unit = QStringLiteral("%1 GB");
    } else if (bytes > 1048576u) {
        divisor = 1048576u;
        unit = QStringLiteral("%1 MB");
    }
    const quint64 hundredths = static_cast<quint64>(bytes) * 100u / divisor;
    const float value = static_cast<float>(hundredths) / 100.0f;
    return unit.arg(QString::number(static_cast<double>(value), 'g', 6));
}

QString readTextFile(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString local = path;
    // "file:///home/x" keeps its leading "/": paths here are absolute from "/".
    if (local.startsWith(QLatin1String("file:///")))
        local = local.mid(7);
    else if (local.startsWith(QLatin1String("file://")))
        local = local.mid(7);
    if (local.startsWith(QLatin1String("file:\\\\\\")))
        local = local.mid(8);
    if (local.startsWith(QLatin1String("file:\\\\")))
        local = local.mid(7);

    QFile file(local);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    qtcompat::setUtf8(in);
    return in.readAll();
}

bool writeTextFile(const QString &path, const QString &text, FileWriteResult *result)
{
    // Line feeds are this platform's line ends already.
    const FileWriteResult r = replaceFile(path, text.toUtf8(), ReplaceMode::Replace, 0644);
    if (result)
        *result = r;
    return r.ok();
}

bool makeParentFolder(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return false;
    const QString folder = p.left(slash);
    QDir().mkpath(folder);
    return QFileInfo(folder).isDir();
}

static bool startsWithVariable(const QString &path, QLatin1String variable)
{
    if (!path.startsWith(variable) || path.size() <= variable.size())
        return false;
    const QChar next = path.at(variable.size());
    return next == QLatin1Char('/') || next == QLatin1Char('\\');
}

QString expandFolderVariables(const QString &path)
{
    const QLatin1String appData("%APPDATA%");
    const QLatin1String programFiles("%PROGRAMFILES%");
    if (startsWithVariable(path, appData))
        return localAppDataFolder() + path.mid(appData.size());
    if (startsWithVariable(path, programFiles))
        return programFilesFolder() + path.mid(programFiles.size());
    return path;
}
