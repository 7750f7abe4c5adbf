// SPDX-License-Identifier: GPL-3.0-or-later
#include "torlaunch.h"

#include <QFileInfo>
#include <QStandardPaths>

QString torDataDirectory(const QString &dataFolder)
{
    return dataFolder + "/apps";
}

QString torPortFile(const QString &dataFolder)
{
    return torDataDirectory(dataFolder) + "/port.conf";
}

QString torCookieFile(const QString &dataFolder)
{
    return torDataDirectory(dataFolder) + "/control_auth_cookie";
}

QStringList torLaunchArguments(const QString &dataFolder)
{
    return {"DataDirectory",
            torDataDirectory(dataFolder),
            "ControlPort",
            QString::number(TorControlPort),
            "SocksPort",
            QString::number(TorSocksPort),
            "CookieAuthentication",
            "1",
            "ControlPortWriteToFile",
            torPortFile(dataFolder)};
}

QString torExecutable(const QString &programFolder, const QString &configured)
{
    if (!configured.trimmed().isEmpty())
        return configured.trimmed();
    const QFileInfo bundled(programFolder + "/apps/tor");
    if (bundled.isFile() && bundled.isExecutable())
        return bundled.absoluteFilePath();
    QString found = QStandardPaths::findExecutable("tor");
    if (found.isEmpty())
        found = QStandardPaths::findExecutable("tor", {"/usr/sbin", "/usr/local/sbin", "/usr/bin"});
    return found.isEmpty() ? QString("tor") : found;
}
