// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/platform/filereplace.h"

#include <QHash>
#include <QMap>
#include <QString>

// A flat string-to-string settings map, optionally kept in a small XML file:
//
//   <Vars>
//    <minispeed>0.5</minispeed>
//   </Vars>
//
// Every value is text; callers convert numbers and flags themselves. Files are
// UTF-8 both ways. Nothing is saved automatically.
class VarStore
{
public:
    explicit VarStore(const QString &path = QString());

    // Sets the path and reads the file; see reload().
    bool load(const QString &path);
    // Drops all entries and reads the file at path(). False when the file
    // cannot be read or is not well-formed XML; true otherwise, even when
    // its root is not "Vars" (the store then stays empty).
    bool reload();
    // Writes all entries in key order. The old file is replaced only once the
    // new one is complete on disk, so a failed or interrupted save leaves the
    // previous file whole; a file that was read or written whole before stays
    // as path() + ".bak". False when nothing could be written (see
    // lastSave()); true without a path.
    bool save();
    FileWriteResult lastSave() const { return m_lastSave; }

    // What read() makes of a file's bytes.
    struct ReadResult
    {
        bool ok = false;
        // The entries read whole, also those before an error.
        QMap<QString, QString> entries;
        // Why the text is no settings file (parser message and position).
        QString error;
    };
    // Parses settings text without building a tree: elements nested deeper
    // than MaxDepth make the text unreadable instead of exhausting the stack
    // or the memory of a reader.
    static ReadResult read(const QByteArray &data);
    static constexpr int MaxDepth = 64;
    // Why the last reload() failed; empty when it worked or the file is
    // missing.
    QString readError() const { return m_readError; }

    // The value for key, inserted empty first when missing.
    QString &entry(const QString &key);
    // The value for key, or an empty string; never inserts.
    QString value(const QString &key) const;
    bool contains(const QString &key) const;
    QHash<QString, QString> toHash() const;

    QString path() const { return m_path; }
    // Changes the file without reading it.
    void setPath(const QString &path)
    {
        m_path = path;
        m_fileGood = false;
    }
    const QMap<QString, QString> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

    // The file text save() writes for the current entries. A key that is no
    // XML name is left out, and so are characters XML cannot hold.
    QByteArray toXml() const;

private:
    QString m_path;
    QMap<QString, QString> m_entries;
    QString m_readError;
    FileWriteResult m_lastSave;
    // The file at m_path was read or written whole: worth keeping as backup.
    bool m_fileGood = false;
};
