// SPDX-License-Identifier: GPL-3.0-or-later
// TorControl against Debian's tor (DisableNetwork 1, loopback-only namespace).
#include "debuglog.h"
#include "realtor.h"

#include "torcontrol/torcontrol.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Upper limit in milliseconds for one wait. It is longer than a scripted server would need, since
// a real daemon has to start, answer or exit within it.
const int waitMs = 30000;

// Takes the text, which is the second argument of logMessage, from each recorded emission and
// keeps the order. The first argument is the severity.
QStringList logTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << args.at(1).toString();
    return texts;
}
} // namespace

class TstTorControlTor : public QObject
{
    Q_OBJECT

    // One daemon for the command tests, started by us, not by TorControl.
    std::unique_ptr<RealTor> shared;
    // Logged in once in initTestCase() and then used by the command tests, which therefore must
    // not close this connection.
    std::unique_ptr<TorControl> control;

    bool connectAndWait(TorControl &tc, quint16 port)
    {
        QSignalSpy connected(&tc, &TorControl::connected);
        tc.connect(QHostAddress::LocalHost, port);
        // The count covers a signal that came before wait() began to listen.
        return connected.wait(waitMs) || connected.count() == 1;
    }

private slots:
    void initTestCase()
    {
        const QString reason = RealTor::unavailableReason();
        // Skipping inside initTestCase() skips the whole class, so a machine without a usable tor
        // reports no failures.
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        shared = std::make_unique<RealTor>();
        QVERIFY(shared->writeTorrc({"CookieAuthentication 1"}));
        QString err;
        QVERIFY2(shared->start(&err), qPrintable(err));
        control = std::make_unique<TorControl>();
        QVERIFY(connectAndWait(*control, shared->controlPort()));
        // The cookie is asked for only after the daemon has started and the connection stands.
        QVERIFY2(control->authenticate(shared->cookie(), &err), qPrintable(err));
    }

    void cleanupTestCase()
    {
        // The controller goes first, so its connection is closed before the daemon ends. If
        // initTestCase() skipped, both pointers are null and reset() does nothing.
        control.reset();
        shared.reset();
    }

    // start, stdout log lines, cookie authentication (wrong, then right),
    // the post-authentication queries, and HALT ending the daemon.
    void launchAuthenticateAndHalt()
    {
        // Here it supplies the torrc, the arguments, the port and the cookie, while the process
        // itself is started by the controller. Declared first, it outlives the controller that
        // uses its files.
        RealTor tor;
        QVERIFY(tor.writeTorrc({"CookieAuthentication 1"}));
        TorControl tc;
        QSignalSpy started(&tc, &TorControl::started);
        // stopped() has two overloads, so qOverload names the one each spy is to watch.
        QSignalSpy stopped(&tc, qOverload<int, QProcess::ExitStatus>(&TorControl::stopped));
        QSignalSpy stoppedPlain(&tc, qOverload<>(&TorControl::stopped));
        QSignalSpy logs(&tc, &TorControl::logMessage);
        QSignalSpy authenticated(&tc, &TorControl::authenticated);
        QSignalSpy authFailed(&tc, &TorControl::authenticationFailed);
        QSignalSpy bootstrap(&tc, &TorControl::bootstrapStatusChanged);
        QSignalSpy disconnected(&tc, &TorControl::disconnected);

        tc.start(RealTor::executable(), tor.arguments());
        QVERIFY(started.wait(waitMs));
        QVERIFY(tc.isRunning());
        // Already running: only started() again.
        tc.start(RealTor::executable(), tor.arguments());
        // The second started() is emitted inside start() itself, so no wait is needed before
        // counting.
        QCOMPARE(started.count(), 2);

        QVERIFY(connectAndWait(tc, tor.controlPort()));
        QString err;
        QVERIFY(!tc.authenticate(QByteArray(32, '\0'), &err));
        QVERIFY2(err.startsWith("Authentication failed"), qPrintable(err));
        QCOMPARE(authFailed.count(), 1);
        // The signal carries the same text that the caller receives through err.
        QCOMPARE(authFailed.first().first().toString(), err);
        // tor hangs up on a failed authentication.
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, waitMs);

        // The refused connection is gone, so a second attempt needs a new one. The test has waited
        // for the disconnect first, which keeps the old hang-up from being mixed up with the new
        // connection.
        QVERIFY(connectAndWait(tc, tor.controlPort()));
        QVERIFY2(tc.authenticate(tor.cookie(), &err), qPrintable(err));
        QCOMPARE(authenticated.count(), 1);
        // Only the beginning is compared, as the full version depends on the installed daemon.
        QVERIFY2(tc.torVersion().startsWith("0."), qPrintable(tc.torVersion()));
        // Two authentications were tried but one signal came: the refused one does not get as far
        // as the bootstrap query.
        QCOMPARE(bootstrap.count(), 1);
        const BootstrapStatus status = bootstrap.first().first().value<BootstrapStatus>();
        QCOMPARE(status.severity(), tc::Notice);
        // With the network disabled the daemon stays at the first phase, so these values do not
        // depend on timing.
        QCOMPARE(status.summary(), QStringLiteral("Starting"));
        QCOMPARE(status.progress(), 0);

        // The daemon's own stdout, through the process.
        QTRY_VERIFY_WITH_TIMEOUT(logTexts(logs).filter("Opening Control listener").size() == 1, waitMs);
        // Each line of output must have had its severity recognised and its line end removed.
        // qAsConst keeps the loop from detaching the spy's list.
        for (const QList<QVariant> &args : qAsConst(logs)) {
            QVERIFY(args.at(0).value<tc::Severity>() != tc::Unrecognized);
            QVERIFY(!args.at(1).toString().endsWith('\n'));
            if (args.at(1).toString().startsWith("Opening Control listener"))
                QCOMPARE(args.at(0).value<tc::Severity>(), tc::Notice);
        }

        QVERIFY(tc.stop(&err));
        QVERIFY(stopped.wait(waitMs));
        // HALT over the control connection lets tor exit by itself, which QProcess reports as a
        // normal exit. A killed process would show as CrashExit.
        QCOMPARE(stopped.first().at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
        QCOMPARE(stoppedPlain.count(), 1);
        // The first disconnect was the hang-up after the wrong cookie, the second comes from the
        // daemon ending.
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 2, waitMs);
        QVERIFY(tc.torVersion().isEmpty());
        QVERIFY(!tc.isConnected());
        QVERIFY(!tc.isRunning());
    }

    // SAFECOOKIE with tor itself: our cookie passes; with any other cookie
    // tor's proof does not match ours, so nothing follows the challenge (as
    // with a port that is not our tor's) and the failure says why.
    void safeCookie_data()
    {
        QTest::addColumn<bool>("ownCookie");
        QTest::newRow("tor's cookie") << true;
        QTest::newRow("another cookie") << false;
    }
    void safeCookie()
    {
        QFETCH(bool, ownCookie);
        TorControl tc;
        QVERIFY(connectAndWait(tc, shared->controlPort()));
        QSignalSpy failed(&tc, &TorControl::authenticationFailed);
        QSignalSpy authenticated(&tc, &TorControl::authenticated);
        QByteArray cookie = shared->cookie();
        QCOMPARE(cookie.size(), 32);
        if (!ownCookie)
            cookie[5] = char(cookie[5] ^ 0x40);
        QString err;
        QCOMPARE(tc.authenticateSafeCookie(cookie, &err), ownCookie);
        QCOMPARE(authenticated.count(), ownCookie ? 1 : 0);
        QCOMPARE(failed.count(), ownCookie ? 0 : 1);
        if (ownCookie) {
            QString version;
            QVERIFY(tc.getInfo(QStringLiteral("version"), version));
            QVERIFY(!version.isEmpty());
        } else {
            QCOMPARE(err, QString("the control port could not prove that it is our Tor"));
            // Not authenticated: tor takes nothing else from this connection.
            QString ignored;
            QVERIFY(!tc.getInfo(QStringLiteral("version"), ignored));
        }
    }

    // The password holds a blank, a quote and a backslash, so login works only if the quoting on
    // the wire gives tor back the very text that was hashed.
    void passwordAuthentication()
    {
        const QString password = QStringLiteral("pa ss\"wo\\rd");
        const QString hashed = RealTor::hashPassword(password);
        QVERIFY(!hashed.isEmpty());
        RealTor tor;
        QVERIFY(tor.writeTorrc({"HashedControlPassword " + hashed}));
        QVERIFY(tor.start());
        TorControl tc;
        QSignalSpy disconnected(&tc, &TorControl::disconnected);
        QVERIFY(connectAndWait(tc, tor.controlPort()));
        QString err;
        QVERIFY(!tc.authenticate(QStringLiteral("wrong"), &err));
        QVERIFY2(err.startsWith("Authentication failed"), qPrintable(err));
        // The hang-up has to be seen before connecting again, or it could fall into the second
        // attempt.
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, waitMs);
        QVERIFY(connectAndWait(tc, tor.controlPort()));
        QVERIFY2(tc.authenticate(password, &err), qPrintable(err));
        QString version;
        // This form writes the value into the variable passed by reference and returns only
        // success or failure.
        QVERIFY(tc.getInfo(QStringLiteral("version"), version));
        QCOMPARE(version, tc.torVersion());
    }

    // Without a control connection no HALT can be sent, so stop() has to end the process itself.
    void stopWithoutConnectionKills()
    {
        RealTor tor;
        QVERIFY(tor.writeTorrc());
        TorControl tc;
        QSignalSpy started(&tc, &TorControl::started);
        QSignalSpy stopped(&tc, qOverload<int, QProcess::ExitStatus>(&TorControl::stopped));
        QSignalSpy logs(&tc, &TorControl::logMessage);
        tc.start(RealTor::executable(), tor.arguments());
        QVERIFY(started.wait(waitMs));
        QVERIFY(tc.isRunning());
        QVERIFY(tc.stop());
        QVERIFY(stopped.wait(waitMs));
        // A process ended by a signal is reported as CrashExit, which tells this path from a
        // normal halt.
        QCOMPARE(stopped.first().at(1).value<QProcess::ExitStatus>(), QProcess::CrashExit);
        // Calling stop() again with nothing left running still succeeds.
        QVERIFY(tc.stop());
    }

    // A daemon that dies while we are still trying to connect ends the
    // attempts at once instead of after five refusals.
    void daemonEndingCancelsConnecting()
    {
        DebugLog log;
        RealTor tor;
        // tor refuses an unknown option while reading its torrc and exits soon after it was
        // launched, before it opens the control port.
        QVERIFY(tor.writeTorrc({"NoSuchOption 1"}));
        TorControl tc;
        QSignalSpy started(&tc, &TorControl::started);
        QSignalSpy stopped(&tc, qOverload<>(&TorControl::stopped));
        QSignalSpy failed(&tc, &TorControl::connectFailed);
        tc.start(RealTor::executable(), tor.arguments());
        // started() says only that the program was launched, so it arrives even though the daemon
        // is about to give up.
        QVERIFY(started.wait(waitMs));
        tc.connect(QHostAddress::LocalHost, tor.controlPort());
        QVERIFY(stopped.wait(waitMs) || stopped.count() == 1);
        QTRY_VERIFY_WITH_TIMEOUT(!tc.isConnected() && !tc.isRunning(), waitMs);
        QCOMPARE(log.count("Control connection attempt cancelled."), 1);
        // A cancelled attempt is not reported as a failed one; a caller learns of it through
        // stopped().
        QCOMPARE(failed.count(), 0);
    }

    void destroyingTheControllerKillsItsDaemon()
    {
        RealTor tor;
        QVERIFY(tor.writeTorrc());
        // Held by pointer so that the test decides when the controller is destroyed.
        auto tc = std::make_unique<TorControl>();
        QSignalSpy started(tc.get(), &TorControl::started);
        tc->start(RealTor::executable(), tor.arguments());
        QVERIFY(started.wait(waitMs));
        // The process is a child object of the controller, which is how its id is found. On Linux
        // the /proc entry stays until an ended process has been reaped, so its absence later shows
        // both.
        const QString proc = QStringLiteral("/proc/%1").arg(tc->findChild<QProcess *>()->processId());
        QVERIFY(QFile::exists(proc));
        // The daemon is ended and reaped, not left to Qt's warning
        // "Destroyed while process ... is still running" at program exit.
        static QStringList warnings;
        // The list is static because a message handler is a plain function pointer and its lambda
        // cannot capture. A static list keeps its content, so it is emptied before use.
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { warnings << text; });
        tc.reset();
        // The earlier handler is put back before the checks, so that their messages reach QtTest
        // again.
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.filter("Destroyed while process").isEmpty(), qPrintable(warnings.join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(proc), waitMs);
    }

    void startFailureIsReported()
    {
        TorControl tc;
        QSignalSpy failed(&tc, &TorControl::startFailed);
        // The folder does not exist, so there is no program to launch and the failure comes
        // through startFailed() with a text.
        tc.start(QDir::temp().filePath("no-such-dir/tor"), {});
        QVERIFY(failed.wait(waitMs) || failed.count() == 1);
        QVERIFY(!failed.first().first().toString().isEmpty());
    }

    void takeOwnershipEndsDaemonWithConnection()
    {
        RealTor tor;
        QVERIFY(tor.writeTorrc({"CookieAuthentication 1"}));
        // This daemon is started by the test and not by the controller. Destroying the controller
        // thus has no process to kill, and the daemon's exit can be put down to the ownership.
        QVERIFY(tor.start());
        auto tc = std::make_unique<TorControl>();
        QVERIFY(connectAndWait(*tc, tor.controlPort()));
        QVERIFY(tc->authenticate(tor.cookie()));
        QString err;
        QVERIFY2(tc->takeOwnership(&err), qPrintable(err));
        // Taking ownership alone must not end the daemon; only the loss of the connection does.
        QCOMPARE(tor.process().state(), QProcess::Running);
        tc.reset();
        QVERIFY(tor.process().waitForFinished(waitMs));
        QCOMPARE(tor.process().exitStatus(), QProcess::NormalExit);
        QVERIFY(QString::fromLocal8Bit(tor.process().readAll()).contains("Owning controller connection has closed"));
    }

    void getInfoForms()
    {
        QString err;
        QString version;
        QVERIFY(control->getInfo(QStringLiteral("version"), version, &err));
        QCOMPARE(version, control->torVersion());

        // The keys of the hash are the questions, and their values are filled in by the call.
        QHash<QString, QString> map{{"version", QString()}, {"config-file", QString()}};
        QVERIFY(control->getInfo(map, &err));
        QCOMPARE(map.value("version"), version);
        QCOMPARE(map.value("config-file"), shared->torrcPath());

        const QVariantMap list = control->getInfo(QStringList{"version", "status/bootstrap-phase"}, &err);
        QCOMPARE(list.value("version").toStringList(), QStringList{version});
        QVERIFY(list.value("status/bootstrap-phase").toStringList().first().startsWith("NOTICE BOOTSTRAP"));
        // The closing OK line has its own key with no values, as it does with the scripted server.
        QCOMPARE(list.value("OK").toStringList(), QStringList());

        // A refused key gives an invalid QVariant, which can be told from a key whose value is
        // empty.
        QVERIFY(!control->getInfo(QStringLiteral("nosuchkey"), &err).isValid());
        QCOMPARE(err, QStringLiteral("Unrecognized key \"nosuchkey\""));
    }

    void setConfRoundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("number") << "MaxCircuitDirtiness" << QStringList{"86400"};
        // The comma belongs to one single value here, whereas the last row has two separate values
        // for the same key.
        QTest::newRow("country set") << "ExitNodes" << QStringList{"{de},{fr}"};
        QTest::newRow("quote, backslash and blanks") << "ContactInfo" << QStringList{"a \"quoted\" \\ value"};
        QTest::newRow("line list in order") << "SocksPolicy" << QStringList{"accept 127.0.0.1", "reject *"};
    }
    void setConfRoundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, values);
        // The values go in one by one and must come back from tor in the same order, although the
        // hash lists the latest first.
        QMultiHash<QString, QString> map;
        for (const QString &v : values)
            map.insert(key, v);
        QString err;
        QVERIFY2(control->setConf(map, &err), qPrintable(err));
        QStringList got;
        QVERIFY(control->getConf(key, got, &err));
        QCOMPARE(got, values);
        QString joined;
        QVERIFY(control->getConf(key, joined, &err));
        // The string form joins several values with line feeds, so the two policy lines arrive as
        // one text.
        QCOMPARE(joined, values.join('\n'));
        // The key alone puts the default back.
        QVERIFY(control->setConf(key, QString(), &err));
        // Two options are asked for at once: the one just reset, which must no longer have the
        // test's values, and SocksPort, which still has to show the port from the torrc.
        QHash<QString, QStringList> many{{key, {}}, {"SocksPort", {}}};
        QVERIFY(control->getConf(many, &err));
        QVERIFY(many.value(key) != values);
        QCOMPARE(many.value("SocksPort"), QStringList{QStringLiteral("127.0.0.1:%1").arg(shared->socksPort())});
    }

    void daemonErrors_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("552 unknown option") << "NoSuchOption"
                                            << "1"
                                            << "Unrecognized option: Unknown option 'NoSuchOption'.  Failing.";
        // Only the beginning of this message is given, since daemonErrors() compares with
        // startsWith().
        QTest::newRow("513 bad value") << "MaxCircuitDirtiness"
                                       << "abc"
                                       << "Unacceptable option value: ";
    }
    void daemonErrors()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QString err;
        QVERIFY(!control->setConf(key, value, &err));
        QVERIFY2(err.startsWith(error), qPrintable(err));
        // A refused setting must leave the shared connection usable for the tests that follow.
        QVERIFY(control->isConnected());
    }

    void otherCommandErrors()
    {
        QString err;
        QStringList values;
        QVERIFY(!control->getConf(QStringLiteral("NoSuch"), values, &err));
        QCOMPARE(err, QStringLiteral("Unrecognized configuration key \"NoSuch\""));
        // No circuit or stream has these ids, so the daemon answers with an error and nothing is
        // closed.
        QVERIFY(!control->closeCircuit(QStringLiteral("12345"), false, &err));
        QCOMPARE(err, QStringLiteral("Unknown circuit \"12345\""));
        QVERIFY(!control->closeCircuit(QStringLiteral("12345"), true, &err));
        QVERIFY(!control->closeStream(QStringLiteral("999"), &err));
        QCOMPARE(err, QStringLiteral("Unknown stream \"999\""));
        QVERIFY(!control->useFeature(QStringLiteral("NO_SUCH_FEATURE"), &err));
        QVERIFY(!err.isEmpty());
    }

    void signalsAndEvents()
    {
        QSignalSpy logs(control.get(), &TorControl::logMessage);
        QString err;
        QVERIFY(control->setEvent(TorEvents::LogNotice, true, true, &err));
        QVERIFY(control->setEvent(TorEvents::CircuitStatus, true, false, &err));
        // Sends the whole mask in one command, so both events chosen above are covered.
        QVERIFY2(control->setEvents(&err), qPrintable(err));
        QVERIFY(control->signal(TorControl::Reload, &err));
        // Only events reach this TorControl: it did not start the daemon.
        QTRY_VERIFY_WITH_TIMEOUT(logTexts(logs).filter("Received reload signal").size() == 1, waitMs);
        QCOMPARE(logs.first().at(0).value<tc::Severity>(), tc::Notice);
        QVERIFY(control->signal(TorControl::NewNym, &err));
        QVERIFY(control->signal(TorControl::Dump, &err));
        QVERIFY(control->signal(TorControl::Debug, &err));
        QVERIFY(control->setEvent(TorEvents::LogNotice, false, false));
        QVERIFY(control->setEvent(TorEvents::CircuitStatus, false, true, &err));
        // The mask ends at 0, which keeps the events of this test out of later ones on the shared
        // connection.
        QCOMPARE(control->eventMask(), 0);
    }

    void statusQueries()
    {
        QString err;
        // With the network disabled there are no circuits and no relays. The empty err tells this
        // empty list from one returned after a failed query.
        QVERIFY(control->getCircuits(&err).isEmpty());
        QVERIFY(err.isEmpty());
        QVERIFY(control->getNetworkStatus(&err).isEmpty());
        QVERIFY(err.isEmpty());
        // At the defaults, auto with FetchUselessDescriptors at 0, the answer is yes. Setting that
        // option to 1 turns it to no while UseMicrodescriptors stays at auto.
        QVERIFY(control->useMicrodescriptors(&err));
        QVERIFY(control->setConf("FetchUselessDescriptors", "1"));
        QVERIFY(!control->useMicrodescriptors(&err));
        QVERIFY(control->setConf("FetchUselessDescriptors", "0"));
        QVERIFY(control->setConf("UseMicrodescriptors", "0"));
        QVERIFY(!control->useMicrodescriptors(&err));
        // An explicit 1 makes the query below use the md/id/ key, which the expected error text
        // shows.
        QVERIFY(control->setConf("UseMicrodescriptors", "1"));
        const QString fp = QStringLiteral("BD6083FA6C5D3E0826F6E53116BC7DB21F115C78");
        QVERIFY(control->getRelayDescriptorText(fp, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Unrecognized key \"md/id/%1\"").arg(fp));
        // When the text cannot be fetched, the result is a descriptor without an onion key.
        QVERIFY(control->getRelayDescriptor(fp).onionKey().isEmpty());
        QVERIFY(control->setConf("UseMicrodescriptors", "auto"));
    }

    // Stands last because it leaves the contact text and the changed reload option behind in the
    // shared daemon. A test added after it would start from those settings.
    void saveConfAndItsRefusal()
    {
        QString err;
        QVERIFY(control->setConf("ContactInfo", "saved by the test"));
        QVERIFY2(control->saveConf(&err), qPrintable(err));
        QFile torrc(shared->torrcPath());
        QVERIFY(torrc.open(QIODevice::ReadOnly));
        QVERIFY(torrc.readAll().contains("ContactInfo saved by the test"));

        // tor writes the file through "<torrc>.tmp"; a folder in its place
        // makes SAVECONF fail (even for root).
        const QString tmp = shared->torrcPath() + ".tmp";
        QVERIFY(QDir().mkpath(tmp));
        QVERIFY(!control->saveConf(&err));
        // The folder is removed before the result is checked, so that a failing check does not
        // leave it there to block later saves.
        QDir().rmdir(tmp);
        QVERIFY2(err.contains("Unable to write configuration to disk"), qPrintable(err));
        QString reload;
        QVERIFY(control->getConf(QStringLiteral("__ReloadTorrcOnSIGHUP"), reload));
        // The value is read back from the daemon: the refused save itself switched off reading the
        // torrc on a reload signal.
        QCOMPARE(reload, QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(TstTorControlTor)
#include "tst_torcontroltor.moc"
