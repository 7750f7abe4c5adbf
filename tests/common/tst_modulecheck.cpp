// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "common/platform/redirectmodule.h"

#include <unistd.h>

// The module check reads the preload list named by CORVANE_PRELOAD_LIST; the
// scripts run from the working directory. Nothing here touches /etc.
class TstModuleCheck : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void installedCheck_data();
    void installedCheck();
    void missingListIsNotInstalled();
    void installedModuleRunsNoScript();
    void failingScriptsReportMissingAndRunAgain();
    void workingScriptsInstall();
    void shippedScriptsInstallAndFormat();
    void installCommands_data();
    void installCommands();
    void listWritable_data();
    void listWritable();
    void elevatedCommandRunsBothScripts();
    void unwritableListGoesThroughPkexec();

private:
    void writeList(const QByteArray &text);
    void writeScripts(const QByteArray &format, const QByteArray &install);
    QStringList scriptRuns() const;

    // Lives as long as the test object, so all tests share the folder and init() has to remove
    // what the previous one left.
    QTemporaryDir dir;
    QString listPath;
    QString oldCwd;
};

void TstModuleCheck::init()
{
    QVERIFY(dir.isValid());
    listPath = dir.filePath("ld.so.preload");
    QFile::remove(listPath);
    qputenv("CORVANE_PRELOAD_LIST", listPath.toLocal8Bit());
    oldCwd = QDir::currentPath();
    QDir(dir.path()).mkpath("prog/corvanebat");
    QFile::remove(dir.filePath("runs"));
    QVERIFY(QDir::setCurrent(dir.filePath("prog")));
}

void TstModuleCheck::cleanup()
{
    QDir::setCurrent(oldCwd);
    qunsetenv("CORVANE_PRELOAD_LIST");
}

void TstModuleCheck::writeList(const QByteArray &text)
{
    QFile f(listPath);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

void TstModuleCheck::writeScripts(const QByteArray &format, const QByteArray &install)
{
    const QByteArray log = "echo \"$0\" >> '" + dir.filePath("runs").toLocal8Bit() + "'\n";
    for (auto [name, body] : {std::pair{"format.sh", format}, std::pair{"install.sh", install}}) {
        QFile f(dir.filePath(QString("prog/corvanebat/") + name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(log + body);
    }
}

QStringList TstModuleCheck::scriptRuns() const
{
    QFile f(dir.filePath("runs"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void TstModuleCheck::installedCheck_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("installed");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("other modules") << QByteArray("/usr/lib/libfoo.so\n/lib/libbar.so\n") << false;
    QTest::newRow("ours alone") << QByteArray("/opt/corvane/libcorvane-redirect.so\n") << true;
    QTest::newRow("ours among others") << QByteArray("/usr/lib/libfoo.so\n/opt/c/libcorvane-redirect.so\n/x.so\n")
                                       << true;
    QTest::newRow("blank separated") << QByteArray("/a.so /opt/c/libcorvane-redirect.so") << true;
    QTest::newRow("colon separated") << QByteArray("/a.so:/opt/c/libcorvane-redirect.so") << true;
    QTest::newRow("no final newline") << QByteArray("libcorvane-redirect.so") << true;
    QTest::newRow("similar name") << QByteArray("/opt/c/libcorvane-redirect.so.bak\n/opt/libcorvane-redirect.sox\n")
                                  << false;
    QTest::newRow("as a folder") << QByteArray("/opt/libcorvane-redirect.so/other.so\n") << false;
}

void TstModuleCheck::installedCheck()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, installed);
    writeList(list);
    QCOMPARE(isRedirectModuleInstalled(), installed);
}

void TstModuleCheck::missingListIsNotInstalled()
{
    QVERIFY(!QFile::exists(listPath));
    QCOMPARE(preloadListPath(), listPath);
    QVERIFY(!isRedirectModuleInstalled());
    qunsetenv("CORVANE_PRELOAD_LIST");
    QCOMPARE(preloadListPath(), QString("/etc/ld.so.preload"));
}

void TstModuleCheck::installedModuleRunsNoScript()
{
    writeList("/opt/c/libcorvane-redirect.so\n");
    writeScripts("", "");
    QVERIFY(ensureRedirectModule());
    QVERIFY(scriptRuns().isEmpty());
}

void TstModuleCheck::failingScriptsReportMissingAndRunAgain()
{
    writeScripts("exit 1\n", "echo denied >&2; exit 1\n");
    QVERIFY(!ensureRedirectModule());
    QCOMPARE(scriptRuns(), QStringList({"corvanebat/format.sh", "corvanebat/install.sh"}));
    QVERIFY(!ensureRedirectModule());
    QCOMPARE(scriptRuns().size(), 4);
}

void TstModuleCheck::workingScriptsInstall()
{
    writeList("/usr/lib/libfoo.so\n");
    writeScripts("", "echo /opt/c/libcorvane-redirect.so >> \"$CORVANE_PRELOAD_LIST\"\n");
    QVERIFY(ensureRedirectModule());
    QCOMPARE(scriptRuns(), QStringList({"corvanebat/format.sh", "corvanebat/install.sh"}));
    QVERIFY(isRedirectModuleInstalled());
}

// The scripts the program folder ships, run as the program runs them.
void TstModuleCheck::shippedScriptsInstallAndFormat()
{
    const QString shipped = QString(CORVANE_PROGRAM_DIR) + "/corvanebat";
    if (!QFile::exists(shipped + "/install.sh") || !QFile::exists(shipped + "/format.sh") ||
        !QFile::exists(QString(CORVANE_PROGRAM_DIR) + "/" + RedirectModuleName))
        QSKIP("the program folder has no module or no install scripts");
    QVERIFY(QDir::setCurrent(CORVANE_PROGRAM_DIR));
    writeList("/usr/lib/libfoo.so\n");
    QVERIFY(ensureRedirectModule());
    QFile f(listPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(f.readAll());
    QVERIFY2(text.contains("/usr/lib/libfoo.so"), qPrintable(text));
    f.close();
    // Repair runs both again: still one line of ours, the others kept.
    runInstallScripts();
    QVERIFY(isRedirectModuleInstalled());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.filter("libcorvane-redirect.so").size(), 1);
    QVERIFY(lines.contains("/usr/lib/libfoo.so"));
}

void TstModuleCheck::installCommands_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("pkexec");
    QTest::addColumn<bool>("elevated");
    QTest::newRow("list writable, pkexec at hand") << true << "/usr/bin/pkexec" << false;
    QTest::newRow("list writable, no pkexec") << true << "" << false;
    QTest::newRow("list not writable, no pkexec") << false << "" << false;
    QTest::newRow("list not writable, pkexec at hand") << false << "/usr/bin/pkexec" << true;
}

void TstModuleCheck::installCommands()
{
    QFETCH(bool, writable);
    QFETCH(QString, pkexec);
    QFETCH(bool, elevated);
    const QList<QStringList> commands = installScriptCommands("/opt/a folder", writable, pkexec);
    if (!elevated) {
        QCOMPARE(commands, (QList<QStringList>{{"sh", "corvanebat/format.sh"}, {"sh", "corvanebat/install.sh"}}));
        return;
    }
    // One call, so one password prompt; format before install.
    QCOMPARE(commands.size(), 1);
    const QStringList command = commands.first();
    QCOMPARE(command.first(), pkexec);
    QCOMPARE(command.at(1), QStringLiteral("/bin/sh"));
    QCOMPARE(command.mid(command.size() - 2),
             (QStringList{"/opt/a folder/corvanebat/format.sh", "/opt/a folder/corvanebat/install.sh"}));
}

void TstModuleCheck::listWritable_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("writable");
    QTest::newRow("existing list") << "ld.so.preload" << true << true;
    QTest::newRow("no list yet, its folder writable") << "ld.so.preload" << false << true;
    QTest::newRow("no list, no folder") << "missing/ld.so.preload" << false << false;
}

void TstModuleCheck::listWritable()
{
    QFETCH(QString, list);
    QFETCH(bool, create);
    QFETCH(bool, writable);
    qputenv("CORVANE_PRELOAD_LIST", dir.filePath(list).toLocal8Bit());
    if (create)
        writeList("/usr/lib/libfoo.so\n");
    QCOMPARE(preloadListWritable(), writable);
}

// The elevated command really runs both scripts of a folder whose path has a
// blank, through a stand-in for pkexec that records its arguments.
void TstModuleCheck::elevatedCommandRunsBothScripts()
{
    const QString shipped = QString(CORVANE_PROGRAM_DIR) + "/corvanebat";
    if (!QFile::exists(shipped + "/install.sh"))
        QSKIP("the program folder has no install scripts");
    const QString folder = dir.filePath("program folder");
    QVERIFY(QDir().mkpath(folder + "/corvanebat"));
    for (const char *script : {"format.sh", "install.sh"}) {
        QFile::remove(folder + "/corvanebat/" + script);
        QVERIFY(QFile::copy(shipped + "/" + script, folder + "/corvanebat/" + script));
    }
    QFile module(folder + "/" + RedirectModuleName);
    QVERIFY(module.open(QIODevice::WriteOnly));
    module.close();
    const QString fake = dir.filePath("pkexec");
    QFile script(fake);
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >>'" + dir.filePath("pkexec.args").toLocal8Bit() +
                 "'\nexec \"$@\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile::remove(dir.filePath("pkexec.args"));
    writeList("/usr/lib/libfoo.so\n/other/libcorvane-redirect.so.old\n");

    const QList<QStringList> commands = installScriptCommands(folder, false, fake);
    QCOMPARE(commands.size(), 1);
    QStringList command = commands.first();
    QProcess process;
    process.start(command.takeFirst(), command);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);

    QFile args(dir.filePath("pkexec.args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(args.readAll().count("/bin/sh\n"), 1);
    QFile f(listPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{"/usr/lib/libfoo.so", "/other/libcorvane-redirect.so.old",
                                 QFileInfo(folder).canonicalFilePath() + "/" + RedirectModuleName}));
}

// A user who may not write the preload list: the scripts go through the
// pkexec found on PATH (a stand-in that only records how it was called).
void TstModuleCheck::unwritableListGoesThroughPkexec()
{
    const bool root = geteuid() == 0;
    if (root && QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("needs setpriv to run as another user");
    // A folder everybody may read: the program folder and the stand-in.
    QTemporaryDir shared(QStringLiteral("/tmp/corvane-pkexec-XXXXXX"));
    QVERIFY(shared.isValid());
    QVERIFY(QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                     QFile::ExeGroup | QFile::WriteOther | QFile::WriteGroup));
    QVERIFY(QDir(shared.path()).mkpath("prog/corvanebat"));
    const QString record = shared.filePath("pkexec.args");
    QFile fake(shared.filePath("pkexec"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >'" + record.toLocal8Bit() + "'\n");
    fake.close();
    QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                QFile::ExeOther));
    // A list only root may write.
    const QString list = root ? shared.filePath("ld.so.preload") : QStringLiteral("/etc/ld.so.preload");
    if (root) {
        QFile f(list);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", shared.path() + ":/usr/bin:/bin");
    env.insert("CORVANE_PRELOAD_LIST", list);
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(shared.filePath("prog"));
    QStringList command{QCoreApplication::applicationFilePath(), "--run-install-scripts"};
    if (root)
        command = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"} + command;
    child.start(command.takeFirst(), command);
    QVERIFY(child.waitForFinished(30000));
    // 126, 127: the other user cannot reach this test's binary (a build in a
    // private folder).
    if (root && (child.exitCode() == 126 || child.exitCode() == 127))
        QSKIP("the test binary is out of another user's reach");
    QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());

    QFile args(record);
    QVERIFY2(args.open(QIODevice::ReadOnly), "pkexec was not called");
    const QStringList called = QString::fromLocal8Bit(args.readAll()).split('\n', Qt::SkipEmptyParts);
    const QString scripts = QFileInfo(shared.filePath("prog")).canonicalFilePath() + "/corvanebat/";
    QCOMPARE(called.first(), QStringLiteral("/bin/sh"));
    QCOMPARE(called.mid(called.size() - 2), (QStringList{scripts + "format.sh", scripts + "install.sh"}));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--run-install-scripts") == 0) {
        if (preloadListWritable())
            return 3;
        runInstallScripts();
        return 0;
    }
    TstModuleCheck test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_modulecheck.moc"
