#pragma once

class VarStore;

// Fills a store with the Tor options that follow from the user's settings:
// the exit countries first, then the upstream proxy. Settings are read with
// entry(), so a missing key is added to them empty, as it is to the options.
class TorOptionCollector
{
public:
    static void collect(VarStore &settings, VarStore &options);

    // StrictExitNodes, ExitNodes, ExcludeNodes, copied under the same names.
    static void collectExitCountries(VarStore &settings, VarStore &options);

    // Socks4Proxy, Socks5Proxy, Socks5ProxyUsername, Socks5ProxyPassword,
    // HttpsProxy, HttpsProxyAuthenticator.
    static void collectProxy(VarStore &settings, VarStore &options);
};
