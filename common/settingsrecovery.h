// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

class VarStore;

// Loads a settings file that may be damaged. A file that exists but cannot
// be read is moved aside as "<file>.damaged-<date>"; the last good copy
// ("<file>.bak") is used when there is one, and the entries the damaged file
// still holds whole are kept on top of it.
class SettingsRecovery
{
public:
    struct Outcome
    {
        bool damaged = false;
        QString setAsidePath; // empty when the file could not be moved
        bool fromBackup = false;
        int keptFromDamaged = 0;
        QString reason;
    };

    static Outcome load(VarStore &store, const QString &path, const QDateTime &now = QDateTime::currentDateTime());
    // What the user is told about a damaged file; empty when it was not.
    static QString message(const QString &path, const Outcome &outcome);
    // The path a damaged file is moved to, not yet taken.
    static QString setAsideName(const QString &path, const QDateTime &now);
};
