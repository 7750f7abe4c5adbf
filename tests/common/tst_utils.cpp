// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/utils.h"
#include "tests/common/filehelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

class TstUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sizeText_data();
    void sizeText();
    void makeParentFolder_data();
    void makeParentFolder();
    void readTextFile_data();
    void readTextFile();
    void writeTextFile();
    void expandFolderVariables_data();
    void expandFolderVariables();
    void folders();
    void version();

private:
    // Created with the test object and deleted with it, so it outlives every single test.
    QTemporaryDir m_dir;
};

void TstUtils::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // folders() compares against this variable. A failure here stops the run before any other
    // test.
    QVERIFY(!qEnvironmentVariableIsEmpty("XDG_DATA_HOME"));
}

void TstUtils::sizeText_data()
{
    // Two decimals are kept by cutting, not rounding, and trailing zeros are dropped. The next
    // unit starts only above its power of 1024, not at it.
    QTest::addColumn<quint32>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0u << "0 KB";
    QTest::newRow("10 bytes truncate to 0") << 10u << "0 KB";
    // 1023 / 1024 is 0.99902, cut to 0.99.
    QTest::newRow("1023 truncated, not rounded") << 1023u << "0.99 KB";
    QTest::newRow("1 KB") << 1024u << "1 KB";
    QTest::newRow("1.5 KB") << 1536u << "1.5 KB";
    // 1034 / 1024 is 1.0097, cut to 1.00 and shown as 1.
    QTest::newRow("just under 1 KB step") << 1034u << "1 KB";
    // 1048576 is exactly 1024 * 1024 and stays in KB; one byte more, in the next row, changes the
    // unit.
    QTest::newRow("1 MB stays KB") << 1048576u << "1024 KB";
    QTest::newRow("above 1 MB") << 1048577u << "1 MB";
    QTest::newRow("50 MB") << 52428800u << "50 MB";
    QTest::newRow("1.25 MB") << 1310720u << "1.25 MB";
    QTest::newRow("1 GB stays MB") << 1073741824u << "1024 MB";
    QTest::newRow("above 1 GB") << 1073741825u << "1 GB";
    QTest::newRow("2 GB") << 2147483648u << "2 GB";
    // The top of the quint32 range is just below 4 GB, and cutting keeps it from showing as 4.
    QTest::newRow("largest") << 4294967295u << "3.99 GB";
    // 1025000 / 1024 is 1000.9765, cut to 1000.97.
    QTest::newRow("hundredths of KB") << 1024u * 1000u + 1000u << "1000.97 KB";
}

void TstUtils::sizeText()
{
    QFETCH(quint32, bytes);
    QFETCH(QString, text);
    QCOMPARE(::sizeText(bytes), text);
}

void TstUtils::makeParentFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("folder"); // relative to the temporary folder; empty: none checked

    QTest::newRow("two missing levels") << "@/a/b/c.txt" << true << "a/b";
    QTest::newRow("backslashes count as slashes") << "@\\bs\\d\\c.txt" << true << "bs/d";
    QTest::newRow("mixed separators") << "@/data\\config/rules.txt" << true << "data/config";
    QTest::newRow("existing folder") << "@/c.txt" << true << ".";
    // A bare file name has no folder to make, which counts as failure rather than success.
    QTest::newRow("no folder part") << "x.txt" << false << "";
    QTest::newRow("root only") << "/x.txt" << false << "";
    QTest::newRow("root only, backslash") << "\\x.txt" << false << "";
    // "file" is a plain file that the test writes before each row, so no folder can be made there.
    QTest::newRow("parent is a file") << "@/file/c.txt" << false << "";
}

void TstUtils::makeParentFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, result);
    QFETCH(QString, folder);
    // Written before the first listing, so it does not count as a change made by the call.
    writeBytes(m_dir.filePath(QStringLiteral("file")), "x");
    path.replace(QLatin1Char('@'), m_dir.path());
    const QString cwd = QDir::currentPath();
    // A relative path would create its folder in the current directory; from here it would land in
    // the listed folder and be noticed.
    QDir::setCurrent(m_dir.path());
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const bool ok = ::makeParentFolder(path);
    const QStringList after = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Restored before the checks, since a failing check returns from the function at once.
    QDir::setCurrent(cwd);
    QCOMPARE(ok, result);
    if (!folder.isEmpty())
        QVERIFY(QFileInfo(m_dir.filePath(folder)).isDir());
    // A refused path must leave nothing behind at the top level of the folder.
    if (!result)
        QCOMPARE(after, before);
}

void TstUtils::readTextFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");

    const QByteArray utf8 = QString::fromUtf8("Grüße\n日本\r\nend").toUtf8();
    // Text mode: CR LF reads as LF.
    QTest::newRow("plain path") << "@/r.txt" << utf8 << QString::fromUtf8("Grüße\n日本\nend");
    QTest::newRow("file:/// URL") << "file://@/r.txt" << QByteArray("firefox\nchrome\n") << "firefox\nchrome\n";
    // With two slashes the rest is a relative path, found because the test changes the current
    // directory.
    QTest::newRow("file:// URL, relative") << "file://r.txt" << QByteArray("x") << "x";
    // Empty content tells the test to write no file. A missing file reads as empty text, so
    // callers cannot tell it from an empty one by the result.
    QTest::newRow("missing file") << "@/missing.txt" << QByteArray() << "";
    QTest::newRow("missing through URL") << "file://@/missing.txt" << QByteArray() << "";
    QTest::newRow("empty path") << "" << QByteArray() << "";
    QTest::newRow("folder") << "@" << QByteArray() << "";
    // The lengths are given because the UTF-16 text contains zero bytes, at which a plain C string
    // would end.
    QByteArray utf16("\xff\xfe", 2);
    utf16 += QByteArray("h\0i\0", 4);
    QTest::newRow("UTF-16 with byte-order mark") << "@/r.txt" << utf16 << "hi";
    QTest::newRow("UTF-8 byte-order mark dropped") << "@/r.txt" << QByteArray("\xef\xbb\xbfrules") << "rules";
}

void TstUtils::readTextFile()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    // A file left by the previous row could otherwise be read in place of this row's.
    QFile::remove(m_dir.filePath(QStringLiteral("r.txt")));
    if (!content.isEmpty())
        writeBytes(m_dir.filePath(QStringLiteral("r.txt")), content);
    path.replace(QLatin1Char('@'), m_dir.path());
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    const QString got = ::readTextFile(path);
    QDir::setCurrent(cwd);
    QCOMPARE(got, text);
}

void TstUtils::writeTextFile()
{
    const QString path = m_dir.filePath(QStringLiteral("w.txt"));
    // A long old file shows that writing truncates: the short text must not be followed by
    // leftover x bytes.
    writeBytes(path, QByteArray(5000, 'x'));
    QVERIFY(::writeTextFile(path, QString::fromUtf8("a\nÜ\n")));
    // The bytes are plain UTF-8, with no byte-order mark and with \n left as it is.
    QCOMPARE(readBytes(path), QString::fromUtf8("a\nÜ\n").toUtf8());
    QCOMPARE(::readTextFile(path), QString::fromUtf8("a\nÜ\n"));
    // Empty text is a valid write that leaves a file of zero bytes, not a failure.
    QVERIFY(::writeTextFile(path, QString()));
    QCOMPARE(QFileInfo(path).size(), 0);
    QVERIFY(!::writeTextFile(m_dir.path(), QStringLiteral("x")));
    // Missing parent folders are not created by writing; that is left to makeParentFolder().
    QVERIFY(!::writeTextFile(m_dir.filePath(QStringLiteral("no/such/x.txt")), QStringLiteral("x")));
    QVERIFY(!::writeTextFile(QString(), QStringLiteral("x")));
}

void TstUtils::expandFolderVariables_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expanded"); // "L" = localAppDataFolder(), "P" = programFilesFolder()
    // Only the variable is replaced; the separator after it stays as written, backslash or slash.
    QTest::newRow("appdata backslash") << "%APPDATA%\\x"
                                       << "L\\x";
    QTest::newRow("appdata slash") << "%APPDATA%/Corvane/tor"
                                   << "L/Corvane/tor";
    QTest::newRow("program files") << "%PROGRAMFILES%/Tor/tor.exe"
                                   << "P/Tor/tor.exe";
    QTest::newRow("program files backslash") << "%PROGRAMFILES%\\Tor\\tor.exe"
                                             << "P\\Tor\\tor.exe";
    QTest::newRow("lower case unchanged") << "%appdata%\\x"
                                          << "%appdata%\\x";
    QTest::newRow("mixed case unchanged") << "%ProgramFiles%/x"
                                          << "%ProgramFiles%/x";
    // The variable counts only when a separator follows it, so on its own it stays unexpanded.
    QTest::newRow("variable alone unchanged") << "%APPDATA%"
                                              << "%APPDATA%";
    QTest::newRow("no separator unchanged") << "%APPDATA%x"
                                            << "%APPDATA%x";
    QTest::newRow("not leading unchanged") << "/x/%APPDATA%/y"
                                           << "/x/%APPDATA%/y";
    QTest::newRow("plain path unchanged") << "apps/tor"
                                          << "apps/tor";
    QTest::newRow("empty") << ""
                           << "";
}

void TstUtils::expandFolderVariables()
{
    QFETCH(QString, path);
    QFETCH(QString, expanded);
    // The real folders depend on the machine, so the table uses a letter for them. A row that
    // should stay unchanged must therefore not begin with a capital L or P.
    if (expanded.startsWith(QLatin1Char('L')))
        expanded = localAppDataFolder() + expanded.mid(1);
    else if (expanded.startsWith(QLatin1Char('P')))
        expanded = programFilesFolder() + expanded.mid(1);
    QCOMPARE(::expandFolderVariables(path), expanded);
}

void TstUtils::folders()
{
    const QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    QCOMPARE(localAppDataFolder(), data);
    // The roaming folder is the same as the local one here, and the fallback "fb" is not used
    // because the folder is known.
    QCOMPARE(specialFolder(SpecialFolderId::RoamingAppData, QStringLiteral("fb")), data);
    QCOMPARE(userBaseFolder(), data + QStringLiteral("/Corvane Proxy Chain"));
    QCOMPARE(userBaseFolder(QStringLiteral("Other")), data + QStringLiteral("/Other"));
    // Also needs a data folder in which no earlier run has created this one.
    QVERIFY(!QFileInfo::exists(userBaseFolder())); // naming it creates nothing
    QVERIFY(QDir::isAbsolutePath(programFilesFolder()));
}

void TstUtils::version()
{
    QString text;
    // The version is looked up in the test executable itself, so the build has to give that file
    // version 1.0.0.1.
    QVERIFY(fileVersionText(QCoreApplication::applicationFilePath(), &text));
    QCOMPARE(text, QStringLiteral("1.0.0.1"));
    // The macro and the literals are compared with the same text, so a version change must touch
    // both.
    QCOMPARE(text, QStringLiteral(CORVANE_VERSION_TEXT));
    QCOMPARE(applicationVersion(), QStringLiteral("1.0.0.1"));
    // A known value in the output shows that a failed lookup leaves it alone, both for a file
    // without a version and for a missing one.
    text = QStringLiteral("unchanged");
    QVERIFY(!fileVersionText(QStringLiteral("/bin/sh"), &text));
    QCOMPARE(text, QStringLiteral("unchanged"));
    QVERIFY(!fileVersionText(m_dir.filePath(QStringLiteral("missing")), &text));
    QVERIFY(!isWow64());
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Set before any test runs, because folders() expects this name as the last part of
    // userBaseFolder().
    QCoreApplication::setApplicationName(QStringLiteral("Corvane Proxy Chain"));
    TstUtils test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_utils.moc"
