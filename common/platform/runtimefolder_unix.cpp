// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/runtimefolder.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

static bool isOwnFolder(const QByteArray &path, bool requirePrivate)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    if (requirePrivate && (st.st_mode & 077) != 0)
        return false;
    return access(path.constData(), W_OK | X_OK) == 0;
}

QString userRuntimeFolder()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && xdg.startsWith('/') && isOwnFolder(xdg, false))
        return QFile::decodeName(xdg);

    const QByteArray fallback = "/tmp/corvane-" + QByteArray::number(static_cast<qulonglong>(getuid()));
    if (mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    if (!isOwnFolder(fallback, true))
        return QString();
    return QFile::decodeName(fallback);
}
