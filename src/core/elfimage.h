// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The header of an executable file as the dynamic loader sees it: whether it
// is ELF at all, and whether it names a program interpreter (PT_INTERP), the
// loader that would bring in preloaded libraries.
class ElfImage
{
public:
    enum Kind
    {
        Unread,  // nothing loaded, or the file could not be read
        NotElf,  // no ELF magic: a script or data
        Damaged, // ELF magic, but a header or the program headers are cut or invalid
        Dynamic, // has a program interpreter
        Static   // ELF without a program interpreter
    };

    bool load(const QString &path, QString *errmsg = nullptr);
    // Reads the headers from the start of a file held in memory.
    void parse(const QByteArray &bytes);

    Kind kind() const { return m_kind; }
    // The interpreter's path when Dynamic.
    QString interpreter() const { return m_interpreter; }

private:
    Kind m_kind = Unread;
    QString m_interpreter;
};
