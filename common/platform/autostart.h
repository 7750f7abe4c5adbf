// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/platform/filereplace.h"

#include <QString>

// Per-user autostart entries: "$XDG_CONFIG_HOME/autostart/<name>.desktop",
// started by the desktop at login. The program uses its application name as
// the entry name and an empty command (itself).

// True when an entry of that name exists, whoever wrote it. An empty or
// unusable name gives false.
bool isAutostartEnabled(const QString &name);
// Creates or replaces the entry. An empty command means the running
// executable. False when the entry could not be written; an old entry then
// stays whole and result, when given, says why.
bool enableAutostart(const QString &name, const QString &command = QString(), FileWriteResult *result = nullptr);
// Removes the entry if present; a missing entry is no error. False when it
// stays (result, when given, says why).
bool disableAutostart(const QString &name, FileWriteResult *result = nullptr);
// Where the entry of that name lives; empty for an unusable name.
QString autostartEntryPath(const QString &name);
