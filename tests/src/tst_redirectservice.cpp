// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the redirect service running: the mutex test, the runtime log line,
// the detached launch with its arguments, the traffic timer.
#include "common/platform/namedmutex.h"
#include "common/runtimelog.h"
#include "redirect/sharedlayout.h"
#include "redirectservice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TstRedirectService : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString fakeService;
    QString argsFile;

    QByteArray logText() const
    {
        QFile f(runtimeLogPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // A stand-in service that writes its arguments one per line.
        argsFile = dir.filePath("args.txt");
        fakeService = dir.filePath("corvanesvr");
        QFile f(fakeService);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The arguments go to a .part file that is then renamed, so args.txt appears only when
        // complete; missingServiceIsLaunched reads it as soon as it exists.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + argsFile.toUtf8() +
                ".part\"\n"
                "mv \"" +
                argsFile.toUtf8() + ".part\" \"" + argsFile.toUtf8() + "\"\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile::remove(runtimeLogPath());
    }

    void commandLine()
    {
        QCOMPARE(RedirectService::arguments().join(' '),
                 QStringLiteral("hide=1 proxydataname=GlobalCORVANE_DATA svrruningname=corvanesvrrun "
                                "svrsatusname=corvanetor_stat port=10111 ownerpid=%1")
                     .arg(QCoreApplication::applicationPid()));
        QVERIFY(RedirectService::defaultProgram().endsWith("/corvanesvr"));
    }

    void runningServiceIsLeftAlone()
    {
        // Holding the mutex makes the service look as if it were running. It has to be released
        // when this test ends, because the next one first checks that the mutex does not exist.
        NamedMutex running(CORVANE_SERVICE_MUTEX_NAME);
        QVERIFY(running.create());
        QFile::remove(runtimeLogPath());

        QTimer timer;
        RedirectService service(fakeService);
        QCOMPARE(service.ensure(&timer), RedirectService::Running);
        QVERIFY(timer.isActive()); // the first call starts the timer whatever else
        QCOMPARE(timer.interval(), 1200);
        QCOMPARE(service.ensure(&timer), RedirectService::Running);

        QVERIFY(!QFile::exists(runtimeLogPath()));
        QTest::qWait(300); // a launched stand-in would have written by now
        QVERIFY(!QFile::exists(argsFile));
    }

    void missingServiceIsLaunched()
    {
        QVERIFY(!NamedMutex(CORVANE_SERVICE_MUTEX_NAME).exists());
        QFile::remove(argsFile);
        QTimer timer;
        RedirectService service(fakeService);
        QCOMPARE(service.ensure(&timer), RedirectService::Launched);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argsFile), 10000);
        QFile f(argsFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Each argument ends in a newline, so the split leaves an empty last part, which is
        // dropped.
        QCOMPARE(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts), RedirectService::arguments());
        QVERIFY(logText().endsWith(">>: StartServer start hushgatesvrrun \r\n"));

        // Later calls leave the timer as the window has it.
        timer.stop();
        // The script never takes the mutex, so this call launches again and adds the second log
        // line. The timer was started by the first call and is not started again.
        QCOMPARE(service.ensure(&timer), RedirectService::Launched);
        QVERIFY(!timer.isActive());
        QCOMPARE(logText().count("StartServer start hushgatesvrrun \r\n"), 2);
    }

    void unstartableServiceIsReported()
    {
        QFile::remove(runtimeLogPath());
        RedirectService service(dir.filePath("no-such-service"));
        QCOMPARE(service.ensure(nullptr), RedirectService::LaunchFailed);
        // The log line records the attempt: it is the same as for a launch that worked.
        QVERIFY(logText().endsWith(">>: StartServer start hushgatesvrrun \r\n"));
    }
};

QTEST_GUILESS_MAIN(TstRedirectService)
#include "tst_redirectservice.moc"
