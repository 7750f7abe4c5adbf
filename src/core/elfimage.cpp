// SPDX-License-Identifier: GPL-3.0-or-later
#include "elfimage.h"

#include "torcontrol/stringutil.h"

#include <QFile>

#include <elf.h>

#include <cstring>

namespace {
// Enough for the ELF header, every program header of an ordinary executable
// and the interpreter's path behind them.
const qint64 ReadLimit = 64 * 1024;

class Reader
{
public:
    Reader(const QByteArray &bytes, bool bigEndian) : m_bytes(bytes), m_big(bigEndian) {}

    // False when the field lies beyond the bytes.
    bool field(quint64 offset, int size, quint64 *value) const
    {
        if (offset > quint64(m_bytes.size()) || quint64(m_bytes.size()) - offset < quint64(size))
            return false;
        const auto *p = reinterpret_cast<const uchar *>(m_bytes.constData()) + offset;
        quint64 v = 0;
        for (int i = 0; i < size; ++i)
            v |= quint64(p[m_big ? i : size - 1 - i]) << (8 * (size - 1 - i));
        *value = v;
        return true;
    }

private:
    const QByteArray &m_bytes;
    bool m_big;
};
} // namespace

bool ElfImage::load(const QString &path, QString *errmsg)
{
    m_kind = Unread;
    m_interpreter.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tc::setError(errmsg, file.errorString());
    const QByteArray bytes = file.read(ReadLimit);
    if (file.error() != QFileDevice::NoError)
        return tc::setError(errmsg, file.errorString());
    parse(bytes);
    return true;
}

void ElfImage::parse(const QByteArray &bytes)
{
    m_interpreter.clear();
    if (bytes.size() < SELFMAG || std::memcmp(bytes.constData(), ELFMAG, SELFMAG) != 0) {
        m_kind = NotElf;
        return;
    }
    m_kind = Damaged;
    if (bytes.size() < EI_NIDENT)
        return;
    const uchar elfClass = uchar(bytes[EI_CLASS]);
    const uchar data = uchar(bytes[EI_DATA]);
    if ((elfClass != ELFCLASS32 && elfClass != ELFCLASS64) || (data != ELFDATA2LSB && data != ELFDATA2MSB))
        return;
    const bool wide = elfClass == ELFCLASS64;
    const Reader r(bytes, data == ELFDATA2MSB);
    // Offsets of e_type, e_phoff, e_phentsize and e_phnum in either class.
    quint64 type = 0, phoff = 0, phentsize = 0, phnum = 0;
    if (!r.field(offsetof(Elf64_Ehdr, e_type), 2, &type) ||
        !r.field(wide ? offsetof(Elf64_Ehdr, e_phoff) : offsetof(Elf32_Ehdr, e_phoff), wide ? 8 : 4, &phoff) ||
        !r.field(wide ? offsetof(Elf64_Ehdr, e_phentsize) : offsetof(Elf32_Ehdr, e_phentsize), 2, &phentsize) ||
        !r.field(wide ? offsetof(Elf64_Ehdr, e_phnum) : offsetof(Elf32_Ehdr, e_phnum), 2, &phnum))
        return;
    if (type != ET_EXEC && type != ET_DYN)
        return;
    const quint64 entrySize = wide ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
    if (phnum == 0 || phentsize < entrySize)
        return;
    for (quint64 i = 0; i < phnum; ++i) {
        const quint64 at = phoff + i * phentsize;
        quint64 ptype = 0, offset = 0, size = 0;
        if (!r.field(at + offsetof(Elf64_Phdr, p_type), 4, &ptype))
            return;
        if (ptype != PT_INTERP)
            continue;
        if (!r.field(at + (wide ? offsetof(Elf64_Phdr, p_offset) : offsetof(Elf32_Phdr, p_offset)), wide ? 8 : 4,
                     &offset) ||
            !r.field(at + (wide ? offsetof(Elf64_Phdr, p_filesz) : offsetof(Elf32_Phdr, p_filesz)), wide ? 8 : 4,
                     &size))
            return;
        if (size < 2 || offset > quint64(bytes.size()) || quint64(bytes.size()) - offset < size)
            return;
        const QByteArray path = bytes.mid(int(offset), int(size));
        if (!path.endsWith('\0') || path.indexOf('\0') != path.size() - 1)
            return;
        m_interpreter = QString::fromLocal8Bit(path.constData());
        m_kind = Dynamic;
        return;
    }
    m_kind = Static;
}
