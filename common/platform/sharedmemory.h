// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// A named block of memory shared with other processes of the same user: a
// file in the user's runtime folder ("/run/user/<uid>/corvane/<name>"), or
// the POSIX shared memory object "/<name>.<uid>" where no such folder
// exists (redirect/blockopen.h), owner-only. Once mapped, the block stays
// mapped for the life of the process.
class SharedMemory
{
public:
    SharedMemory(const QByteArray &name, quint32 size);

    // Creates the object, or opens it when it exists already (create true),
    // or only opens an existing one (create false). An object that belongs to
    // another user, is no plain file, or is too small to map in open mode, is
    // refused. On failure *error holds the system error code and cause()
    // says why in words.
    bool openHandle(bool create, int *error = nullptr);
    // Maps the whole object read/write; openHandle must have succeeded.
    bool mapView(int *error = nullptr);

    bool hasHandle() const { return fd >= 0; }
    uchar *view() const { return data; }
    QByteArray name() const { return objectName; }
    quint32 size() const { return blockSize; }
    // Why the last openHandle or mapView failed, empty after success.
    QString cause() const { return failure; }

    // Where a block of that name lives: a file path, or a shared memory
    // object path when *shm comes back true. ".<tag>" follows the name while
    // CORVANE_SHM_TAG holds a tag (test isolation).
    static QByteArray objectPath(const QByteArray &name, bool *shm = nullptr);
    // Removes the block of that name.
    static bool remove(const QByteArray &name);

private:
    QByteArray objectName;
    quint32 blockSize;
    int fd = -1;
    uchar *data = nullptr;
    QString failure;
};
