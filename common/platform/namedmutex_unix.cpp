// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/namedmutex.h"

#include "common/platform/integritylabel.h"
#include "common/platform/runtimefolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static const int MaxNameLength = 127;
// A holder that finds the file briefly locked by an exists() probe retries
// for this long.
static const int CreateRetryMs = 1000;

NamedMutex::NamedMutex(const QByteArray &name) : m_name(name.left(MaxNameLength)) {}

NamedMutex::~NamedMutex()
{
    close();
}

QString NamedMutex::lockFilePath(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > MaxNameLength || name.contains('/') || name.contains('\0'))
        return QString();
    const QString folder = userRuntimeFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + QFile::decodeName(name) + QStringLiteral(".lock");
}

static int flockNoIntr(int fd, int operation)
{
    int r;
    do {
        r = flock(fd, operation);
    } while (r != 0 && errno == EINTR);
    return r;
}

bool NamedMutex::exists() const
{
    const QString path = lockFilePath(m_name);
    if (path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool held = flockNoIntr(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// True when path still names the file open as fd: a holder that let go last
// may have removed it in the meantime.
static bool stillNamed(const QString &path, int fd)
{
    struct stat byPath, byFd;
    return ::stat(QFile::encodeName(path).constData(), &byPath) == 0 && fstat(fd, &byFd) == 0 &&
           byPath.st_dev == byFd.st_dev && byPath.st_ino == byFd.st_ino;
}

bool NamedMutex::create()
{
    if (m_handle >= 0)
        return true;
    const QString path = lockFilePath(m_name);
    if (path.isEmpty())
        return false;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // O_CLOEXEC: a program we launch must not keep our lock alive after we die.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
            ::close(fd);
            return false;
        }
        while (flockNoIntr(fd, LOCK_SH | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK || timer.elapsed() > CreateRetryMs) {
                ::close(fd);
                return false;
            }
            QThread::msleep(2);
        }
        if (stillNamed(path, fd)) {
            m_handle = fd;
            setLowIntegrityLabel(m_handle);
            return true;
        }
        ::close(fd);
        if (timer.elapsed() > CreateRetryMs)
            return false;
    }
}

void NamedMutex::close()
{
    if (m_handle < 0)
        return;
    // The last holder takes the file away: nothing stays behind after a clean
    // end. Another holder keeps it (the exclusive lock fails).
    const QString path = lockFilePath(m_name);
    if (!path.isEmpty() && flockNoIntr(m_handle, LOCK_EX | LOCK_NB) == 0 && stillNamed(path, m_handle))
        ::unlink(QFile::encodeName(path).constData());
    ::close(m_handle);
    m_handle = -1;
}
