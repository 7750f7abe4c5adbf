// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/versioninfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#ifndef CORVANE_VERSION_TEXT
#define CORVANE_VERSION_TEXT ""
#endif

static QString embeddedVersion()
{
    // Normalised to exactly four decimal parts, as a version resource holds.
    QStringList parts = QString::fromLatin1(CORVANE_VERSION_TEXT).split(QLatin1Char('.'));
    if (parts.size() > 4 || parts.first().isEmpty())
        return QString();
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    QStringList out;
    for (const QString &part : parts) {
        bool ok = false;
        const uint n = part.toUInt(&ok);
        if (!ok || n > 0xffff)
            return QString();
        out << QString::number(n);
    }
    return out.join(QLatin1Char('.'));
}

static QString ownExecutable()
{
    // /proc/self/exe names the running file even without an application object.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath() : exe;
}

bool fileVersionText(const QString &path, QString *version)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty() || file != ownExecutable())
        return false;
    const QString text = embeddedVersion();
    if (text.isEmpty())
        return false;
    if (version)
        *version = text;
    return true;
}

QString applicationVersion()
{
    QString version;
    if (!fileVersionText(ownExecutable(), &version))
        return QString();
    return version;
}
