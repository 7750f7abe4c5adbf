// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The outcome of writing a whole file: ok, or the system error of the step
// that failed. The file at the path is then exactly as it was before.
struct FileWriteResult
{
    enum Step
    {
        None,
        CreateTemporary,
        Write,
        Flush,
        Commit
    };

    Step step = None;
    int error = 0; // errno of the failed step

    bool ok() const { return step == None; }
    // The system's text for the error, such as "No space left on device".
    QString errorText() const;
    // The folder of the file could not be written at all (read-only mount,
    // no permission).
    bool folderReadOnly() const;
};

// How replaceFile treats a file already at the path.
enum class ReplaceMode
{
    Replace,    // atomically replaced
    KeepBackup, // replaced; the previous file stays beside it with ".bak" added
    CreateOnly  // written only when nothing is at the path yet (EEXIST otherwise)
};

// Writes data to a new file beside path, checks every write, flushes it to
// the disk and only then puts it in place, so that a full disk, an
// interrupted save or a crash leaves the old file whole. The new file takes
// the old one's permissions, or newFileMode when there was none. A path that
// is a symbolic link is replaced at the link's target; CreateOnly never
// follows a link.
FileWriteResult replaceFile(const QString &path, const QByteArray &data, ReplaceMode mode = ReplaceMode::Replace,
                            int newFileMode = 0600);
