// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The redirection module is "installed" while the dynamic loader's preload
// list names it. The list is $CORVANE_PRELOAD_LIST when set (tests), else
// /etc/ld.so.preload; the install scripts read the same variable.

constexpr const char *RedirectModuleName = "libcorvane-redirect.so";

QString preloadListPath();

// True when an entry of the preload list is our module (by its file name).
bool isRedirectModuleInstalled();

// True when this process may change the preload list (or create it).
bool preloadListWritable();

// The commands, program first, that run corvanebat/format.sh and then
// corvanebat/install.sh. While we may write the list: each with sh from the
// working directory (the program folder). Otherwise, with pkexec at hand:
// both in one pkexec call (one password prompt), by their absolute paths in
// programFolder, since pkexec starts them elsewhere with a clean environment.
// Without pkexec: as if we could write the list, and the check afterwards
// tells.
QList<QStringList> installScriptCommands(const QString &programFolder, bool listWritable, const QString &pkexec);

// Runs the install commands, each to its end; exit codes are not looked at:
// the check afterwards tells.
void runInstallScripts();

// Installed before or after running the scripts.
bool ensureRedirectModule();
