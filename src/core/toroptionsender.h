// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class TorControl;
class VarStore;

// Sends the collected Tor options in one SETCONF. Tor applies a SETCONF all
// or nothing, so when it refuses the request (a bad proxy entry, say) the
// exit-country options are sent again on their own: a country restriction
// must never be lifted by an unrelated mistake.
class TorOptionSender
{
public:
    // False when Tor refused the full set; errmsg then holds Tor's reason.
    // openNetwork adds "DisableNetwork 0" to the full set only: a tor kept
    // off the network until its proxy or bridges are in force stays off when
    // Tor refuses.
    static bool apply(TorControl *tor, VarStore &settings, const QStringList &slowRelays, bool openNetwork = false,
                      QString *errmsg = nullptr);
    // One SETCONF of collected options; a value of several lines is the
    // option given once per line (Bridge).
    static bool send(TorControl *tor, const VarStore &options, QString *errmsg = nullptr);
};
