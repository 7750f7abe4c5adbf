// SPDX-License-Identifier: GPL-3.0-or-later
#include "programreach.h"

#include "elfimage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <sys/xattr.h>

QString ProgramReach::locate(const QString &nameOrPath)
{
    QString found = nameOrPath;
    if (!nameOrPath.contains(QLatin1Char('/')))
        found = QStandardPaths::findExecutable(nameOrPath);
    if (found.isEmpty())
        return QString();
    const QFileInfo info(found);
    return info.isFile() ? info.canonicalFilePath() : QString();
}

ProgramReach::Obstacle ProgramReach::ofFile(const QString &path)
{
    ElfImage image;
    if (image.load(path) && image.kind() == ElfImage::Static)
        return StaticallyLinked;
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    if (stat(native.constData(), &st) != 0)
        return None;
    if (st.st_mode & S_ISUID)
        return SetUid;
    // Without group execute the bit means mandatory locking, not set-gid.
    if ((st.st_mode & S_ISGID) && (st.st_mode & S_IXGRP))
        return SetGid;
    if (getxattr(native.constData(), "security.capability", nullptr, 0) > 0)
        return Capabilities;
    return None;
}

ProgramReach::Obstacle ProgramReach::ofProgram(const QString &nameOrPath)
{
    const QString path = locate(nameOrPath);
    return path.isEmpty() ? None : ofFile(path);
}

QString ProgramReach::note(Obstacle obstacle)
{
    switch (obstacle) {
    case StaticallyLinked:
        return QCoreApplication::translate("ProgramReach", "cannot be redirected: statically linked");
    case SetUid:
        return QCoreApplication::translate("ProgramReach", "cannot be redirected: set-uid");
    case SetGid:
        return QCoreApplication::translate("ProgramReach", "cannot be redirected: set-gid");
    case Capabilities:
        return QCoreApplication::translate("ProgramReach", "cannot be redirected: file capabilities");
    case None:
        break;
    }
    return QString();
}
