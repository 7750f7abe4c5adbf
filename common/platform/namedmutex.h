// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// A named per-user object whose existence tells other processes that its
// holder is running. Nothing ever waits on it.
//
// Each name is a lock file "<userRuntimeFolder()>/<name>.lock". Holders keep
// a shared flock() on it; exists() probes with a non-blocking exclusive
// flock() and lets go at once. The kernel drops a holder's lock when the
// holder dies, so a crash never leaves a stale "running" state behind; only
// the lock counts. The last holder to close() removes the file.
class NamedMutex
{
public:
    // Names are at most 127 bytes (longer ones are cut); a name with "/" or
    // an empty name never exists and cannot be created.
    explicit NamedMutex(const QByteArray &name);
    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    // True when some process (this one included) holds the mutex. Keeps
    // nothing open.
    bool exists() const;
    // Takes hold of the mutex, new or already held by others. True when this
    // object holds it afterwards.
    bool create();
    // Lets go of the mutex if held (also done by the destructor).
    void close();

    bool isHeld() const { return m_handle >= 0; }
    QByteArray name() const { return m_name; }
    // Lock file for a name; empty when the name is invalid or there is no
    // usable runtime folder.
    static QString lockFilePath(const QByteArray &name);

private:
    QByteArray m_name;
    int m_handle = -1;
};
