// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files under a full disk, a read-only folder and damage: nothing the
// user saved before is lost, and the user is told in words.
#include "tmpfsmount.h"

#include "appconfig.h"

#include "common/platform/autostart.h"
#include "common/platform/dataprotection.h"
#include "common/settingsnotice.h"
#include "common/settingsrecovery.h"
#include "common/utils.h"
#include "common/varstore.h"
#include "tests/common/filehelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using Entries = QMap<QString, QString>;
Q_DECLARE_METATYPE(Entries)

static QString g_mountProblem;

namespace {

enum class Writer
{
    Settings,
    Rules,
    FirstRules,
    Autostart,
    AutostartOff,
    Key
};

const QString ShippedRules = QStringLiteral(CORVANE_SOURCE_DIR "/data/config/default_rules.txt");

// Writers that report the system error themselves; the others say only
// that they failed.
bool givesResult(Writer writer)
{
    return writer != Writer::Key && writer != Writer::FirstRules;
}

const QByteArray OldSettings("<Vars>\n <ExitNodes>{de}</ExitNodes>\n <minispeed>0.5</minispeed>\n</Vars>\n");
const QByteArray OldRules("\nfirefox\ncurl");
const QString EntryName = QStringLiteral("Corvane Proxy Chain");

// Where each writer puts its file below the mounted folder.
QString fileOf(Writer writer, const QString &root)
{
    switch (writer) {
    case Writer::Settings:
        return root + QStringLiteral("/appconfig.xml");
    case Writer::Rules:
    case Writer::FirstRules:
        return root + QStringLiteral("/config/rules.txt");
    case Writer::Autostart:
    case Writer::AutostartOff:
        return autostartEntryPath(EntryName);
    case Writer::Key:
        return protectionKeyPath();
    }
    return QString();
}

// The file each writer finds before the write; the key and the first rules
// are made only when missing, so they have none.
QByteArray oldContent(Writer writer)
{
    switch (writer) {
    case Writer::Settings:
        return OldSettings;
    case Writer::Rules:
        return OldRules;
    case Writer::Autostart:
    case Writer::AutostartOff:
        return "[Desktop Entry]\nType=Application\nName=old\nExec=\"/old\"\n";
    case Writer::Key:
    case Writer::FirstRules:
        return QByteArray();
    }
    return QByteArray();
}

// Runs the writer with about size bytes of new content.
FileWriteResult write(Writer writer, const QString &path, int size, QString *keyError)
{
    FileWriteResult result;
    switch (writer) {
    case Writer::Settings: {
        VarStore store(path);
        store.entry(QStringLiteral("proxyHostName")) = QString(size, QLatin1Char('h'));
        store.save();
        return store.lastSave();
    }
    case Writer::Rules:
        writeTextFile(path, QStringLiteral("\nfirefox\n") + QString(size, QLatin1Char('r')), &result);
        return result;
    case Writer::Autostart:
        enableAutostart(EntryName, QStringLiteral("/opt/") + QString(size, QLatin1Char('a')), &result);
        return result;
    case Writer::AutostartOff:
        disableAutostart(EntryName, &result);
        return result;
    case Writer::FirstRules:
        AppConfig::dataFolder = QFileInfo(path).absolutePath().section(QLatin1Char('/'), 0, -2);
        result.step = AppConfig::prepareRulesFile(ShippedRules) ? FileWriteResult::None : FileWriteResult::Write;
        return result;
    case Writer::Key: {
        const QString sealed = protectText(QStringLiteral("secret"), keyError);
        result.step = sealed.isEmpty() ? FileWriteResult::Write : FileWriteResult::None;
        return result;
    }
    }
    return result;
}

// Files below root other than the filler, with their folders' names.
QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDir dir(root);
    const QFileInfoList all = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : all) {
        if (info.fileName() != QLatin1String("filler"))
            files << info.fileName();
    }
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &sub : folders) {
        for (const QString &f : filesBelow(sub.filePath()))
            files << sub.fileName() + QLatin1Char('/') + f;
    }
    files.sort();
    return files;
}

} // namespace

Q_DECLARE_METATYPE(Writer)

class TstSettingsFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void readOnlyFolderSaysSo_data();
    void readOnlyFolderSaysSo();
    void userIsToldOnce();
    void damagedFileIsSetAside_data();
    void damagedFileIsSetAside();
    void damagedFileInReadOnlyFolder();
    void readerCapsTheDepth_data();
    void readerCapsTheDepth();

private:
    // Mounts a fresh tmpfs as the data and config folders, with each
    // writer's old file in place.
    void prepare(Writer writer);

    QTemporaryDir m_dir;
    TmpfsMount *m_mount = nullptr;
    QString m_root;
};

void TstSettingsFaults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = m_dir.filePath(QStringLiteral("fs"));
}

void TstSettingsFaults::cleanup()
{
    delete m_mount;
    m_mount = nullptr;
}

void TstSettingsFaults::prepare(Writer writer)
{
    m_mount = new TmpfsMount(m_root, 64);
    QVERIFY(m_mount->mount());
    // The autostart entry and the key live under the config folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root + QStringLiteral("/xdg")));
    const QString path = fileOf(writer, m_root);
    QVERIFY(path.startsWith(m_root));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (!oldContent(writer).isEmpty())
        writeBytes(path, oldContent(writer));
}

void TstSettingsFaults::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<int>("size");
    // Nothing free; and room for a part of the file, so the write is short.
    QTest::newRow("settings, full") << Writer::Settings << qint64(0) << 100;
    QTest::newRow("settings, short write") << Writer::Settings << qint64(12288) << 40000;
    QTest::newRow("rules, full") << Writer::Rules << qint64(0) << 100;
    QTest::newRow("rules, short write") << Writer::Rules << qint64(12288) << 40000;
    QTest::newRow("autostart, full") << Writer::Autostart << qint64(0) << 10;
    QTest::newRow("autostart, short write") << Writer::Autostart << qint64(12288) << 40000;
    QTest::newRow("first rules, full") << Writer::FirstRules << qint64(0) << 0;
    QTest::newRow("key, full") << Writer::Key << qint64(0) << 0;
}

void TstSettingsFaults::fullDiskKeepsTheOldFile()
{
    QFETCH(Writer, writer);
    QFETCH(qint64, freeBytes);
    QFETCH(int, size);
    MOUNTED_STEP(g_mountProblem, prepare(writer));
    const QString path = fileOf(writer, m_root);
    const QStringList before = filesBelow(m_root);
    QVERIFY(m_mount->fill(freeBytes));

    QString keyError;
    const FileWriteResult result = write(writer, path, size, &keyError);
    QVERIFY(!result.ok());
    QCOMPARE(readBytes(path), oldContent(writer));
    QCOMPARE(filesBelow(m_root), before); // no temporary left behind
    if (writer == Writer::Key) {
        QVERIFY2(keyError.contains(QLatin1String("No space left on device")), qPrintable(keyError));
    } else if (givesResult(writer)) {
        QCOMPARE(result.error, ENOSPC);
        QCOMPARE(SettingsNotice::message(path, result),
                 QStringLiteral("Settings could not be saved: No space left on device.\n"
                                "The previous file %1 is unchanged; the changes apply until the program ends.")
                     .arg(path));
    }

    // With room again the same write works; settings keep the old file.
    m_mount->drain();
    QVERIFY(write(writer, path, size, &keyError).ok());
    if (writer == Writer::Settings)
        QCOMPARE(readBytes(path + QStringLiteral(".bak")), OldSettings);
    if (writer == Writer::Key)
        QCOMPARE(readBytes(path).size(), 32);
    else if (writer == Writer::FirstRules)
        QCOMPARE(readBytes(path), readBytes(ShippedRules));
    else
        QVERIFY(readBytes(path).size() > size);
}

void TstSettingsFaults::readOnlyFolderSaysSo_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::newRow("settings") << Writer::Settings;
    QTest::newRow("rules") << Writer::Rules;
    QTest::newRow("first rules") << Writer::FirstRules;
    QTest::newRow("autostart") << Writer::Autostart;
    QTest::newRow("autostart removed") << Writer::AutostartOff;
    QTest::newRow("key") << Writer::Key;
}

void TstSettingsFaults::readOnlyFolderSaysSo()
{
    QFETCH(Writer, writer);
    MOUNTED_STEP(g_mountProblem, prepare(writer));
    const QString path = fileOf(writer, m_root);
    QVERIFY(m_mount->setReadOnly(true));
    QString keyError;
    const FileWriteResult result = write(writer, path, 100, &keyError);
    QVERIFY(!result.ok());
    QCOMPARE(readBytes(path), oldContent(writer));
    if (writer == Writer::Key)
        QVERIFY2(keyError.contains(QLatin1String("Read-only file system")), qPrintable(keyError));
    if (!givesResult(writer))
        return;
    QVERIFY(result.folderReadOnly());
    QCOMPARE(SettingsNotice::message(path, result),
             QStringLiteral("Settings could not be saved: the folder %1 is read-only (Read-only file system).\n"
                            "The file there is unchanged; the changes apply until the program ends.")
                 .arg(QFileInfo(path).absolutePath()));
    QVERIFY(m_mount->setReadOnly(false));
    QVERIFY(write(writer, path, 100, &keyError).ok());
    QCOMPARE(QFileInfo::exists(path), writer != Writer::AutostartOff);
}

void TstSettingsFaults::userIsToldOnce()
{
    FileWriteResult full;
    full.step = FileWriteResult::Write;
    full.error = ENOSPC;
    FileWriteResult readOnly;
    readOnly.step = FileWriteResult::CreateTemporary;
    readOnly.error = EROFS;
    const FileWriteResult fine;

    SettingsNotice notice;
    // One save of the settings and the rules on a full disk: one message.
    QVERIFY(!notice.take(QStringLiteral("/d/appconfig.xml"), full).isEmpty());
    QCOMPARE(notice.take(QStringLiteral("/d/config/rules.txt"), full), QString());
    QCOMPARE(notice.take(QStringLiteral("/d/appconfig.xml"), full), QString());
    // Another failure is news.
    QVERIFY(notice.take(QStringLiteral("/d/appconfig.xml"), readOnly).contains(QLatin1String("read-only")));
    QCOMPARE(notice.take(QStringLiteral("/d/appconfig.xml"), readOnly), QString());
    // Once a save worked, the next failure is told again.
    QCOMPARE(notice.take(QStringLiteral("/d/appconfig.xml"), fine), QString());
    QVERIFY(!notice.take(QStringLiteral("/d/appconfig.xml"), full).isEmpty());
}

void TstSettingsFaults::damagedFileIsSetAside_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("withBackup");
    QTest::addColumn<Entries>("entries");

    const QByteArray good("<Vars>\n <ExitNodes>{se}</ExitNodes>\n <proxyHostName>10.0.0.1</proxyHostName>\n"
                          " <tor>/usr/bin/tor</tor>\n</Vars>\n");
    const Entries backup{{"ExitNodes", "{de}"}, {"minispeed", "0.5"}, {"tor", "/opt/tor"}};
    QByteArray random(4096, '\0');
    QRandomGenerator gen(17);
    for (char &c : random)
        c = char(gen.bounded(256));
    random[0] = 'x'; // never a valid start by chance
    const QByteArray nested = "<Vars><minispeed>0.2</minispeed><deep>" + QByteArray("<n>").repeated(200000) +
                              QByteArray("</n>").repeated(200000) + "</deep></Vars>";
    const QByteArray open = "<Vars><minispeed>0.2</minispeed>" + QByteArray("<n>").repeated(200000);
    const QByteArray huge = good + QByteArray(50 * 1024 * 1024, 'z');

    // Cut inside the third entry: the two before it are whole.
    QTest::newRow("truncated, backup") << good.left(good.indexOf("/usr/bin")) << true
                                       << Entries{{"ExitNodes", "{se}"},
                                                  {"minispeed", "0.5"},
                                                  {"proxyHostName", "10.0.0.1"},
                                                  {"tor", "/opt/tor"}};
    QTest::newRow("truncated, no backup") << good.left(good.indexOf("/usr/bin")) << false
                                          << Entries{{"ExitNodes", "{se}"}, {"proxyHostName", "10.0.0.1"}};
    QTest::newRow("emptied") << QByteArray() << true << backup;
    QTest::newRow("random bytes, backup") << random << true << backup;
    QTest::newRow("random bytes, no backup") << random << false << Entries{};
    QTest::newRow("200000 nested elements")
        << nested << true << Entries{{"ExitNodes", "{de}"}, {"minispeed", "0.2"}, {"tor", "/opt/tor"}};
    QTest::newRow("200000 unclosed elements") << open << false << Entries{{"minispeed", "0.2"}};
    QTest::newRow("50 MB after the end") << huge << true
                                         << Entries{{"ExitNodes", "{se}"},
                                                    {"minispeed", "0.5"},
                                                    {"proxyHostName", "10.0.0.1"},
                                                    {"tor", "/usr/bin/tor"}};
}

void TstSettingsFaults::damagedFileIsSetAside()
{
    // A folder per row: each leaves its set-aside files behind.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("appconfig.xml"));
    QFETCH(QByteArray, file);
    QFETCH(bool, withBackup);
    QFETCH(Entries, entries);
    writeBytes(path, file);
    const QByteArray backup("<Vars>\n <ExitNodes>{de}</ExitNodes>\n <minispeed>0.5</minispeed>\n"
                            " <tor>/opt/tor</tor>\n</Vars>\n");
    if (withBackup)
        writeBytes(path + QStringLiteral(".bak"), backup);

    VarStore store;
    const QDateTime now(QDate(2027, 1, 2), QTime(14, 5, 9));
    const SettingsRecovery::Outcome outcome = SettingsRecovery::load(store, path, now);
    QVERIFY(outcome.damaged);
    QVERIFY(!outcome.reason.isEmpty());
    QCOMPARE(outcome.fromBackup, withBackup);
    QCOMPARE(outcome.setAsidePath, path + QStringLiteral(".damaged-2027-01-02-140509"));
    QCOMPARE(readBytes(outcome.setAsidePath), file);
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(store.entries(), entries);
    QCOMPARE(store.path(), path);
    const QString message = SettingsRecovery::message(path, outcome);
    QVERIFY2(message.startsWith(QStringLiteral("The settings file %1 cannot be read (").arg(path)),
             qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("It was set aside as %1.").arg(outcome.setAsidePath)),
             qPrintable(message));
    QCOMPARE(message.contains(QLatin1String("The last good copy")), withBackup);
    QCOMPARE(message.contains(QLatin1String("The defaults are used.")), entries.isEmpty());

    // The next save writes the recovered settings and keeps the backup as it was.
    QVERIFY(store.save());
    VarStore again;
    QVERIFY(again.load(path));
    QCOMPARE(again.entries(), entries);
    if (withBackup)
        QCOMPARE(readBytes(path + QStringLiteral(".bak")), backup);

    // A second damaged file on the same second does not overwrite the first.
    writeBytes(path, file);
    VarStore second;
    const SettingsRecovery::Outcome next = SettingsRecovery::load(second, path, now);
    QCOMPARE(next.setAsidePath, outcome.setAsidePath + QStringLiteral("-2"));
    QCOMPARE(readBytes(outcome.setAsidePath), file);
}

void TstSettingsFaults::damagedFileInReadOnlyFolder()
{
    MOUNTED_STEP(g_mountProblem, prepare(Writer::Settings));
    const QString path = fileOf(Writer::Settings, m_root);
    const QByteArray damaged("<Vars><minispeed>0.2</minispeed><ExitNodes>{s");
    writeBytes(path, damaged);
    writeBytes(path + QStringLiteral(".bak"), OldSettings);
    QVERIFY(m_mount->setReadOnly(true));

    VarStore store;
    const SettingsRecovery::Outcome outcome = SettingsRecovery::load(store, path);
    QVERIFY(outcome.damaged);
    QVERIFY(outcome.setAsidePath.isEmpty());
    QVERIFY(outcome.fromBackup);
    QCOMPARE(store.entries(), (Entries{{"ExitNodes", "{de}"}, {"minispeed", "0.2"}}));
    const QString message = SettingsRecovery::message(path, outcome);
    QVERIFY2(message.contains(QLatin1String("could not be set aside")), qPrintable(message));
    QCOMPARE(readBytes(path), damaged);

    // Writable again: the save replaces the damaged file, which never
    // becomes the backup.
    QVERIFY(m_mount->setReadOnly(false));
    QVERIFY(store.save());
    QCOMPARE(readBytes(path + QStringLiteral(".bak")), OldSettings);
    VarStore again;
    QVERIFY(again.load(path));
    QCOMPARE(again.entries(), store.entries());
}

void TstSettingsFaults::readerCapsTheDepth_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("ok");
    QTest::newRow("at the cap") << VarStore::MaxDepth << true;
    QTest::newRow("one deeper") << VarStore::MaxDepth + 1 << false;
    QTest::newRow("200000 deep") << 200000 << false;
}

void TstSettingsFaults::readerCapsTheDepth()
{
    QFETCH(int, depth);
    QFETCH(bool, ok);
    // Vars and the entry are two levels of the depth.
    const QByteArray data = "<Vars><a>" + QByteArray("<n>").repeated(depth - 2) + "x" +
                            QByteArray("</n>").repeated(depth - 2) + "</a><b>1</b></Vars>";
    const VarStore::ReadResult result = VarStore::read(data);
    QCOMPARE(result.ok, ok);
    if (ok)
        QCOMPARE(result.entries, (Entries{{"a", "x"}, {"b", "1"}}));
    else
        QVERIFY2(result.error.contains(QLatin1String("nested deeper")), qPrintable(result.error));
}

int main(int argc, char *argv[])
{
    // Before any thread exists: a mount namespace cannot be entered later.
    g_mountProblem = TmpfsMount::enterPrivateMounts();
    QCoreApplication app(argc, argv);
    TstSettingsFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsfaults.moc"
