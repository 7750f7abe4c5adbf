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

bool NamedMutex::create()
{
    if (m_handle >= 0)
        return true;
    const QString path = lockFilePath(m_name);
    if (path.isEmpty())
        return false;
    // O_CLOEXEC: a program we launch must not keep our lock alive after we die.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        ::close(fd);
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (flockNoIntr(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || timer.elapsed() > CreateRetryMs) {
            ::close(fd);
            return false;
        }
        QThread::msleep(2);
    }
    m_handle = fd;
    setLowIntegrityLabel(m_handle);
    return true;
}

void NamedMutex::close()
{
    if (m_handle >= 0) {
        ::close(m_handle);
        m_handle = -1;
    }
}
