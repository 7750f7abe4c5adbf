// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharedmemory.h"

#include "redirect/blockopen.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

SharedMemory::SharedMemory(const QByteArray &name, quint32 size) : objectName(name), blockSize(size) {}

QByteArray SharedMemory::objectPath(const QByteArray &name, bool *shm)
{
    char path[4352];
    int isShm = 0;
    if (!corvane_block_path(path, sizeof path, name.constData(), 0, &isShm))
        return QByteArray();
    if (shm)
        *shm = isShm != 0;
    return QByteArray(path);
}

bool SharedMemory::remove(const QByteArray &name)
{
    return corvane_block_remove(name.constData()) == 0;
}

static QString causeText(int cause, int code)
{
    switch (cause) {
    case CORVANE_BLOCK_FOREIGN:
        return QCoreApplication::translate("SharedMemory", "it belongs to another user");
    case CORVANE_BLOCK_NOT_FILE:
        return QCoreApplication::translate("SharedMemory", "its name is taken by something that is not a plain file");
    case CORVANE_BLOCK_OPEN_TO_ALL:
        return QCoreApplication::translate("SharedMemory", "other users may write it");
    case CORVANE_BLOCK_TOO_SMALL:
        return QCoreApplication::translate("SharedMemory", "it is too small");
    case CORVANE_BLOCK_MISSING:
        return QCoreApplication::translate("SharedMemory", "it does not exist");
    case CORVANE_BLOCK_FOLDER:
        return QCoreApplication::translate("SharedMemory", "its folder cannot be used");
    default:
        return QCoreApplication::translate("SharedMemory", "the system refused it (%1)")
            .arg(QString::fromLocal8Bit(strerror(code)));
    }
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
    int cause = CORVANE_BLOCK_OK;
    const int flags = CORVANE_BLOCK_WRITE | (create ? CORVANE_BLOCK_CREATE : 0);
    const int handle = corvane_block_open(objectName.constData(), blockSize, flags, &cause);
    if (handle < 0) {
        const int code = errno;
        failure = causeText(cause, code);
        return fail(error, code);
    }
    failure.clear();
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
    if (p == MAP_FAILED) {
        const int code = errno;
        failure = QCoreApplication::translate("SharedMemory", "it cannot be mapped (%1)")
                      .arg(QString::fromLocal8Bit(strerror(code)));
        return fail(error, code);
    }
    failure.clear();
    data = static_cast<uchar *>(p);
    return true;
}
