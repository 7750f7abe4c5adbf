// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class VarStore;

// Fills a store with the Tor options that follow from the user's settings:
// the exit countries first, then the upstream proxy, then the bridges. Settings are read with
// entry(), so a missing key is added to them empty, as it is to the options.
class TorOptionCollector
{
public:
    // slowRelays: the fingerprints the speed filter excludes; they travel in
    // ExcludeNodes together with the user's excluded countries.
    static void collect(VarStore &settings, VarStore &options, const QStringList &slowRelays = {});

    // The exit-country options (see CountrySelection::collectExitOptions).
    static void collectExitCountries(VarStore &settings, VarStore &options, const QStringList &slowRelays = {});

    // Socks4Proxy, Socks5Proxy, Socks5ProxyUsername, Socks5ProxyPassword,
    // HttpsProxy, HttpsProxyAuthenticator.
    static void collectProxy(VarStore &settings, VarStore &options);

    // UseBridges, Bridge (one value per line) and ClientTransportPlugin.
    static void collectBridges(VarStore &settings, VarStore &options);
};
