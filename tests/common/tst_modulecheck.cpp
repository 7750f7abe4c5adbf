// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "common/platform/redirectmodule.h"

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

private:
    void writeList(const QByteArray &text);
    void writeScripts(const QByteArray &format, const QByteArray &install);
    QStringList scriptRuns() const;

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

QTEST_GUILESS_MAIN(TstModuleCheck)
#include "tst_modulecheck.moc"
