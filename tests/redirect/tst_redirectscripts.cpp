// SPDX-License-Identifier: GPL-3.0-or-later
// install.sh and format.sh against a temporary preload list: our line in
// and out, every other line kept.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstRedirectScripts : public QObject
{
    Q_OBJECT

private slots:
    void installTwiceThenFormat_data();
    void installTwiceThenFormat();
    void formatRemovesOnlyOurLine();
    void installWithoutModule();

private:
    static int script(const QString &folder, const char *name, const QString &list);
    static QByteArray ourLine();
    static QByteArray readFile(const QString &path);
};

int TstRedirectScripts::script(const QString &folder, const char *name, const QString &list)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_PRELOAD_LIST", list);
    p.setProcessEnvironment(env);
    p.start("sh", {folder + "/corvanebat/" + name});
    if (!p.waitForFinished(30000))
        return -1;
    return p.exitCode();
}

QByteArray TstRedirectScripts::ourLine()
{
    return QFile::encodeName(QFileInfo(CORVANE_PROGRAM_DIR "/libcorvane-redirect.so").canonicalFilePath());
}

QByteArray TstRedirectScripts::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TstRedirectScripts::installTwiceThenFormat_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("no list") << false << QByteArray();
    QTest::newRow("other modules") << true << QByteArray("/usr/lib/a.so\n/usr/lib/b.so\n");
    QTest::newRow("blanks, comments, spaces")
        << true << QByteArray("\n# keep me\n   /opt/x.so  \n\n/usr/lib/y.so:/z.so\n");
}

void TstRedirectScripts::installTwiceThenFormat()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString list = dir.filePath("ld.so.preload");
    if (exists) {
        QFile f(list);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }

    QCOMPARE(script(CORVANE_PROGRAM_DIR, "install.sh", list), 0);
    const QByteArray once = readFile(list);
    QCOMPARE(once, content + ourLine() + "\n");
    QCOMPARE(script(CORVANE_PROGRAM_DIR, "install.sh", list), 0);
    QCOMPARE(readFile(list), once);
    QCOMPARE(QFileInfo(list).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFileDevice::Permissions());

    QCOMPARE(script(CORVANE_PROGRAM_DIR, "format.sh", list), 0);
    QCOMPARE(QFile::exists(list), exists);
    if (exists)
        QCOMPARE(readFile(list), content);
    QCOMPARE(script(CORVANE_PROGRAM_DIR, "format.sh", list), 0);
    QCOMPARE(QFile::exists(list), exists);
    // No temporary files left beside the list.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), exists ? 1 : 0);
}

void TstRedirectScripts::formatRemovesOnlyOurLine()
{
    QTemporaryDir dir;
    const QString list = dir.filePath("ld.so.preload");
    // Same file name in another folder, our path as part of a longer entry:
    // not ours.
    const QByteArray others = "/elsewhere/libcorvane-redirect.so\n" + ourLine() + ".old\n/usr/lib/a.so\n";
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(others + "  " + ourLine() + "\n");
    f.close();
    QCOMPARE(script(CORVANE_PROGRAM_DIR, "format.sh", list), 0);
    QCOMPARE(readFile(list), others);
}

void TstRedirectScripts::installWithoutModule()
{
    // A program folder with the scripts but no module: nothing is added, a
    // list naming a missing file would trouble every program.
    QTemporaryDir folder;
    QVERIFY(QDir().mkpath(folder.filePath("corvanebat")));
    for (const char *name : {"install.sh", "format.sh"})
        QVERIFY(QFile::copy(QString(CORVANE_PROGRAM_DIR "/corvanebat/") + name, folder.filePath("corvanebat/") + name));
    const QString list = folder.filePath("list");
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("/usr/lib/a.so\n");
    f.close();
    QVERIFY(script(folder.path(), "install.sh", list) != 0);
    QCOMPARE(readFile(list), QByteArray("/usr/lib/a.so\n"));
}

QTEST_GUILESS_MAIN(TstRedirectScripts)
#include "tst_redirectscripts.moc"
