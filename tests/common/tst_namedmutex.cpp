// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/namedmutex.h"
#include "common/platform/runtimefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// Child: holds the mutex, optionally starts a long-lived grandchild, reports
// "held <grandchild pid>" and waits to be killed.
static int holdMutex(const QByteArray &name, bool withGrandchild)
{
    NamedMutex mutex(name);
    if (!mutex.create())
        return 3;
    qint64 grandchild = 0;
    // Started while the mutex is held, so the new program would receive the lock's descriptor if
    // that were inheritable. Being detached, it outlives this process.
    if (withGrandchild &&
        !QProcess::startDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("120")}, QString(), &grandchild))
        return 4;
    printf("held %lld\n", static_cast<long long>(grandchild));
    // Output to a pipe is buffered, so without the flush the line would stay here while the parent
    // waits for it.
    fflush(stdout);
    // pause() returns after a handled signal, hence the loop. The child ends by being killed, so
    // the destructor of the mutex does not run.
    for (;;)
        pause();
}

class TstNamedMutex : public QObject
{
    Q_OBJECT

private slots:
    void unknownNameDoesNotExist();
    void createCloseInThisProcess();
    void sharedByTwoHolders();
    void invalidNames_data();
    void invalidNames();
    void longNameIsCut();
    void killedHolderLeavesNoStaleLock();
    void lockNotInheritedByLaunchedPrograms();
    void runtimeFolderFallback();

private:
    QProcess *startHolder(const QByteArray &name, bool withGrandchild, qint64 *grandchild = nullptr);
};

QProcess *TstNamedMutex::startHolder(const QByteArray &name, bool withGrandchild, qint64 *grandchild)
{
    // Owned by the test object; a QProcess that is destroyed kills a child still running.
    auto *child = new QProcess(this);
    child->setProgram(QCoreApplication::applicationFilePath());
    child->setArguments(
        {withGrandchild ? QStringLiteral("--hold-spawn") : QStringLiteral("--hold"), QString::fromLatin1(name)});
    child->start();
    if (!child->waitForStarted())
        return nullptr;
    // Output can arrive in pieces, so this waits for a complete line. A child that exits early or
    // stays silent for 30 seconds gives null.
    while (!child->canReadLine()) {
        if (!child->waitForReadyRead(30000))
            return nullptr;
    }
    const QByteArray line = child->readLine().trimmed();
    if (!line.startsWith("held "))
        return nullptr;
    // Skips the five characters of "held ": the line "held 4711" gives 4711, and 0 means that no
    // grandchild was started.
    if (grandchild)
        *grandchild = line.mid(5).toLongLong();
    return child;
}

void TstNamedMutex::unknownNameDoesNotExist()
{
    NamedMutex mutex("corvane-test-nobody");
    QVERIFY(!mutex.exists());
    QVERIFY(!mutex.isHeld());
    // The probe neither creates the lock file nor keeps anything open.
    QVERIFY(!QFile::exists(NamedMutex::lockFilePath("corvane-test-nobody")));
    QCOMPARE(NamedMutex::lockFilePath("corvanerun"), userRuntimeFolder() + QStringLiteral("/corvanerun.lock"));
    QCOMPARE(userRuntimeFolder(), QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")));
}

void TstNamedMutex::createCloseInThisProcess()
{
    NamedMutex mutex("corvane-test-own");
    QVERIFY(mutex.create());
    QVERIFY(mutex.isHeld());
    QVERIFY(mutex.create()); // again: still held, no second handle
    QVERIFY(mutex.exists());
    QVERIFY(NamedMutex("corvane-test-own").exists());
    QCOMPARE(QFileInfo(NamedMutex::lockFilePath("corvane-test-own")).permissions() & 0x0077, QFile::Permissions());
    mutex.close();
    QVERIFY(!mutex.isHeld());
    QVERIFY(!mutex.exists());
    // The last holder leaves no file behind.
    QVERIFY(!QFile::exists(NamedMutex::lockFilePath("corvane-test-own")));
    {
        NamedMutex scoped("corvane-test-own");
        QVERIFY(scoped.create());
        QVERIFY(mutex.exists());
    }
    QVERIFY(!mutex.exists()); // the destructor let go
}

void TstNamedMutex::sharedByTwoHolders()
{
    NamedMutex first("corvane-test-shared");
    NamedMutex second("corvane-test-shared");
    QVERIFY(first.create());
    QVERIFY(second.create());
    const QString path = NamedMutex::lockFilePath("corvane-test-shared");
    first.close();
    QVERIFY(second.exists());
    QVERIFY(QFile::exists(path)); // still held: the file stays
    second.close();
    QVERIFY(!first.exists());
    QVERIFY(!QFile::exists(path));

    // A holder in another process, and one here at the same time.
    QProcess *child = startHolder("corvane-test-shared", false);
    QVERIFY(child);
    QVERIFY(first.create());
    first.close();
    QVERIFY(first.exists());
    QVERIFY(QFile::exists(path));
    child->kill();
    QVERIFY(child->waitForFinished());
    QVERIFY(!first.exists());
}

void TstNamedMutex::invalidNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("slash") << QByteArray("../corvanerun");
    // The explicit length keeps the zero byte inside the name; without it the array would end
    // after "a" and be a valid name.
    QTest::newRow("nul") << QByteArray("a\0b", 3);
}

void TstNamedMutex::invalidNames()
{
    QFETCH(QByteArray, name);
    NamedMutex mutex(name);
    QVERIFY(!mutex.create());
    QVERIFY(!mutex.exists());
    QVERIFY(!mutex.isHeld());
    QVERIFY(NamedMutex::lockFilePath(name).isEmpty());
}

void TstNamedMutex::longNameIsCut()
{
    const QByteArray longName(200, 'n');
    NamedMutex mutex(longName);
    // 200 characters are cut to 127, so long names that differ only after that point mean the same
    // mutex, as the last check shows.
    QCOMPARE(mutex.name(), QByteArray(127, 'n'));
    QVERIFY(mutex.create());
    QVERIFY(NamedMutex(QByteArray(127, 'n')).exists());
}

void TstNamedMutex::killedHolderLeavesNoStaleLock()
{
    NamedMutex probe("corvanerun");
    // Requires that nothing else holds this name in the runtime folder while the test runs.
    QVERIFY(!probe.exists());
    QProcess *child = startHolder("corvanerun", false);
    QVERIFY(child);
    QVERIFY(probe.exists());
    QVERIFY(QFile::exists(NamedMutex::lockFilePath("corvanerun")));
    ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
    QVERIFY(child->waitForFinished());
    // Confirms that the child died from the signal, so none of its own cleanup ran.
    QCOMPARE(child->exitStatus(), QProcess::CrashExit);
    // The lock file is still there; the lock is not.
    QVERIFY(QFile::exists(NamedMutex::lockFilePath("corvanerun")));
    QVERIFY(!probe.exists());
    // The file left behind must not hinder a new holder.
    QVERIFY(probe.create());
    QVERIFY(probe.exists());
}

void TstNamedMutex::lockNotInheritedByLaunchedPrograms()
{
    qint64 grandchild = 0;
    QProcess *child = startHolder("corvane-test-inherit", true, &grandchild);
    QVERIFY(child);
    QVERIFY(grandchild > 0);
    NamedMutex probe("corvane-test-inherit");
    QVERIFY(probe.exists());
    ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
    QVERIFY(child->waitForFinished());
    // Stored first and checked last, so that the grandchild is killed even when the check fails;
    // otherwise it would sleep on for up to 120 seconds.
    const bool stillHeld = probe.exists();
    ::kill(static_cast<pid_t>(grandchild), SIGKILL);
    QVERIFY2(!stillHeld, "a program started by the holder kept the lock alive");
}

void TstNamedMutex::runtimeFolderFallback()
{
    // Without a usable XDG_RUNTIME_DIR the locks go to a private folder in /tmp.
    QProcess child;
    // Starts from the full environment and removes one variable, so the child differs in nothing
    // else.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print-folder")});
    QVERIFY(child.waitForFinished(30000));
    const QString folder = QString::fromLocal8Bit(child.readAllStandardOutput().trimmed());
    QCOMPARE(folder, QStringLiteral("/tmp/corvane-%1").arg(getuid()));
    struct stat st;
    // lstat() does not follow links, so a symbolic link at this path would fail the directory
    // check.
    QCOMPARE(lstat(QFile::encodeName(folder).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(st.st_uid, getuid());
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The child roles are handled before qExec(), which does not know these options. The
    // application object has to exist first, as the process and path functions use it.
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0)
        return holdMutex(argv[2], false);
    if (argc == 3 && qstrcmp(argv[1], "--hold-spawn") == 0)
        return holdMutex(argv[2], true);
    if (argc == 2 && qstrcmp(argv[1], "--print-folder") == 0) {
        printf("%s\n", qPrintable(userRuntimeFolder()));
        return 0;
    }
    TstNamedMutex test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_namedmutex.moc"
