// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/varstore.h"

#include <QString>

// The process-wide configuration record. Start-up fills it before the main
// window exists; afterwards it is read only, except the two stores' contents.
struct AppConfig
{
    static QString productTitle;
    static QString homeUrl;
    static QString helpUrl;
    static QString supportEmail;
    static QString companyName;
    // "<userBaseFolder()>/data": the per-user settings, rules and Tor data.
    static QString dataFolder;
    // Whether "_yydebug.txt" (file or folder) was in the base folder at start.
    static bool debugMode;
    // "data/program.xml" in the program folder, read only.
    static VarStore vendorSettings;
    // dataFolder + "/appconfig.xml".
    static VarStore appSettings;

    // The start-up steps that need no window, in the order start-up runs them.
    static void fillDefaults();
    static void computeFolders();
    // Loads "data/program.xml" (relative to the working folder); only when it
    // loads, its "homeurl", "helpurl" and "email" replace the defaults.
    static bool loadVendorSettings(const QString &path = QStringLiteral("data/program.xml"));
    // Copies the default rules to dataFolder + "/config/rules.txt" when that
    // file is missing; a failed copy goes to the runtime log.
    static bool prepareRulesFile(const QString &defaultRules = QStringLiteral("data/config/default_rules.txt"));
    // Loads appSettings; a damaged file is set aside and its last good copy
    // used (settingsNotice then says so).
    static bool loadAppSettings();
    // What start-up tells the user once the main window is shown; empty
    // when there is nothing to tell.
    static QString settingsNotice;

    static QString debugMarkerPath();
    static QString rulesFilePath();
    static QString appSettingsPath();
};
