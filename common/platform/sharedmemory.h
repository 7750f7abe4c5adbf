// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// A named block of memory shared with other processes of the same user.
// POSIX shared memory "/<name>.<uid>", owner-only. Once mapped, the block
// stays mapped for the life of the process.
class SharedMemory
{
public:
    SharedMemory(const QByteArray &name, quint32 size);

    // Creates the object, or opens it when it exists already (create true),
    // or only opens an existing one (create false). An object that belongs to
    // another user, or is too small to map in open mode, is refused.
    // On failure *error holds the system error code.
    bool openHandle(bool create, int *error = nullptr);
    // Maps the whole object read/write; openHandle must have succeeded.
    bool mapView(int *error = nullptr);

    bool hasHandle() const { return fd >= 0; }
    uchar *view() const { return data; }
    QByteArray name() const { return objectName; }
    quint32 size() const { return blockSize; }

    // The system-wide object path for a block name: "/<name>.<uid>", with
    // ".<tag>" appended when CORVANE_SHM_TAG holds a tag (test isolation).
    static QByteArray objectPath(const QByteArray &name);

private:
    QByteArray objectName;
    quint32 blockSize;
    int fd = -1;
    uchar *data = nullptr;
};
