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

    // Puts id on or takes it off excluded (a QStringList or ExcludedRelays);
    // changed is set when the list changes. True when the relay is fast enough.
    template <class List>
    static bool apply(const QString &id, quint64 bandwidth, int minSpeed, List &excluded, bool &changed)
    {
        const bool listed = excluded.contains(id);
        if (bandwidth < quint64(qMax(minSpeed, 0))) {
            if (!listed) {
                excluded.append(id);
                changed = true;
            }
            return false;
        }
        if (listed) {
            excluded.removeOne(id);
            changed = true;
        }
        return true;
    }

    // The text read as a number and written back with six significant digits,
    // so "1", "1.0" and "01" compare equal.
    static QString normalised(const QString &text);
};
