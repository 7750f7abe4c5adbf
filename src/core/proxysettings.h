// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class VarStore;

// The upstream proxy through which Tor itself connects: the stored settings
// and the Tor options they give.
class ProxySettings
{
public:
    enum Type
    {
        Socks5 = 0,
        Socks4 = 1,
        Https = 2
    };

    // The stored password in the clear: a protected value is opened, a plain
    // one (a file written by hand or by an older version) is taken as it is.
    static QString password(VarStore &settings);
    // Stores the password protected; an empty password is stored empty.
    // False (nothing stored) when it could not be protected.
    static bool setPassword(VarStore &settings, const QString &password, QString *errmsg = nullptr);

    // host with ":port" appended when port is not 0 and host names none of
    // its own; a bare IPv6 address is bracketed first.
    static QString hostWithPort(const QString &host, int port);

    // Socks4Proxy, Socks5Proxy, Socks5ProxyUsername, Socks5ProxyPassword,
    // HttpsProxy and HttpsProxyAuthenticator, always all six. The SOCKS 5
    // user name and password travel only as a pair and only for a SOCKS 5
    // proxy: Tor refuses the whole request for one without the other.
    static void collectOptions(VarStore &settings, VarStore &options);
};
