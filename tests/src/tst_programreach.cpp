// SPDX-License-Identifier: GPL-3.0-or-later
// Reading executables' headers: which ones the dynamic loader would preload
// the redirection module into, and which the module stays out of.
#include "elfimage.h"
#include "programreach.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <elf.h>
#include <sys/stat.h>

#include <cstring>

Q_DECLARE_METATYPE(ElfImage::Kind)
Q_DECLARE_METATYPE(ProgramReach::Obstacle)

namespace {
const char StaticProgram[] = "/bin/busybox";

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A minimal 32-bit big-endian executable: one program header, PT_INTERP
// pointing at interp when given, a PT_LOAD otherwise.
QByteArray bigEndian32(const QByteArray &interp)
{
    QByteArray b(int(sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr)), '\0');
    auto put = [&](int at, quint32 v, int size) {
        for (int i = 0; i < size; ++i)
            b[at + i] = char(v >> (8 * (size - 1 - i)));
    };
    std::memcpy(b.data(), ELFMAG, SELFMAG);
    b[EI_CLASS] = char(ELFCLASS32);
    b[EI_DATA] = char(ELFDATA2MSB);
    b[EI_VERSION] = char(EV_CURRENT);
    put(offsetof(Elf32_Ehdr, e_type), ET_EXEC, 2);
    put(offsetof(Elf32_Ehdr, e_phoff), sizeof(Elf32_Ehdr), 4);
    put(offsetof(Elf32_Ehdr, e_phentsize), sizeof(Elf32_Phdr), 2);
    put(offsetof(Elf32_Ehdr, e_phnum), 1, 2);
    const int ph = sizeof(Elf32_Ehdr);
    put(ph + offsetof(Elf32_Phdr, p_type), interp.isEmpty() ? PT_LOAD : PT_INTERP, 4);
    put(ph + offsetof(Elf32_Phdr, p_offset), quint32(b.size()), 4);
    put(ph + offsetof(Elf32_Phdr, p_filesz), quint32(interp.size()), 4);
    return b + interp;
}
} // namespace

class TstProgramReach : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void kinds_data();
    void kinds();
    void obstacles_data();
    void obstacles();
    void namesAreLookedUpOnPath();

private:
    QString copyWithMode(const QString &from, const QString &name, QFile::Permissions perms, mode_t extra);
    QTemporaryDir tmp;
    QString dynamicProgram;
};

void TstProgramReach::initTestCase()
{
    QVERIFY(tmp.isValid());
    dynamicProgram = QCoreApplication::applicationFilePath();
    QVERIFY2(QFile::exists(StaticProgram), "busybox-static is not installed (tools/setup/install-deps)");
}

QString TstProgramReach::copyWithMode(const QString &from, const QString &name, QFile::Permissions perms, mode_t extra)
{
    const QString to = tmp.filePath(name);
    QFile::remove(to);
    if (!QFile::copy(from, to) || !QFile::setPermissions(to, perms))
        return QString();
    struct stat st = {};
    if (stat(QFile::encodeName(to).constData(), &st) != 0 ||
        chmod(QFile::encodeName(to).constData(), st.st_mode | extra) != 0)
        return QString();
    return to;
}

void TstProgramReach::kinds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ElfImage::Kind>("kind");
    QTest::addColumn<QString>("interpreter");
    const QByteArray dynamic = fileBytes(dynamicProgram);
    const QByteArray busybox = fileBytes(StaticProgram);
    ElfImage probe;
    probe.parse(dynamic);
    const QString loader = probe.interpreter();
    QVERIFY(loader.startsWith('/'));

    QTest::newRow("dynamic executable") << dynamic << ElfImage::Dynamic << loader;
    QTest::newRow("dynamic, only the first 64 KiB") << dynamic.left(64 * 1024) << ElfImage::Dynamic << loader;
    QTest::newRow("busybox-static") << busybox << ElfImage::Static << QString();
    QTest::newRow("shell script") << QByteArray("#!/bin/sh\necho hi\n") << ElfImage::NotElf << QString();
    QTest::newRow("empty file") << QByteArray() << ElfImage::NotElf << QString();
    QTest::newRow("three magic bytes") << QByteArray("\x7f"
                                                     "EL")
                                       << ElfImage::NotElf << QString();
    QTest::newRow("truncated in the ELF header") << dynamic.left(40) << ElfImage::Damaged << QString();
    QTest::newRow("truncated in the program headers")
        << dynamic.left(int(sizeof(Elf64_Ehdr)) + 8) << ElfImage::Damaged << QString();
    QTest::newRow("static, truncated in the program headers")
        << busybox.left(int(sizeof(Elf64_Ehdr)) + 8) << ElfImage::Damaged << QString();
    QByteArray badClass = dynamic;
    badClass[EI_CLASS] = char(7);
    QTest::newRow("unknown class") << badClass << ElfImage::Damaged << QString();
    QByteArray object = dynamic;
    object[int(offsetof(Elf64_Ehdr, e_type))] = char(ET_REL);
    QTest::newRow("relocatable object") << object << ElfImage::Damaged << QString();
    QTest::newRow("32-bit big-endian with interpreter")
        << bigEndian32(QByteArray("/lib/ld.so.1", 13)) << ElfImage::Dynamic << QString("/lib/ld.so.1");
    QTest::newRow("32-bit big-endian without interpreter")
        << bigEndian32(QByteArray()) << ElfImage::Static << QString();
    QTest::newRow("interpreter path cut off")
        << bigEndian32(QByteArray("/lib/ld.so.1", 13)).left(int(sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr)) + 5)
        << ElfImage::Damaged << QString();
    QTest::newRow("interpreter path without its end")
        << bigEndian32(QByteArray("/lib/ld.so.1")) << ElfImage::Damaged << QString();
}

void TstProgramReach::kinds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ElfImage::Kind, kind);
    QFETCH(QString, interpreter);
    ElfImage image;
    image.parse(bytes);
    QCOMPARE(image.kind(), kind);
    QCOMPARE(image.interpreter(), interpreter);
    // The same through a file.
    const QString path = tmp.filePath(QStringLiteral("image"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
    f.close();
    ElfImage loaded;
    QVERIFY(loaded.load(path));
    QCOMPARE(loaded.kind(), kind);
}

void TstProgramReach::obstacles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<ProgramReach::Obstacle>("obstacle");
    QTest::addColumn<QString>("note");
    const QFile::Permissions rwx = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QString script = tmp.filePath(QStringLiteral("script"));
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    QVERIFY(QFile::setPermissions(script, rwx));

    QTest::newRow("dynamic") << dynamicProgram << ProgramReach::None << QString();
    QTest::newRow("statically linked") << QString(StaticProgram) << ProgramReach::StaticallyLinked
                                       << "cannot be redirected: statically linked";
    QTest::newRow("set-uid copy") << copyWithMode(dynamicProgram, "setuid", rwx, S_ISUID) << ProgramReach::SetUid
                                  << "cannot be redirected: set-uid";
    QTest::newRow("set-gid copy") << copyWithMode(dynamicProgram, "setgid", rwx, S_ISGID) << ProgramReach::SetGid
                                  << "cannot be redirected: set-gid";
    // Set-gid without group execute is mandatory locking: the program runs normally.
    QTest::newRow("locking bit") << copyWithMode(dynamicProgram, "locking", rwx & ~QFile::ExeGroup, S_ISGID)
                                 << ProgramReach::None << QString();
    QTest::newRow("script") << script << ProgramReach::None << QString();
    QTest::newRow("missing file") << tmp.filePath(QStringLiteral("absent")) << ProgramReach::None << QString();
}

void TstProgramReach::obstacles()
{
    QFETCH(QString, path);
    QFETCH(ProgramReach::Obstacle, obstacle);
    QFETCH(QString, note);
    QVERIFY(!path.isEmpty());
    QCOMPARE(ProgramReach::ofFile(path), obstacle);
    QCOMPARE(ProgramReach::note(obstacle), note);
}

void TstProgramReach::namesAreLookedUpOnPath()
{
    // A link on PATH leads to its target.
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::link(StaticProgram, bin + QStringLiteral("/tool")));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
    const QString located = ProgramReach::locate(QStringLiteral("tool"));
    const ProgramReach::Obstacle byName = ProgramReach::ofProgram(QStringLiteral("tool"));
    const ProgramReach::Obstacle unknown = ProgramReach::ofProgram(QStringLiteral("no-such-program-here"));
    qputenv("PATH", oldPath);
    QCOMPARE(located, QFileInfo(StaticProgram).canonicalFilePath());
    QCOMPARE(byName, ProgramReach::StaticallyLinked);
    QCOMPARE(unknown, ProgramReach::None);
    QCOMPARE(ProgramReach::ofProgram(bin), ProgramReach::None);
}

QTEST_GUILESS_MAIN(TstProgramReach)
#include "tst_programreach.moc"
