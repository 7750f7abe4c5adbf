// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/autostart.h"
#include "common/platform/detachedlaunch.h"
#include "common/platform/integritylabel.h"
#include "tests/common/filehelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// XDG_CONFIG_HOME must point to a scratch folder before the run: init() deletes whatever this
// returns, and with the variable unset that is "/autostart".
static QString autostartFolder()
{
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/autostart");
}

class TstPlatform : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void autostartEntryPath();
    void enableWritesDesktopEntry_data();
    void enableWritesDesktopEntry();
    void enableWithoutCommandStartsUs();
    void emptyNameIsNeverEnabled();
    void disableRemovesHandMadeEntry();
    void launchDetachedKeepsArguments();
    void launchDetachedFailure();
    void integrityLabel();
};

void TstPlatform::init()
{
    QDir(autostartFolder()).removeRecursively();
}

void TstPlatform::autostartEntryPath()
{
    // The leading :: picks the free function; inside the class the bare name means this test slot.
    QCOMPARE(::autostartEntryPath(QStringLiteral("Corvane Proxy Chain")),
             autostartFolder() + QStringLiteral("/Corvane Proxy Chain.desktop"));
    // Names that cannot serve as one file name give an empty path: no name, one that climbs out of
    // the folder, and one with a line break.
    QVERIFY(::autostartEntryPath(QString()).isEmpty());
    QVERIFY(::autostartEntryPath(QStringLiteral("../x")).isEmpty());
    QVERIFY(::autostartEntryPath(QStringLiteral("a\nb")).isEmpty());
}

void TstPlatform::enableWritesDesktopEntry_data()
{
    QTest::addColumn<QString>("command");
    // The whole Exec line without its line ends. In the "specials" row a quote becomes \" and then
    // \\", a single backslash becomes two and then four, and % becomes %%.
    QTest::addColumn<QByteArray>("exec");
    QTest::newRow("plain") << "/opt/corvane/corvane-proxy-chain"
                           << QByteArray("Exec=\"/opt/corvane/corvane-proxy-chain\"");
    QTest::newRow("blanks") << "/home/u/My Apps/corvane-proxy-chain"
                            << QByteArray("Exec=\"/home/u/My Apps/corvane-proxy-chain\"");
    // Inside quotes ", `, $ and \ take a backslash; then the value escapes \ and %.
    QTest::newRow("specials") << "/x/a\"b$c`d\\e%f" << QByteArray("Exec=\"/x/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"");
    QTest::newRow("non-ASCII") << QString::fromUtf8("/home/jürgen/corvane")
                               << QString::fromUtf8("Exec=\"/home/jürgen/corvane\"").toUtf8();
}

void TstPlatform::enableWritesDesktopEntry()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, exec);
    const QString name = QStringLiteral("Corvane Proxy Chain");
    // Holds for each row because init() also runs between rows.
    QVERIFY(!isAutostartEnabled(name));
    QVERIFY(enableAutostart(name, command));
    QVERIFY(isAutostartEnabled(name));
    const QByteArray entry = readBytes(::autostartEntryPath(name));
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QVERIFY(entry.contains("\nType=Application\n"));
    QVERIFY(entry.contains("\nName=Corvane Proxy Chain\n"));
    // The line breaks on both sides force a match of the whole line, so extra arguments after the
    // closing quote would fail.
    QVERIFY2(entry.contains("\n" + exec + "\n"), entry.constData());
    // Enabling again replaces the entry.
    QVERIFY(enableAutostart(name, QStringLiteral("/other")));
    QVERIFY(readBytes(::autostartEntryPath(name)).contains("\nExec=\"/other\"\n"));
    // QDir::Hidden also counts dot files, so a leftover temporary would show up here.
    QCOMPARE(QDir(autostartFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TstPlatform::enableWithoutCommandStartsUs()
{
    QVERIFY(enableAutostart(QStringLiteral("Corvane Proxy Chain")));
    const QByteArray entry = readBytes(::autostartEntryPath(QStringLiteral("Corvane Proxy Chain")));
    // With no command the entry starts the running executable. The path is expected without
    // escapes, so this holds only while the test's own path has none of the characters escaped in
    // the "specials" row.
    QVERIFY(entry.contains("\nExec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\"\n"));
}

void TstPlatform::emptyNameIsNeverEnabled()
{
    QVERIFY(QDir().mkpath(autostartFolder()));
    // This is the file an empty name would lead to if ".desktop" were simply appended. It has to
    // exist, or the checks below would pass for lack of a file.
    QFile empty(autostartFolder() + QStringLiteral("/.desktop"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QVERIFY(!isAutostartEnabled(QString()));
    QVERIFY(!enableAutostart(QString(), QStringLiteral("/x")));
    disableAutostart(QString());
    QVERIFY(QFile::exists(empty.fileName()));
}

void TstPlatform::disableRemovesHandMadeEntry()
{
    const QString name = QStringLiteral("Corvane Proxy Chain");
    disableAutostart(name); // nothing there: no error
    QVERIFY(QDir().mkpath(autostartFolder()));
    QFile hand(::autostartEntryPath(name));
    QVERIFY(hand.open(QIODevice::WriteOnly));
    // Type and Name are missing and Exec is unlike what enableAutostart() writes, yet the entry
    // counts as enabled and can be removed.
    hand.write("[Desktop Entry]\nExec=whatever --flag\n");
    hand.close();
    QVERIFY(isAutostartEnabled(name));
    disableAutostart(name);
    QVERIFY(!isAutostartEnabled(name));
    QVERIFY(!QFile::exists(hand.fileName()));
}

void TstPlatform::launchDetachedKeepsArguments()
{
    QTemporaryDir dir;
    // With sh -c the first argument after the script becomes $0, here the output path, and the
    // rest become $@. printf repeats its format for each of them, so three arguments give three
    // bars, the last one after an empty string.
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    qint64 pid = 0;
    // Each argument arrives whole: no shell splits or expands them.
    QVERIFY(launchDetached(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"),
                            QStringLiteral("printf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\""), out,
                            QStringLiteral("a b"), QStringLiteral("$HOME;x"), QStringLiteral("")},
                           dir.path(), &pid));
    QVERIFY(pid > 0);
    // The launch does not wait for the child, so the file is polled for. The script renames a
    // finished temporary into place, so once the file exists it is complete.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 20000);
    QCOMPARE(readBytes(out), QByteArray("a b|$HOME;x||"));
}

void TstPlatform::launchDetachedFailure()
{
    // An unlikely starting value shows that a failed launch leaves the caller's pid untouched.
    qint64 pid = -7;
    QVERIFY(!launchDetached(QStringLiteral("/nonexistent/corvanesvr"), {}, QString(), &pid));
    QCOMPARE(pid, -7);
    QVERIFY(!launchDetached(QString(), {}));
}

void TstPlatform::integrityLabel()
{
    QVERIFY(setLowIntegrityLabel(0));
}

// Supplies a main() with a QCoreApplication, which applicationFilePath() needs, and no GUI.
QTEST_GUILESS_MAIN(TstPlatform)
#include "tst_platform.moc"
