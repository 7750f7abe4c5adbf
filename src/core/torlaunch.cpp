// SPDX-License-Identifier: GPL-3.0-or-later
#include "torlaunch.h"

#include "common/varstore.h"
#include "proxysettings.h"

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

bool torNeedsNetworkGate(VarStore &settings)
{
    VarStore proxy;
    ProxySettings::collectOptions(settings, proxy);
    const QHash<QString, QString> options = proxy.toHash();
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        if (!it.value().isEmpty())
            return true;
    }
    return settings.value(QStringLiteral("useBridges")).toInt() != 0;
}

QStringList torLaunchArguments(const QString &dataFolder, bool networkGated)
{
    QStringList args{"DataDirectory",
                     torDataDirectory(dataFolder),
                     "ControlPort",
                     QString::number(TorControlPort),
                     "SocksPort",
                     QString::number(TorSocksPort),
                     "CookieAuthentication",
                     "1",
                     "ControlPortWriteToFile",
                     torPortFile(dataFolder)};
    if (networkGated)
        args << "DisableNetwork"
             << "1";
    return args;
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
