// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/platform/filereplace.h"
#include "common/platform/userfolders.h"
#include "common/platform/versioninfo.h"
#include "common/platform/wow64.h"

#include <QString>

// A byte count as "0.99 KB", "1024 KB", "1.5 MB" or "3.99 GB": hundredths,
// truncated; a unit is used only above its own size.
QString sizeText(quint32 bytes);
// The whole file as UTF-8 text (a byte-order mark selects another Unicode
// encoding); a "file://" prefix is dropped first. Empty when the path is
// empty or the file cannot be read.
QString readTextFile(const QString &path);
// Replaces the file with text, written as UTF-8 with the platform's line
// ends. False when it could not be written; the old file then stays whole
// and result, when given, says why.
bool writeTextFile(const QString &path, const QString &text, FileWriteResult *result = nullptr);
// Creates the folder holding the file path, with every missing folder above
// it. False for a path without a folder part ("x.txt", "/x.txt") or when the
// folder does not exist afterwards. "\" counts as "/".
bool makeParentFolder(const QString &path);
// A leading "%APPDATA%" or "%PROGRAMFILES%" (exact case, followed by "/" or
// "\") replaced by localAppDataFolder() or programFilesFolder().
QString expandFolderVariables(const QString &path);
