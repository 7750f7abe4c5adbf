// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

#include "torcontrol/relayrecord.h"

class TorControl;

// Asks Tor for full relay descriptors in as few round trips as it allows.
class RelayFetcher
{
public:
    // Descriptor keys asked for in one GETINFO when Tor does not answer all at once.
    static constexpr int KeysPerRequest = 100;

    // Fetches the descriptors of ids into records, keyed by id, named ones
    // only: with all set, every descriptor Tor has in one reply
    // (desc/all-recent) when Tor answers it, else KeysPerRequest keys a
    // request, and one key a request in a request Tor refused (one unknown
    // key refuses them all). False when the connection failed on the way.
    static bool fetch(TorControl *tc, const QStringList &ids, bool all, QHash<QString, RelayRecord> *records);

    // The named full descriptors of a reply that holds many, keyed by id.
    static QHash<QString, RelayRecord> parseDescriptors(const QStringList &lines);

    // Runs work on a thread of its own and lets this thread's events run
    // until it is done: a reply of many megabytes is read and parsed without
    // stalling the window.
    static void runAside(const std::function<void()> &work);
};
