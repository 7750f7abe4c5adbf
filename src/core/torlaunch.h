// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class VarStore;

// How our private Tor daemon is launched: the executable, its command line and
// the fixed ports every other part of the program must agree on.

constexpr quint16 TorSocksPort = 9055;
constexpr quint16 TorControlPort = 9056;
constexpr const char *TorControlAddress = "127.0.0.1";
constexpr const char *TorCircuitLifetime = "86400";

// Settings key naming another tor executable (the test network's client wrapper).
constexpr const char *TorExecutableKey = "torexecutable";

// The daemon's data directory and the port file it writes itself.
QString torDataDirectory(const QString &dataFolder);
QString torPortFile(const QString &dataFolder);

// Exactly the ten arguments: data directory, control port, SOCKS port, cookie
// authentication and the port file. No torrc of ours is named.
// networkGated adds "DisableNetwork 1": tor then connects nowhere until the
// options that say how (a proxy, bridges) are in force.
QStringList torLaunchArguments(const QString &dataFolder, bool networkGated = false);

// Whether the settings name a way of reaching the network (an upstream proxy,
// bridges) that must be in force before tor makes its first connection.
bool torNeedsNetworkGate(VarStore &settings);

// The configured executable when set, else apps/tor in the program folder when
// it exists, else tor from PATH (also /usr/sbin, where Debian puts it).
QString torExecutable(const QString &programFolder, const QString &configured);

// The cookie file the daemon writes at every start.
QString torCookieFile(const QString &dataFolder);
