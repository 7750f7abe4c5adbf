// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class VarStore;

// The exit-country selection as it is stored in the settings and sent to Tor.
class CountrySelection
{
public:
    struct Entry
    {
        QString name;
        QString code;
    };

    // Settings keys.
    static constexpr const char *StrictKey = "StrictExitNodes";
    static constexpr const char *ExitKey = "ExitNodes";
    static constexpr const char *ExcludeKey = "ExcludeNodes";

    // "{DE},{NL}" for the codes in the order given.
    static QString selectionValue(const QStringList &codes);
    // The entries of a stored value whose code has a name; others are dropped.
    static QList<Entry> entriesFromValue(const QString &value);

    // True unless the settings say exclude mode ("StrictExitNodes" = "0").
    static bool isUseMode(const VarStore &settings);
    // The stored selection of the current mode.
    static QString storedValue(const VarStore &settings);
    static void store(VarStore &settings, bool useMode, const QString &value);

    // The user's excluded countries (the stored ExcludeNodes) followed by the slow
    // relays: one value, so neither list drops the other in the running Tor.
    static QString excludeNodesValue(const VarStore &settings, const QStringList &slowRelays);

    // The exit options for one SETCONF: StrictNodes, ExitNodes, ExcludeNodes.
    // Settings are read with entry(), so missing keys are added empty.
    static void collectExitOptions(VarStore &settings, VarStore &options, const QStringList &slowRelays);
};
