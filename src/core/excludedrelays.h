// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// The relays kept out of the chains, in the order they were added, with a
// set beside the list: looking up, adding and taking off one relay cost the
// same at fifty thousand relays as at ten.
class ExcludedRelays
{
public:
    bool contains(const QString &id) const { return positions.contains(id); }
    // Adds id at the end unless it is there already.
    void append(const QString &id);
    // Takes id off; false when it was not there.
    bool removeOne(const QString &id);
    int size() const { return positions.size(); }
    bool isEmpty() const { return positions.isEmpty(); }
    // The ids in the order they were added.
    QStringList list() const;

private:
    void compact();

    struct Entry
    {
        QString id;
        bool removed = false;
    };
    // Taken-off entries stay, marked, until compact() drops them.
    QVector<Entry> entries;
    QHash<QString, int> positions;
};
