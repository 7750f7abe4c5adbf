// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Starts a program that outlives us, without a window or a shell: the
// arguments go to it exactly as given, one item each. workingFolder empty
// means ours. False (and pid untouched) when it could not be started.
bool launchDetached(const QString &program, const QStringList &arguments, const QString &workingFolder = QString(),
                    qint64 *pid = nullptr);
