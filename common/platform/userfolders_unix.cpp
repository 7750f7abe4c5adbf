// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/userfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#ifndef CORVANE_INSTALL_PREFIX
#define CORVANE_INSTALL_PREFIX "/usr/local"
#endif

QString specialFolder(SpecialFolderId id, const QString &fallback)
{
    QString path;
    switch (id) {
    case SpecialFolderId::RoamingAppData:
    case SpecialFolderId::LocalAppData:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case SpecialFolderId::ProgramFiles:
        path = QStringLiteral(CORVANE_INSTALL_PREFIX);
        break;
    }
    return path.isEmpty() ? fallback : path;
}

QString programFilesFolder()
{
    return specialFolder(SpecialFolderId::ProgramFiles, QDir::rootPath() + QStringLiteral("usr"));
}

QString localAppDataFolder()
{
    return specialFolder(SpecialFolderId::LocalAppData, QDir::homePath() + QStringLiteral("/.local/share"));
}

QString userBaseFolder(const QString &name)
{
    const QString roaming =
        specialFolder(SpecialFolderId::RoamingAppData, QDir::homePath() + QStringLiteral("/.local/share"));
    return roaming + QLatin1Char('/') + (name.isEmpty() ? QCoreApplication::applicationName() : name);
}
