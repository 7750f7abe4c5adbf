// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpfsmount.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

QString TmpfsMount::enterPrivateMounts()
{
    if (::geteuid() != 0)
        return QStringLiteral("mounting a tmpfs needs root (a private mount namespace)");
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("unshare(CLONE_NEWNS): %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // Nothing mounted here may show outside.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("making / private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

TmpfsMount::TmpfsMount(const QString &folder, int sizeKb) : m_folder(folder), m_sizeKb(sizeKb) {}

TmpfsMount::~TmpfsMount()
{
    unmount();
}

QString TmpfsMount::fillerPath() const
{
    return m_folder + QStringLiteral("/filler");
}

bool TmpfsMount::mount()
{
    if (!QDir().mkpath(m_folder))
        return false;
    const QByteArray options = "size=" + QByteArray::number(m_sizeKb) + "k,mode=0700";
    m_mounted = ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                        options.constData()) == 0;
    return m_mounted;
}

bool TmpfsMount::fill(qint64 freeBytes)
{
    const QByteArray path = QFile::encodeName(fillerPath());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char block[4096];
    std::memset(block, 'f', sizeof block);
    while (::write(fd, block, sizeof block) > 0) {
    }
    // The last partial page too.
    while (::write(fd, block, 1) > 0) {
    }
    const bool full = errno == ENOSPC;
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (freeBytes > 0)
        ::ftruncate(fd, size > freeBytes ? size - freeBytes : 0);
    ::close(fd);
    return full;
}

void TmpfsMount::drain()
{
    QFile::remove(fillerPath());
}

bool TmpfsMount::setReadOnly(bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", flags, nullptr) == 0;
}

void TmpfsMount::unmount()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    m_mounted = false;
}
