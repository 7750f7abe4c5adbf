// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The desktop's Secret Service (the keyring daemon of the user's session):
// small secrets filed under an id of ours. Only a service already running on
// the session bus is used; none is ever started.
class SecretStore
{
public:
    // A Secret Service answers on this session's bus.
    static bool isAvailable();
    // Files secret under id (replacing what was filed under it), labelled
    // for the user's keyring manager.
    static bool store(const QString &id, const QString &label, const QString &secret, QString *errmsg = nullptr);
    // The secret filed under id; false when there is none or no service.
    static bool lookup(const QString &id, QString *secret, QString *errmsg = nullptr);
    // Takes what is filed under id away; true also when there was nothing.
    static bool remove(const QString &id, QString *errmsg = nullptr);
};
