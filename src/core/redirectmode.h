// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What listed programs do, as byte 1 of the configuration block says it:
// go direct, go to Tor's SOCKS port, or fail (blocked). Tor lost without the
// user's Stop keeps them blocked until the next Established or a Stop; with
// "block while not connected" they are blocked whenever not Established.
class RedirectMode
{
public:
    enum Value
    {
        Direct = 0,
        Redirect = 1,
        Blocked = 2
    };

    // The settings key of "Block listed programs while not connected".
    static constexpr const char *BlockSettingKey = "blockWhileNotConnected";

    void setBlockWhileNotConnected(bool on) { blockIdle = on; }
    bool blockWhileNotConnected() const { return blockIdle; }

    void established() { connected = true, lost = false; }
    // Tor ended or the control connection went without the user asking.
    void torLost() { connected = false, lost = true; }
    // The user's Stop or Exit: what the user asked for, not a loss.
    void userStopped() { connected = false, lost = false; }

    Value value() const;
    bool isLost() const { return lost; }
    bool isBlocked() const { return value() == Blocked; }

    // The Home page's line: empty unless listed programs are blocked.
    QString homeText() const;
    // Status line and balloon after an unexpected loss.
    static QString lostTitle();
    static QString lostText();

private:
    bool blockIdle = false;
    bool connected = false;
    bool lost = false;
};
