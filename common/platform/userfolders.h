// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The system folders the program needs.
enum class SpecialFolderId
{
    RoamingAppData, // per-user data that would follow the user ($XDG_DATA_HOME)
    LocalAppData,   // per-user data of this machine ($XDG_DATA_HOME as well)
    ProgramFiles,   // where programs are installed (the installation prefix)
};

// The folder's path, or fallback when the system cannot name it.
QString specialFolder(SpecialFolderId id, const QString &fallback);
QString programFilesFolder();
QString localAppDataFolder();
// The per-user base folder: the roaming application-data folder, "/", then
// name, or the application name when name is empty. Not created here.
QString userBaseFolder(const QString &name = QString());
