// SPDX-License-Identifier: GPL-3.0-or-later
#include "excludedrelays.h"

void ExcludedRelays::append(const QString &id)
{
    if (positions.contains(id))
        return;
    positions.insert(id, entries.size());
    entries.append(Entry{id, false});
}

bool ExcludedRelays::removeOne(const QString &id)
{
    const auto it = positions.find(id);
    if (it == positions.end())
        return false;
    entries[it.value()].removed = true;
    positions.erase(it);
    // Compacted once the holes outnumber the entries, so a pass that takes
    // every relay off stays linear.
    if (entries.size() > 2 * positions.size() + 16)
        compact();
    return true;
}

void ExcludedRelays::compact()
{
    int kept = 0;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).removed)
            continue;
        positions[entries.at(i).id] = kept;
        entries[kept++] = entries.at(i);
    }
    entries.resize(kept);
}

QStringList ExcludedRelays::list() const
{
    QStringList ids;
    ids.reserve(positions.size());
    for (const Entry &entry : entries) {
        if (!entry.removed)
            ids.append(entry.id);
    }
    return ids;
}
