// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharedmemory.h"

#include "redirect/sharedlayout.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

SharedMemory::SharedMemory(const QByteArray &name, quint32 size) : objectName(name), blockSize(size) {}

QByteArray SharedMemory::objectPath(const QByteArray &name)
{
    QByteArray path = "/" + name + "." + QByteArray::number(static_cast<qulonglong>(geteuid()));
    // Only letters and digits, so a stray value cannot reach another path.
    const QByteArray tag = qgetenv(CORVANE_SHM_TAG_ENV);
    bool plain = !tag.isEmpty() && tag.size() <= 64;
    for (char c : tag)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    if (plain)
        path += "." + tag;
    return path;
}

static bool fail(int *error, int code)
{
    if (error)
        *error = code;
    return false;
}

bool SharedMemory::openHandle(bool create, int *error)
{
    if (fd >= 0)
        return true;
    const QByteArray path = objectPath(objectName);
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    const int handle = shm_open(path.constData(), flags, S_IRUSR | S_IWUSR);
    if (handle < 0)
        return fail(error, errno);

    // Somebody else's object under our name is never trusted.
    struct stat st;
    if (fstat(handle, &st) != 0) {
        const int code = errno;
        close(handle);
        return fail(error, code);
    }
    if (st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
        close(handle);
        return fail(error, EACCES);
    }
    if ((st.st_mode & 077) != 0 && fchmod(handle, S_IRUSR | S_IWUSR) != 0) {
        const int code = errno;
        close(handle);
        return fail(error, code);
    }
    if (st.st_size < static_cast<off_t>(blockSize)) {
        // A new object is empty; growing fills it with zeros.
        if (!create) {
            close(handle);
            return fail(error, EINVAL);
        }
        if (ftruncate(handle, blockSize) != 0) {
            const int code = errno;
            close(handle);
            return fail(error, code);
        }
    }
    fd = handle;
    return true;
}

bool SharedMemory::mapView(int *error)
{
    if (data)
        return true;
    if (fd < 0)
        return fail(error, EBADF);
    void *p = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return fail(error, errno);
    data = static_cast<uchar *>(p);
    return true;
}
