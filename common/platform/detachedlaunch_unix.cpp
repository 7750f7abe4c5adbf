// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/detachedlaunch.h"

#include <QProcess>

bool launchDetached(const QString &program, const QStringList &arguments, const QString &workingFolder, qint64 *pid)
{
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 started = 0;
    if (!process.startDetached(&started))
        return false;
    if (pid)
        *pid = started;
    return true;
}
