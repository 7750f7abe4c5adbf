// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/runtimelog.h"
#include "common/utils.h"
#include "tests/common/filehelpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

class TstRuntimeLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lineFormat_data();
    void lineFormat();
    void emptyMessageTouchesNothing();
    void firstMessageCreatesFolderAndFile();
    void appendsAcrossRuns();
    void unwritableLogIsQuiet();
    void debugOutputRoute_data();
    void debugOutputRoute();

private:
    // The whole base folder goes, not just the logs, so the run must use a location that holds no
    // real data.
    void removeBase() { QDir(userBaseFolder()).removeRecursively(); }
};

void TstRuntimeLog::init()
{
    // An earlier run that was killed never reached cleanup(), so the folder may still be there.
    removeBase();
}

void TstRuntimeLog::cleanup()
{
    removeBase();
}

void TstRuntimeLog::lineFormat_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("line");
    // A 31st cannot be a month, so this date shows the stamp's order of year, day, month: 31 July
    // 2015 gives 2015.31.07.
    const QDateTime t(QDate(2015, 7, 31), QTime(14, 5, 9));
    QTest::newRow("day before month") << t << "Generate rules.txt failed."
                                      << QByteArray("2015.31.07-14:05:09>>: Generate rules.txt failed.\r\n");
    // Messages are written as given, without trimming; the blank stays in front of the CR LF.
    QTest::newRow("trailing blank kept") << t << "StartServer start hushgatesvrrun "
                                         << QByteArray("2015.31.07-14:05:09>>: StartServer start hushgatesvrrun \r\n");
    QTest::newRow("24-hour clock, padded")
        << QDateTime(QDate(2026, 1, 2), QTime(23, 0, 7)) << "x" << QByteArray("2026.02.01-23:00:07>>: x\r\n");
    QTest::newRow("just after midnight") << QDateTime(QDate(2026, 12, 9), QTime(0, 9, 0)) << "x"
                                         << QByteArray("2026.09.12-00:09:00>>: x\r\n");
    // The expected literal is split after \xdf because the following "e" is a hex digit and would
    // be read as part of the escape.
    QTest::newRow("Latin-1 kept") << t << QString::fromUtf8("Grüße ÿ")
                                  << QByteArray("2015.31.07-14:05:09>>: Gr\xfc\xdf"
                                                "e \xff\r\n");
    // One question mark stands for one character, not one UTF-16 unit: the emoji takes two units
    // but gives a single "?".
    QTest::newRow("outside Latin-1 becomes ?")
        << t << QString::fromUtf8("€ Ωx 日本 😀!") << QByteArray("2015.31.07-14:05:09>>: ? ?x ?? ?!\r\n");
}

void TstRuntimeLog::lineFormat()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, message);
    QFETCH(QByteArray, line);
    QCOMPARE(runtimeLogLine(time, message), line);
}

void TstRuntimeLog::emptyMessageTouchesNothing()
{
    // Makes sure the folder is absent beforehand, so the checks after the call really speak about
    // the call.
    QVERIFY(!QFileInfo::exists(userBaseFolder()));
    RuntimeLog(QString());
    QVERIFY(!QFileInfo::exists(userBaseFolder()));
    QVERIFY(!QFileInfo::exists(QFileInfo(runtimeLogPath()).path()));
}

void TstRuntimeLog::firstMessageCreatesFolderAndFile()
{
    QCOMPARE(runtimeLogPath(), userBaseFolder() + QStringLiteral("/logs/runtimelogs.txt"));
    // The clock is read on both sides of the call, with a second to spare each way, because the
    // time of the message cannot be fixed here.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    RuntimeLog(QStringLiteral("Generate rules.txt failed."));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QByteArray data = readBytes(runtimeLogPath());
    // Anchored at both ends, so the new file holds this single line and nothing before it.
    const QRegularExpression re(QStringLiteral("^(\\d{4}\\.\\d\\d\\.\\d\\d-\\d\\d:\\d\\d:\\d\\d)>>: "
                                               "Generate rules\\.txt failed\\.\r\n$"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(data));
    QVERIFY2(m.hasMatch(), data.constData());
    const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy.dd.MM-hh:mm:ss"));
    QVERIFY(stamp.isValid());
    // The stamp has whole seconds only, so the lower bound loses its milliseconds: 12:00:04.700 is
    // compared as 12:00:04.000.
    QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
    // The log sits beside the data folder, not in it.
    QVERIFY(!QFileInfo::exists(userBaseFolder() + QStringLiteral("/data")));
}

void TstRuntimeLog::appendsAcrossRuns()
{
    // Each message is logged by a new process, so a log that is truncated on opening would lose
    // the earlier lines.
    for (const QString &message : {QStringLiteral("first"), QString::fromUtf8("sëcond 日"), QStringLiteral("third")}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--log"), message});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
    }
    // This process appends too, after the children have finished.
    RuntimeLog(QStringLiteral("fourth"));
    const QList<QByteArray> lines = readBytes(runtimeLogPath()).split('\n');
    // Four lines ending in \n split into five pieces, the last one empty. The \r stays at the end
    // of each line.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines.at(0).endsWith(">>: first\r"));
    QVERIFY(lines.at(1).endsWith(">>: s\xeb"
                                 "cond ?\r"));
    QVERIFY(lines.at(2).endsWith(">>: third\r"));
    QVERIFY(lines.at(3).endsWith(">>: fourth\r"));
    QVERIFY(lines.at(4).isEmpty());
}

void TstRuntimeLog::unwritableLogIsQuiet()
{
    // The log file's place is taken by a folder: the message is lost quietly.
    QVERIFY(QDir().mkpath(runtimeLogPath()));
    RuntimeLog(QStringLiteral("lost"));
    QVERIFY(QFileInfo(runtimeLogPath()).isDir());
    QVERIFY(QDir(runtimeLogPath()).isEmpty());
    // The logs folder's place is taken by a file.
    removeBase();
    // The base folder exists but "logs" is a plain file, so the failure comes one level higher
    // than in the first half.
    QVERIFY(QDir().mkpath(userBaseFolder()));
    QFile blocker(userBaseFolder() + QStringLiteral("/logs"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RuntimeLog(QStringLiteral("lost"));
    // The blocking file must be neither replaced nor written to.
    QCOMPARE(QFileInfo(blocker.fileName()).size(), 0);
}

void TstRuntimeLog::debugOutputRoute_data()
{
    QTest::addColumn<bool>("debugMode");
    QTest::newRow("debug mode off: dropped") << false;
    QTest::newRow("debug mode on: runtime log") << true;
}

void TstRuntimeLog::debugOutputRoute()
{
    QFETCH(bool, debugMode);
    // A child process: the test framework has a message handler of its own.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--route"), debugMode ? QStringLiteral("on") : QStringLiteral("off")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    const QByteArray terminal = child.readAllStandardOutput() + child.readAllStandardError();
    QVERIFY2(!terminal.contains("chatter"), terminal.constData());
    QVERIFY2(terminal.contains("a warning stays"), terminal.constData());

    QFile log(runtimeLogPath());
    QCOMPARE(log.exists(), debugMode);
    if (!debugMode)
        return;
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains(">>: debug: chatter one\r\n"));
    QVERIFY(text.contains(">>: debug: chatter two\r\n"));
    QVERIFY(!text.contains("a warning stays"));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane Proxy Chain"));
    if (argc == 3 && qstrcmp(argv[1], "--log") == 0) {
        RuntimeLog(QString::fromUtf8(argv[2]));
        return 0;
    }
    if (argc == 3 && qstrcmp(argv[1], "--route") == 0) {
        routeDebugOutput(qstrcmp(argv[2], "on") == 0);
        qDebug() << "chatter one";
        qInfo("chatter two");
        qWarning("a warning stays");
        return 0;
    }
    TstRuntimeLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runtimelog.moc"
