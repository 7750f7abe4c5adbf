// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The redirection module is "installed" while the dynamic loader's preload
// list names it. The list is $CORVANE_PRELOAD_LIST when set (tests), else
// /etc/ld.so.preload; the install scripts read the same variable.

constexpr const char *RedirectModuleName = "libcorvane-redirect.so";

QString preloadListPath();

// True when an entry of the preload list is our module (by its file name).
bool isRedirectModuleInstalled();

// Runs corvanebat/format.sh, then corvanebat/install.sh, with sh, from the
// working directory (the program folder), each to its end; exit codes are
// not looked at: the check afterwards tells.
void runInstallScripts();

// Installed before or after running the scripts.
bool ensureRedirectModule();
