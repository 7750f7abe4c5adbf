// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/torprocess.h"
#include "torcontrol/torservice.h"

#include <QSignalSpy>
#include <QtTest>

class TstTorProcess : public QObject
{
    Q_OBJECT

private slots:
    void logLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QString>("message");
        // The line break stays in the message, while the blank after the closing bracket does not.
        QTest::newRow("notice") << "Dec 18 17:02:00.523 [notice] Bootstrapped 5%\n"
                                << true << "notice"
                                << "Bootstrapped 5%\n";
        QTest::newRow("warn") << "Dec 18 17:02:00.523 [warn] You are running Tor as root.\n"
                              << true << "warn"
                              << "You are running Tor as root.\n";
        // One character after the bracket is enough for success. It takes the place of the skipped
        // blank, so the message comes out empty rather than as a line break.
        QTest::newRow("only the line break after ]") << "Dec 18 [notice]\n"
                                                     << true << "notice"
                                                     << "";
        QTest::newRow("bracket at the start") << "[notice] x\n"
                                              << false << ""
                                              << "";
        QTest::newRow("] before [") << "a ] b [notice\n"
                                    << false << ""
                                    << "";
        QTest::newRow("no brackets") << "Tor 0.4.9.11 running\n"
                                     << false << ""
                                     << "";
        // Unlike the row with a bare line break, the text ends at the bracket itself, and that
        // makes the parse fail.
        QTest::newRow("nothing after ]") << "a [b]" << false << ""
                                         << "";
    }
    void logLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        QFETCH(QString, severity);
        QFETCH(QString, message);
        QString s, m;
        QCOMPARE(TorProcess::parseLogLine(line, &s, &m), ok);
        // For a rejected line only the return value is checked; the empty severity and message in
        // those rows are fillers.
        if (ok) {
            QCOMPARE(s, severity);
            QCOMPARE(m, message);
        }
    }

    void startMessageArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringList{"-f", "/tmp/torrc"} << "-f /tmp/torrc";
        // Without the C++ escapes, C:\a b becomes "C:\\a b": the argument is put in quotes and its
        // backslash is doubled. The plain row shows that a path with neither a blank nor a
        // backslash stays bare.
        QTest::newRow("blank and backslash")
            << QStringList{"DataDirectory", "C:\\a b"} << "DataDirectory \"C:\\\\a b\"";
        // An empty argument must appear as a pair of quotes, or it would vanish from the joined
        // text.
        QTest::newRow("empty") << QStringList{"HashedControlPassword", ""} << "HashedControlPassword \"\"";
    }
    void startMessageArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        QCOMPARE(TorProcess::argumentsText(args), text);
    }

    // Stopping a process that never ran counts as success, and the preset text proves that the
    // error string is not written on that path.
    void stopWhenNotRunning()
    {
        TorProcess process;
        QString err = "untouched";
        QVERIFY(process.stop(&err));
        QCOMPARE(err, QStringLiteral("untouched"));
    }

    void outputOfARealProgram()
    {
        // Any program's merged output goes through the same reader.
        TorProcess process;
        QSignalSpy log(&process, &TorProcess::log);
        // Three lines go out but only two signals are expected, because the line without brackets
        // is not a log line. The last one goes to stderr, so it also shows that both streams reach
        // the reader.
        process.start("/bin/sh",
                      {"-c", "echo 'Dec 18 [notice] one'; echo 'no brackets'; echo 'Dec 18 [warn] two' >&2"});
        QVERIFY(process.waitForFinished(15000));
        // Polls instead of comparing once, since the process may finish before its last output has
        // been turned into signals.
        QTRY_COMPARE(log.count(), 2);
        QCOMPARE(log.at(0), (QList<QVariant>{"notice", "one\n"}));
        QCOMPARE(log.at(1), (QList<QVariant>{"warn", "two\n"}));
    }

    void noServiceHere()
    {
        QVERIFY(!TorService::isSupported());
        TorService service;
        QVERIFY(!service.isInstalled());
        QCOMPARE(service.status(), 8);
        QSignalSpy failed(&service, &TorService::startFailed);
        QSignalSpy started(&service, &TorService::started);
        // The counts are read right after this call with no event loop in between, so startFailed
        // has to be emitted from within start() itself.
        service.start();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("The Tor service is not installed."));
        QCOMPARE(started.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TstTorProcess)
#include "tst_torprocess.moc"
