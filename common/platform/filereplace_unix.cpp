// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/filereplace.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString FileWriteResult::errorText() const
{
    return ok() ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

bool FileWriteResult::folderReadOnly() const
{
    return step == CreateTemporary && (error == EROFS || error == EACCES || error == EPERM);
}

namespace {

FileWriteResult failed(FileWriteResult::Step step, int error)
{
    FileWriteResult r;
    r.step = step;
    r.error = error ? error : EIO;
    return r;
}

// Writes all of data; a short write is retried and a write that makes no
// progress counts as a full disk.
int writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(qMin<qint64>(size, 1 << 20)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= n;
    }
    return 0;
}

void syncFolder(const QByteArray &file)
{
    const int slash = file.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? file.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// path + ".bak" becomes the file now at path; the old backup stays until
// the new one is complete.
void keepBackup(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const QByteArray backup = path + ".bak";
    const QByteArray fresh = backup + ".new";
    ::unlink(fresh.constData());
    if (::link(path.constData(), fresh.constData()) == 0) {
        if (::rename(fresh.constData(), backup.constData()) != 0)
            ::unlink(fresh.constData());
        return;
    }
    // No hard links on this file system: a copy, written as carefully.
    QFile old(QFile::decodeName(path));
    if (old.open(QIODevice::ReadOnly))
        replaceFile(QFile::decodeName(backup), old.readAll(), ReplaceMode::Replace, int(st.st_mode & 07777));
}

// The file a chain of symbolic links ends at, so that replacing writes the
// user's real file and keeps the links; the path itself when it is no link.
QByteArray linkTarget(const QByteArray &path)
{
    QByteArray current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char target[4096];
        const ssize_t n = ::readlink(current.constData(), target, sizeof target - 1);
        if (n <= 0)
            return path;
        const QByteArray next(target, int(n));
        const int slash = current.lastIndexOf('/');
        current = next.startsWith('/') || slash < 0 ? next : current.left(slash + 1) + next;
    }
    return path;
}

} // namespace

FileWriteResult replaceFile(const QString &path, const QByteArray &data, ReplaceMode mode, int newFileMode)
{
    if (path.isEmpty())
        return failed(FileWriteResult::CreateTemporary, ENOENT);
    // A new file never goes through a link; a replaced one goes to its target.
    const QByteArray native =
        mode == ReplaceMode::CreateOnly ? QFile::encodeName(path) : linkTarget(QFile::encodeName(path));
    struct stat st;
    const bool existed = ::lstat(native.constData(), &st) == 0;
    if (mode == ReplaceMode::CreateOnly && existed)
        return failed(FileWriteResult::Commit, EEXIST);

    QByteArray temporary = native + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(FileWriteResult::CreateTemporary, errno);
    const mode_t permissions = existed && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : mode_t(newFileMode);
    int error = ::fchmod(fd, permissions) == 0 ? 0 : errno;
    FileWriteResult::Step step = FileWriteResult::Write;
    if (!error)
        error = writeAll(fd, data.constData(), data.size());
    if (!error && ::fsync(fd) != 0) {
        step = FileWriteResult::Flush;
        error = errno;
    }
    // close() reports late write errors of some file systems (NFS, FUSE).
    if (::close(fd) != 0 && !error) {
        step = FileWriteResult::Flush;
        error = errno;
    }
    if (error) {
        ::unlink(temporary.constData());
        return failed(step, error);
    }

    if (mode == ReplaceMode::CreateOnly) {
        // link() fails when someone made the file meanwhile: theirs stays.
        const int r = ::link(temporary.constData(), native.constData());
        error = r == 0 ? 0 : errno;
        ::unlink(temporary.constData());
        if (error)
            return failed(FileWriteResult::Commit, error);
    } else {
        if (mode == ReplaceMode::KeepBackup)
            keepBackup(native);
        if (::rename(temporary.constData(), native.constData()) != 0) {
            error = errno;
            ::unlink(temporary.constData());
            return failed(FileWriteResult::Commit, error);
        }
    }
    syncFolder(native);
    return FileWriteResult();
}
