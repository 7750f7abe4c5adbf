// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "anonymityview.h"
#include "appconfig.h"
#include "bootstrapstallwatch.h"
#include "mainwindow.h"
#include "standinport.h"
#include "torcontrol/torcontrol.h"
#include "torlaunch.h"

namespace {

BootstrapStatus report(int progress, bool warn = false,
                       BootstrapStatus::Reason reason = BootstrapStatus::Reason::ConnectRefused)
{
    return BootstrapStatus(
        warn ? tc::Warn : tc::Notice, BootstrapStatus::phaseFromString("conn"), progress, "Connecting to a relay",
        warn ? "Connection refused" : QString(), warn ? reason : BootstrapStatus::Reason::Unrecognized,
        warn ? BootstrapStatus::Recommendation::Warn : BootstrapStatus::Recommendation::Unrecognized);
}

} // namespace

class TstBootstrapStall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void watch_data();
    void watch();
    void noReachableRelayIsReported();

private:
    QTemporaryDir tmp;
};

void TstBootstrapStall::initTestCase()
{
    QVERIFY(tmp.isValid());
}

// Steps: a report (progress, warning) or a pause in ms; the watch's state
// after the last step.
void TstBootstrapStall::watch_data()
{
    QTest::addColumn<QList<int>>("steps"); // >= 0 progress, -1 warning at the last progress, < -1 a pause of -ms
    QTest::addColumn<bool>("stalled");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("viaBridges");
    // shown: "report" for the last report's own text.
    const QString refused = BootstrapStallWatch::stalledText("connection refused");
    const QString plain = BootstrapStallWatch::stalledText(QString());
    QTest::newRow("progress in time") << QList<int>{0, -300, 5, -300, 10} << false << "report" << false;
    QTest::newRow("no report at all") << QList<int>{-900} << true << plain << false;
    QTest::newRow("stuck after a start") << QList<int>{5, -900} << true << plain << false;
    QTest::newRow("stuck with tor's reason") << QList<int>{5, -1, -900} << true << refused << false;
    QTest::newRow("the same progress again is no progress") << QList<int>{5, -900, 5} << true << plain << false;
    QTest::newRow("resumes and clears") << QList<int>{5, -1, -900, 10} << false << "report" << false;
    QTest::newRow("done stops watching") << QList<int>{100, -900} << false << "report" << false;
    // With bridges, the steps name the bridge, and a stall before tor
    // reached one says that no bridge answers.
    const QString noBridge = AnonymityView::bridgeUnreachableText();
    QTest::newRow("bridge: progress in time") << QList<int>{0, -300, 5} << false << "report" << true;
    QTest::newRow("bridge: none answers") << QList<int>{2, -900} << true << noBridge << true;
    QTest::newRow("bridge: none answers, tor's reason") << QList<int>{5, -1, -900} << true << noBridge << true;
    QTest::newRow("bridge reached, then stuck") << QList<int>{15, -900} << true << plain << true;
}

void TstBootstrapStall::watch()
{
    QFETCH(QList<int>, steps);
    QFETCH(bool, stalled);
    QFETCH(QString, shown);
    QFETCH(bool, viaBridges);
    BootstrapStallWatch watch;
    watch.setStallSeconds(1);
    watch.setViaBridges(viaBridges);
    // Half a second is the margin: the stall time is a whole second.
    QSignalSpy changes(&watch, &BootstrapStallWatch::stallChanged);
    watch.start();
    QString text;
    int progress = 0;
    for (int step : steps) {
        if (step >= 0) {
            progress = step;
            text = watch.update(report(progress));
        } else if (step == -1) {
            text = watch.update(report(progress, true));
        } else {
            QTest::qWait(step == -900 ? 1500 : -step);
            if (watch.isStalled())
                text = watch.stallText();
        }
    }
    QCOMPARE(watch.isStalled(), stalled);
    QCOMPARE(text, shown == "report" ? AnonymityView::bootstrapText(report(progress), viaBridges) : shown);
    if (stalled)
        QCOMPARE(changes.last().at(1).toString(), watch.stallText());
}

// A real tor whose only directory authority cannot be reached (a closed
// loopback port, inside the loopback-only namespace): the window says Tor
// cannot reach the network, names tor's reason, and keeps the daemon going.
void TstBootstrapStall::noReachableRelayIsReported()
{
    QVERIFY(!prepareStandInProgram("bootstall", tmp.path()).isEmpty());
    auto write = [this](const char *name, const QByteArray &bytes) {
        QFile f(tmp.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? f.fileName() : QString();
    };
    const QString empty = write("empty.torrc", QByteArray());
    const QString torrc = write("torrc", "TestingTorNetwork 1\n"
                                         "DirAuthority dead orport=9 no-v2 "
                                         "v3ident=0123456789ABCDEF0123456789ABCDEF01234567 "
                                         "127.0.0.1:7 89ABCDEF0123456789ABCDEF0123456789ABCDEF\n"
                                         "Log notice stdout\n");
    // Never tor's own configuration, and only where nothing leaves loopback.
    QFile wrapper(write("tor-deadnet",
                        "#!/bin/sh\n"
                        "'" CORVANE_SOURCE_DIR "/tools/setup/netns-check' || exit 1\n"
                        "exec tor --defaults-torrc '" +
                            QFile::encodeName(empty) + "' -f '" + QFile::encodeName(torrc) + "' \"$@\"\n"));
    QVERIFY(!empty.isEmpty() && !torrc.isEmpty() && !wrapper.fileName().isEmpty());
    QVERIFY(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    AppConfig::appSettings.entry(TorExecutableKey) = wrapper.fileName();
    AppConfig::appSettings.entry(BootstrapStallWatch::SettingKey) = "3";
    MainWindow window;
    window.show();
    QTest::mouseClick(window.findChild<QPushButton *>("startBtn"), Qt::LeftButton);
    auto *label = window.findChild<QLabel *>("statusLabel");
    QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith("Tor cannot reach the network"), 60000);
    QVERIFY2(label->text().contains("Check the connection, or set a proxy"), qPrintable(label->text()));
    QCOMPARE(window.anonymityState(), int(AnonymityState::Authenticated));
    QVERIFY(window.controller()->isRunning());
    QVERIFY(window.findChild<QPushButton *>("stopBtn")->isEnabled());
    QDir().mkpath(CORVANE_BINARY_DIR "/screenshots");
    QVERIFY(window.grab().save(CORVANE_BINARY_DIR "/screenshots/bootstrap-stalled.png"));
    // Tor keeps trying, and its reports do not hide the news.
    QTest::qWait(3000);
    QVERIFY2(label->text().startsWith("Tor cannot reach the network"), qPrintable(label->text()));
    QTest::mouseClick(window.findChild<QPushButton *>("stopBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.anonymityState(), int(AnonymityState::NotRunning), 5000);
}

QTEST_MAIN(TstBootstrapStall)
#include "tst_bootstrapstall.moc"
