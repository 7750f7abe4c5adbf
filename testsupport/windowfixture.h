// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Readies the program's configuration for a test of its real windows: the
// program folder as working folder, its style sheet on the application,
// default settings with the data folder under dataRoot, rules as the rules
// file and a settings file of its own. False when a step failed.
bool prepareWindowTest(const QString &dataRoot, const QByteArray &rules, bool debugMode);
