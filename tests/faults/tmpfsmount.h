// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small tmpfs of the test's own, to fill up or make read-only. Mounting
// needs a private mount namespace: enterPrivateMounts() makes one for the
// whole process (call it in main(), before any thread starts; children
// inherit it), which only root can do.

#include <QString>
#include <QTest>

// Runs a test's step that mounts: the test is skipped where mounting is not
// possible (problem says why) and ends when the step failed.
#define MOUNTED_STEP(problem, step)                                                                                    \
    do {                                                                                                               \
        if (!(problem).isEmpty())                                                                                      \
            QSKIP(qPrintable(problem));                                                                                \
        step;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (0)

class TmpfsMount
{
public:
    // Empty on success, otherwise why the process cannot mount here.
    static QString enterPrivateMounts();

    explicit TmpfsMount(const QString &folder, int sizeKb = 64);
    ~TmpfsMount();

    // Mounts the tmpfs over the folder (made first when missing).
    bool mount();
    // Fills the file system, then frees about freeBytes again.
    bool fill(qint64 freeBytes = 0);
    // Removes what fill() wrote.
    void drain();
    bool setReadOnly(bool readOnly);
    void unmount();

    QString folder() const { return m_folder; }
    QString fillerPath() const;

private:
    QString m_folder;
    int m_sizeKb;
    bool m_mounted = false;
};
