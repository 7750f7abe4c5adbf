// SPDX-License-Identifier: GPL-3.0-or-later
// The one way settings files are written: whole or not at all.
#include "common/platform/filereplace.h"
#include "tests/common/filehelpers.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(ReplaceMode)

class TstFileReplace : public QObject
{
    Q_OBJECT

private slots:
    void replaces_data();
    void replaces();
    void failureLeavesNothingBehind_data();
    void failureLeavesNothingBehind();
};

// What is at the path before the write.
enum Before
{
    Nothing,
    File,
    Link,
    DanglingLink
};

void TstFileReplace::replaces_data()
{
    QTest::addColumn<ReplaceMode>("mode");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("error");      // 0: written
    QTest::addColumn<QByteArray>("bak"); // the backup afterwards, "-" for none

    QTest::newRow("replace, new") << ReplaceMode::Replace << int(Nothing) << 0 << QByteArray("-");
    QTest::newRow("replace, file") << ReplaceMode::Replace << int(File) << 0 << QByteArray("-");
    QTest::newRow("replace, through link") << ReplaceMode::Replace << int(Link) << 0 << QByteArray("-");
    QTest::newRow("backup, new") << ReplaceMode::KeepBackup << int(Nothing) << 0 << QByteArray("-");
    QTest::newRow("backup, file") << ReplaceMode::KeepBackup << int(File) << 0 << QByteArray("old");
    QTest::newRow("create, new") << ReplaceMode::CreateOnly << int(Nothing) << 0 << QByteArray("-");
    QTest::newRow("create, file") << ReplaceMode::CreateOnly << int(File) << EEXIST << QByteArray("-");
    QTest::newRow("create, dangling link") << ReplaceMode::CreateOnly << int(DanglingLink) << EEXIST << QByteArray("-");
}

void TstFileReplace::replaces()
{
    QFETCH(ReplaceMode, mode);
    QFETCH(int, before);
    QFETCH(int, error);
    QFETCH(QByteArray, bak);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("appconfig.xml"));
    const QString target = dir.filePath(QStringLiteral("real.xml"));
    if (before == File) {
        writeBytes(path, "old");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    }
    if (before == Link || before == DanglingLink) {
        if (before == Link)
            writeBytes(target, "old");
        QVERIFY(QFile::link(QStringLiteral("real.xml"), path)); // relative, as users make them
    }

    struct stat st;
    const int oldMode = ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : 0600;

    const FileWriteResult result = replaceFile(path, "new", mode);
    QCOMPARE(result.error, error);
    QCOMPARE(result.ok(), error == 0);
    QCOMPARE(readBytes(path), error ? (before == File ? QByteArray("old") : QByteArray()) : QByteArray("new"));
    // A refused create writes nowhere, not even where a link points.
    if (before == DanglingLink)
        QVERIFY(!QFileInfo::exists(target));
    // The old file's permissions, else owner-only.
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0 || before == DanglingLink);
    if (!error)
        QCOMPARE(int(st.st_mode & 0777), oldMode);
    if (before == Link) {
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(readBytes(target), QByteArray("new"));
    }
    const QString backup = path + QStringLiteral(".bak");
    QCOMPARE(QFileInfo::exists(backup) ? readBytes(backup) : QByteArray("-"), bak);
    // Nothing else beside it.
    QStringList expected{QStringLiteral("appconfig.xml")};
    if (bak != "-")
        expected << QStringLiteral("appconfig.xml.bak");
    if (before == Link)
        expected << QStringLiteral("real.xml");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), expected);
}

void TstFileReplace::failureLeavesNothingBehind_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<int>("error");
    QTest::newRow("no folder") << QStringLiteral("missing/appconfig.xml") << ENOENT;
    QTest::newRow("a folder in the way") << QStringLiteral("taken") << EISDIR;
}

void TstFileReplace::failureLeavesNothingBehind()
{
    QFETCH(QString, relative);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    const FileWriteResult result = replaceFile(dir.filePath(relative), "new", ReplaceMode::KeepBackup);
    QVERIFY(!result.ok());
    QCOMPARE(result.error, error);
    QVERIFY(!result.errorText().isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("taken")});
}

QTEST_GUILESS_MAIN(TstFileReplace)
#include "tst_filereplace.moc"
