// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/platform/filereplace.h"

#include <QString>

class VarStore;

// Tells the user, in the program's message box, about a settings file that
// could not be written (each kind of failure once; see SettingsNotice).
// Returns result.ok().
bool reportWrite(const QString &path, const FileWriteResult &result);
// Saves the store and reports a failure. True when it was saved.
bool saveAndReport(VarStore &store);
