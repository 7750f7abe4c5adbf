#include "toroptioncollector.h"

#include "common/varstore.h"
#include "countryselection.h"

void TorOptionCollector::collect(VarStore &settings, VarStore &options, const QStringList &slowRelays)
{
    collectExitCountries(settings, options, slowRelays);
    collectProxy(settings, options);
}

void TorOptionCollector::collectExitCountries(VarStore &settings, VarStore &options, const QStringList &slowRelays)
{
    CountrySelection::collectExitOptions(settings, options, slowRelays);
}

void TorOptionCollector::collectProxy(VarStore &settings, VarStore &options)
{
    const QString host = settings.entry("proxyHostName");
    const QString user = settings.entry("proxyUserName");
    const QString password = settings.entry("proxyPassword");
    QString authenticator;
    if (!user.isEmpty() || !password.isEmpty())
        authenticator = user + ":" + password;
    QString socks4, socks5, https;
    if (settings.entry("proxySupport").toInt() != 0) {
        switch (settings.entry("proxyType").toInt()) {
        case 0:
            socks5 = host;
            break;
        case 1:
            socks4 = host;
            break;
        case 2:
            https = host;
            break;
        default:
            break;
        }
    }
    options.entry("Socks4Proxy") = socks4;
    options.entry("Socks5Proxy") = socks5;
    options.entry("Socks5ProxyUsername") = user;
    options.entry("Socks5ProxyPassword") = password;
    options.entry("HttpsProxy") = https;
    options.entry("HttpsProxyAuthenticator") = authenticator;
}
