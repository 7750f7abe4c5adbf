// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The slow-relay exclusion: relays below the minimum bandwidth go on a list
// that is sent to Tor as part of ExcludeNodes.
class RelaySpeedFilter
{
public:
    // The "minispeed" setting times 1024, truncated; 0 when it is not a number.
    // It is compared with bandwidths in KiB/s, as the setting has always been.
    static int minSpeedFromSetting(const QString &setting);

    // Puts id on or takes it off excluded; changed is set when the list changes.
    // True when the relay is fast enough.
    static bool apply(const QString &id, quint64 bandwidth, int minSpeed, QStringList &excluded, bool &changed);

    // The text read as a number and written back with six significant digits,
    // so "1", "1.0" and "01" compare equal.
    static QString normalised(const QString &text);
};
