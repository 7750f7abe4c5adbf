// SPDX-License-Identifier: GPL-3.0-or-later
#include "proxysettings.h"

#include "common/platform/dataprotection.h"
#include "common/varstore.h"

namespace {
const char PasswordKey[] = "proxyPassword";
} // namespace

QString ProxySettings::password(VarStore &settings)
{
    const QString stored = settings.entry(QString::fromLatin1(PasswordKey));
    if (!isProtectedText(stored))
        return stored;
    QString clear;
    if (!unprotectText(stored, &clear))
        return QString();
    return clear;
}

bool ProxySettings::setPassword(VarStore &settings, const QString &password, QString *errmsg)
{
    if (password.isEmpty()) {
        settings.entry(QString::fromLatin1(PasswordKey)).clear();
        return true;
    }
    const QString sealed = protectText(password, errmsg);
    if (sealed.isEmpty())
        return false;
    settings.entry(QString::fromLatin1(PasswordKey)) = sealed;
    return true;
}

QString ProxySettings::hostWithPort(const QString &host, int port)
{
    if (host.isEmpty() || port <= 0)
        return host;
    if (host.startsWith(QLatin1Char('['))) {
        if (host.contains(QLatin1String("]:")))
            return host;
        return host + QLatin1Char(':') + QString::number(port);
    }
    const int colons = host.count(QLatin1Char(':'));
    if (colons == 1)
        return host;
    if (colons > 1)
        return QLatin1Char('[') + host + QLatin1String("]:") + QString::number(port);
    return host + QLatin1Char(':') + QString::number(port);
}

void ProxySettings::collectOptions(VarStore &settings, VarStore &options)
{
    const QString host = hostWithPort(settings.entry(QStringLiteral("proxyHostName")),
                                      settings.entry(QStringLiteral("proxyPort")).toInt());
    const QString user = settings.entry(QStringLiteral("proxyUserName"));
    const QString pass = password(settings);
    const bool enabled = settings.entry(QStringLiteral("proxySupport")).toInt() != 0;
    const int type = settings.entry(QStringLiteral("proxyType")).toInt();

    QString authenticator;
    if (!user.isEmpty() || !pass.isEmpty())
        authenticator = user + QLatin1Char(':') + pass;
    QString socks4, socks5, https;
    if (enabled) {
        switch (type) {
        case Socks5:
            socks5 = host;
            break;
        case Socks4:
            socks4 = host;
            break;
        case Https:
            https = host;
            break;
        default:
            break;
        }
    }
    const bool socksPair = !socks5.isEmpty() && !user.isEmpty() && !pass.isEmpty();
    options.entry(QStringLiteral("Socks4Proxy")) = socks4;
    options.entry(QStringLiteral("Socks5Proxy")) = socks5;
    options.entry(QStringLiteral("Socks5ProxyUsername")) = socksPair ? user : QString();
    options.entry(QStringLiteral("Socks5ProxyPassword")) = socksPair ? pass : QString();
    options.entry(QStringLiteral("HttpsProxy")) = https;
    options.entry(QStringLiteral("HttpsProxyAuthenticator")) = authenticator;
}
