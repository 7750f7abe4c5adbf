// SPDX-License-Identifier: GPL-3.0-or-later
// TorControl's command texts and reply handling, against a scripted control
// port.
#include "capture.h"
#include "faketorserver.h"

#include "torcontrol/controlconnection.h"
#include "torcontrol/torcontrol.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Upper limit in milliseconds for one wait. A wait that sees its signal or condition returns
// early, so a large value mainly costs time when something fails.
const int waitMs = 15000;

// A capture file as tor sent it, CR LF line ends.
QByteArray capture(const QString &name)
{
    // captureText() gives text, while the server sends raw bytes, so the capture is turned back
    // into a byte array before it is used as a reply.
    return captureText(name).toLocal8Bit();
}

// A daemon that says OK to everything, with a few real answers.
QByteArray answer(const QByteArray &line)
{
    // The whole line is compared, so a query for several keys does not match. A line with a dash
    // after 250 announces more lines, and the one with a blank after 250 ends the reply.
    if (line == "GETINFO version")
        return "250-version=0.4.9.11\r\n250 OK\r\n";
    if (line == "GETINFO status/bootstrap-phase")
        return capture("getinfo-bootstrap-phase.txt");
    // One closing line is enough for commands that carry no data back, so AUTHENTICATE, SETCONF
    // and the rest succeed without an answer of their own.
    return "250 OK\r\n";
}

} // namespace

class TstTorControlCommands : public QObject
{
    Q_OBJECT

    bool connectTo(TorControl &tc, FakeTorServer &server)
    {
        // listen() is called only while the server has no port, so a test may pass in a server
        // that is listening already.
        if (!server.port() && !server.listen())
            return false;
        // The spy has to exist before connect() is called, or a signal sent early would be lost.
        QSignalSpy connected(&tc, &TorControl::connected);
        tc.connect(QHostAddress::LocalHost, server.port());
        // wait() reports only signals that arrive while it runs. The count covers one that was
        // emitted before the wait began.
        return connected.wait(waitMs) || connected.count() == 1;
    }

private slots:
    // What the daemon sees from one start: authentication, the queries made
    // inside it, what an authenticated() handler sends, then TAKEOWNERSHIP.
    void startUpSequence()
    {
        FakeTorServer server;
        server.setResponder(answer);
        TorControl tc;
        // These calls come before there is a connection. The choices are held in the controller,
        // nothing is written, and they come out later as one SETEVENTS line.
        QVERIFY(tc.setEvent(TorEvents::CircuitStatus, true, true));
        tc.setEvent(TorEvents::StreamStatus);
        tc.setEvent(TorEvents::NewDescriptor);
        tc.setEvent(TorEvents::GeneralStatus);
        tc.setEvent(TorEvents::ClientStatus);
        QVERIFY(server.received().isEmpty());
        QVERIFY(connectTo(tc, server));

        // The spy is set up before authenticate() because the bootstrap query is made inside that
        // call, and its signal would otherwise be missed.
        QSignalSpy bootstrap(&tc, &TorControl::bootstrapStatusChanged);
        // The handler sends two commands of its own. Their place in the expected list shows that
        // authenticated() comes after the controller's own queries and before takeOwnership()
        // writes anything.
        connect(&tc, &TorControl::authenticated, this, [&tc] {
            tc.setConf(QStringLiteral("MaxCircuitDirtiness"), QStringLiteral("86400"));
            tc.setEvents();
        });
        // Two bytes plus thirty make the 32 bytes of a cookie. The leading zero byte would cut the
        // cookie short if it were handled as a C string, and the ab shows that the hex is written
        // in upper case.
        const QByteArray cookie = QByteArray::fromHex("00ab") + QByteArray(30, '\x7f');
        QString err;
        QVERIFY2(tc.authenticate(cookie, &err), qPrintable(err));
        QVERIFY(tc.takeOwnership(&err));
        QCOMPARE(tc.torVersion(), QStringLiteral("0.4.9.11"));

        // Sixty sevens become thirty times 7F, which with 00AB gives 64 hex digits for 32 bytes.
        // The comparison is exact, so order matters, and so does the blank that stays after a
        // command without arguments, as in the last entry.
        const QList<QByteArray> expected{
            "AUTHENTICATE 00AB" + QByteArray(60, '7').replace("77", "7F"),
            "GETINFO version",
            "USEFEATURE VERBOSE_NAMES",
            "USEFEATURE EXTENDED_EVENTS",
            "GETINFO status/bootstrap-phase",
            "SETCONF MaxCircuitDirtiness=\"86400\"",
            "SETEVENTS CIRC STREAM NEWDESC STATUS_GENERAL STATUS_CLIENT",
            "TAKEOWNERSHIP ",
        };
        QCOMPARE(server.received(), expected);
        // One signal comes from the reply to the bootstrap query. The values below are those of
        // the capture file that answer() sends back.
        QCOMPARE(bootstrap.count(), 1);
        const BootstrapStatus status = bootstrap.first().first().value<BootstrapStatus>();
        QCOMPARE(status.phase(), BootstrapStatus::Done);
        QCOMPARE(status.progress(), 100);
        QCOMPARE(status.summary(), QStringLiteral("Done"));
        QCOMPARE(status.severity(), tc::Notice);
    }

    void commandText_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("password quoted") << 0 << QByteArray("AUTHENTICATE \"pa \\\"ss\\\\\"");
        QTest::newRow("empty password") << 1 << QByteArray("AUTHENTICATE \"\"");
        // The caller gives no reason, so the 1 comes from the controller itself.
        QTest::newRow("close stream, reason 1") << 2 << QByteArray("CLOSESTREAM 5 1");
        QTest::newRow("close circuit") << 3 << QByteArray("CLOSECIRCUIT 7");
        QTest::newRow("close circuit if unused") << 4 << QByteArray("CLOSECIRCUIT 7 IfUnused");
        // With no event chosen the list is empty. In tor's control protocol SETEVENTS replaces the
        // earlier choice, so this form turns events off.
        QTest::newRow("no events") << 5 << QByteArray("SETEVENTS ");
        QTest::newRow("new identity") << 6 << QByteArray("SIGNAL NEWNYM");
        QTest::newRow("save") << 7 << QByteArray("SAVECONF ");
        QTest::newRow("value with blank and quote") << 8 << QByteArray("SETCONF ContactInfo=\"a \\\"b\\\"\"");
        QTest::newRow("several keys") << 9 << QByteArray("GETINFO a b");
        QTest::newRow("feature") << 10 << QByteArray("USEFEATURE VERBOSE_NAMES");
        QTest::newRow("reload") << 11 << QByteArray("SIGNAL RELOAD");
    }
    void commandText()
    {
        QFETCH(int, op);
        QFETCH(QByteArray, line);
        FakeTorServer server;
        server.setResponder(answer);
        TorControl tc;
        QVERIFY(connectTo(tc, server));
        // Declared ahead of the switch, since a case label may not jump over an initialisation.
        // What it receives is not looked at; the sent line is what counts.
        QVariantMap map;
        switch (op) {
        case 0:
            QVERIFY(tc.authenticate(QStringLiteral("pa \"ss\\")));
            break;
        case 1:
            QVERIFY(tc.authenticate(QString()));
            break;
        case 2:
            QVERIFY(tc.closeStream(QStringLiteral("5")));
            break;
        case 3:
            QVERIFY(tc.closeCircuit(QStringLiteral("7")));
            break;
        case 4:
            QVERIFY(tc.closeCircuit(QStringLiteral("7"), true));
            break;
        case 5:
            QVERIFY(tc.setEvents());
            break;
        case 6:
            QVERIFY(tc.signal(TorControl::NewNym));
            break;
        case 7:
            QVERIFY(tc.saveConf());
            break;
        case 8:
            QVERIFY(tc.setConf(QStringLiteral("ContactInfo"), QStringLiteral("a \"b\"")));
            break;
        case 9:
            map = tc.getInfo(QStringList{"a", "b"});
            break;
        case 10:
            QVERIFY(tc.useFeature(QStringLiteral("VERBOSE_NAMES")));
            break;
        case 11:
            QVERIFY(tc.signal(TorControl::Reload));
            break;
        }
        // Only the first line is compared, because authenticate() goes on to send queries of its
        // own after its command.
        QCOMPARE(server.received().first(), line);
    }

    // Several values for one key must go out in the order they were inserted, and a key with a
    // null value is written without an equals sign.
    void setConfMultiValues()
    {
        FakeTorServer server;
        server.setResponder(answer);
        TorControl tc;
        QVERIFY(connectTo(tc, server));
        // QMultiHash hands back the values of one key with the latest first, here {fr} before
        // {de}, so setConf() has to restore the order of insertion.
        QMultiHash<QString, QString> map;
        map.insert("ExitNodes", "{de}");
        map.insert("ExitNodes", "{fr}");
        map.insert("StrictNodes", QString());
        QVERIFY(tc.setConf(map));
        const QByteArray line = server.received().first();
        // The order of different keys in a hash is not fixed, so the line is checked in pieces
        // instead of as a whole.
        QVERIFY2(line.startsWith("SETCONF "), line.constData());
        QVERIFY2(line.contains(" ExitNodes=\"{de}\" ExitNodes=\"{fr}\""), line.constData());
        QVERIFY2(line.contains(" StrictNodes") && !line.contains("StrictNodes="), line.constData());
    }

    void errorReplyIsTheErrorText()
    {
        FakeTorServer server;
        // Replies are used up in order: the first answers getInfo(), the second setConf().
        server.addReply("552 Unrecognized key \"nope\"\r\n");
        server.addReply("250 OK\r\n");
        TorControl tc;
        QVERIFY(connectTo(tc, server));
        QString err;
        QVERIFY(!tc.getInfo(QStringLiteral("nope"), &err).isValid());
        // The code 552 is cut off and the rest is kept as it was, with its quotes.
        QCOMPARE(err, QStringLiteral("Unrecognized key \"nope\""));
        // A refused command leaves the connection usable, and the next reply is matched to the
        // next command.
        QVERIFY(tc.setConf("a", "b", &err));
    }

    void infoValuesAreUnquoted()
    {
        // In a the inner quotes are escaped. In b the backslash escapes the last quote, so the
        // string is never closed. d has a second equals sign and e has no value.
        const QByteArray reply = "250-a=\"x \\\"y\\\"\"\r\n"
                                 "250-b=\"broken\\\"\r\n"
                                 "250-c=plain\r\n"
                                 "250-d=two=signs\r\n"
                                 "250-e=\r\n"
                                 "250 OK\r\n";
        FakeTorServer server;
        server.addReply(reply);
        // The same reply is queued twice because the two forms of getInfo() below treat some of
        // these lines differently.
        server.addReply(reply);
        TorControl tc;
        QVERIFY(connectTo(tc, server));

        QHash<QString, QString> map{{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}, {"e", {}}};
        QVERIFY(tc.getInfo(map));
        QCOMPARE(map.value("a"), QStringLiteral("x \"y\""));
        // The value that cannot be unquoted ends up empty, yet the call as a whole succeeds.
        // QCOMPARE treats a null and an empty string as equal.
        QCOMPARE(map.value("b"), QString());
        QCOMPARE(map.value("c"), QStringLiteral("plain"));
        // The hash form gives nothing for a value with a second equals sign, while the list form
        // further down keeps two=signs.
        QCOMPARE(map.value("d"), QString());
        QVERIFY(!map.contains("OK"));

        const QVariantMap list = tc.getInfo(QStringList{"a", "b", "c", "d", "e"});
        QCOMPARE(list.value("a").toStringList(), QStringList{"x \"y\""});
        // In the list form the broken value has no entry at all, instead of an empty one.
        QVERIFY(!list.contains("b"));
        QCOMPARE(list.value("d").toStringList(), QStringList{"two=signs"});
        QCOMPARE(list.value("e").toStringList(), QStringList());
        // The list form also keeps the closing line, as a key named OK; callers that walk over the
        // map will meet it.
        QVERIFY(list.contains("OK"));
    }

    void configurationQuery()
    {
        FakeTorServer server;
        server.addReply("250-SocksPolicy=accept 127.0.0.1\r\n250-SocksPolicy=reject *\r\n"
                        "250-Bridge=obfs4 1.2.3.4:443 F00D cert=ab+c== iat-mode=0\r\n250 ExitNodes\r\n");
        TorControl tc;
        QVERIFY(connectTo(tc, server));
        QHash<QString, QStringList> map{{"SocksPolicy", {}}, {"ExitNodes", {"kept"}}, {"Bridge", {}}};
        QVERIFY(tc.getConf(map));
        QCOMPARE(map.value("SocksPolicy"), (QStringList{"accept 127.0.0.1", "reject *"}));
        // A value keeps the "=" signs of its own.
        QCOMPARE(map.value("Bridge"), QStringList{"obfs4 1.2.3.4:443 F00D cert=ab+c== iat-mode=0"});
        // An option that is not set leaves its list as it was.
        QCOMPARE(map.value("ExitNodes"), QStringList{"kept"});
    }

    // A plain 1 or 0 decides by itself, as "on" shows with both options at 1. With auto the answer
    // is the opposite of FetchUselessDescriptors. A refused second query gives false even though
    // the first said 1.
    void microdescriptorChoice_data()
    {
        QTest::addColumn<QByteArray>("use");
        QTest::addColumn<QByteArray>("fetchUseless");
        QTest::addColumn<bool>("expected");
        QTest::newRow("on") << QByteArray("250 UseMicrodescriptors=1\r\n")
                            << QByteArray("250 FetchUselessDescriptors=1\r\n") << true;
        QTest::newRow("off") << QByteArray("250 UseMicrodescriptors=0\r\n")
                             << QByteArray("250 FetchUselessDescriptors=0\r\n") << false;
        QTest::newRow("auto") << QByteArray("250 UseMicrodescriptors=auto\r\n")
                              << QByteArray("250 FetchUselessDescriptors=0\r\n") << true;
        QTest::newRow("auto, fetching useless") << QByteArray("250 UseMicrodescriptors=auto\r\n")
                                                << QByteArray("250 FetchUselessDescriptors=1\r\n") << false;
        QTest::newRow("query refused") << QByteArray("250 UseMicrodescriptors=1\r\n")
                                       << QByteArray("552 Unrecognized configuration key\r\n") << false;
    }
    void microdescriptorChoice()
    {
        QFETCH(QByteArray, use);
        QFETCH(QByteArray, fetchUseless);
        QFETCH(bool, expected);
        FakeTorServer server;
        server.addReply(use);
        server.addReply(fetchUseless);
        TorControl tc;
        QVERIFY(connectTo(tc, server));
        QCOMPARE(tc.useMicrodescriptors(), expected);
        // Both options are asked for in this order in every row, even where the first reply would
        // settle the answer.
        QCOMPARE(server.received(),
                 (QList<QByteArray>{"GETCONF UseMicrodescriptors", "GETCONF FetchUselessDescriptors"}));
    }

    void relayDescriptor()
    {
        const QString fp = QStringLiteral("BD6083FA6C5D3E0826F6E53116BC7DB21F115C78");
        FakeTorServer server;
        // Two replies settle the kind of descriptor, the third is the descriptor, and the last two
        // serve a second round of the same questions. A change in how often the choice is asked
        // must be followed here.
        server.addReply("250 UseMicrodescriptors=auto\r\n");
        server.addReply("250 FetchUselessDescriptors=0\r\n");
        server.addReply(capture("getinfo-md-id.txt"));
        server.addReply("250 UseMicrodescriptors=auto\r\n");
        server.addReply("250 FetchUselessDescriptors=0\r\n");
        TorControl tc;
        QVERIFY(connectTo(tc, server));
        const RelayDescriptor descriptor = tc.getRelayDescriptor(fp);
        QVERIFY(descriptor.microdescriptor());
        QVERIFY(!descriptor.onionKey().isEmpty());
        // Index 2 is the command after the two GETCONF lines. The md/id/ key follows from auto
        // with FetchUselessDescriptors at 0.
        QCOMPARE(server.received().at(2), "GETINFO md/id/" + fp.toLatin1());
        QCOMPARE(server.received().size(), 5);
    }

    void circuitsAndNetworkStatusFromCaptures()
    {
        FakeTorServer server;
        server.addReply(capture("getinfo-circuit-status.txt"));
        server.addReply(capture("getinfo-ns-all.txt"));
        TorControl tc;
        QVERIFY(connectTo(tc, server));
        const QList<Circuit> circuits = tc.getCircuits();
        // This count and the one for relays below belong to the capture files and have to change
        // with them.
        QCOMPARE(circuits.size(), 11);
        QCOMPARE(circuits.first().id(), QStringLiteral("1"));
        const QList<RelayStatus> relays = tc.getNetworkStatus();
        QCOMPARE(relays.size(), 8);
    }

    void networkStatusGroups()
    {
        // Without any "r " line, all lines are one group (here not a relay).
        QCOMPARE(TorControl::parseNetworkStatus({"s Running", "w Bandwidth=1"}).size(), 0);
        // Empty input gives an empty list.
        QCOMPARE(TorControl::parseNetworkStatus({}).size(), 0);
    }

    void saveConfRefused()
    {
        FakeTorServer server;
        // After a refused SAVECONF the controller sends a second command, so a second reply is
        // queued for it.
        server.addReply("551 Unable to write configuration to disk.\r\n");
        server.addReply("250 OK\r\n");
        TorControl tc;
        QVERIFY(connectTo(tc, server));
        QString err;
        QVERIFY(!tc.saveConf(&err));
        // The error of the save survives, although the command sent after it succeeded.
        QCOMPARE(err, QStringLiteral("Unable to write configuration to disk."));
        // With __ReloadTorrcOnSIGHUP at 0 a reload signal does not make tor read its torrc again,
        // so settings that could not be saved stay in force.
        QCOMPARE(server.received(), (QList<QByteArray>{"SAVECONF ", "SETCONF __ReloadTorrcOnSIGHUP=\"0\""}));
    }

    // HALT is only written: a daemon that never answers does not hold us,
    // and the link we then close is no fault.
    void stopWhileConnectedDoesNotWait()
    {
        FakeTorServer server;
        TorControl tc;
        QSignalSpy failed(&tc, &TorControl::controlLinkFailed);
        QVERIFY(connectTo(tc, server));
        QVERIFY(tc.stop());
        QTRY_COMPARE_WITH_TIMEOUT(server.received(), QList<QByteArray>{"SIGNAL HALT"}, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!tc.isConnected(), waitMs);
        QVERIFY(!tc.signal(TorControl::Shutdown));
        QCOMPARE(tc.connection()->faultText(), QString());
        QCOMPARE(failed.count(), 0);
    }

    void notConnected()
    {
        TorControl tc;
        QString err;
        QVERIFY(!tc.isConnected());
        QVERIFY(!tc.isRunning());
        QVERIFY(!tc.getInfo(QStringLiteral("version"), &err).isValid());
        QCOMPARE(err, QStringLiteral("Control socket is not connected."));
        QVERIFY(!tc.signal(TorControl::Halt, &err));
        // With neither a connection nor a daemon there is nothing to end, and that counts as
        // success, unlike the signal refused just above.
        QVERIFY(tc.stop(&err));
        // Event choices need no connection: the mask changes and the call succeeds, so events can
        // be chosen ahead of connecting.
        QVERIFY(tc.setEvent(TorEvents::Bandwidth, true, true, &err));
        QCOMPARE(tc.eventMask(), int(TorEvents::Bandwidth));
        QVERIFY(tc.setEvent(TorEvents::Bandwidth, false, true, &err));
        QCOMPARE(tc.eventMask(), 0);
        QVERIFY(tc.getCircuits(&err).isEmpty());
    }

    // The rows use bare numbers, which ties the order of the enum to the names. The value 9 lies
    // outside it and must give UNKNOWN.
    void signalNames_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "RELOAD";
        QTest::newRow("1") << 1 << "SHUTDOWN";
        QTest::newRow("2") << 2 << "DUMP";
        QTest::newRow("3") << 3 << "DEBUG";
        QTest::newRow("4") << 4 << "HALT";
        QTest::newRow("5") << 5 << "NEWNYM";
        QTest::newRow("other") << 9 << "UNKNOWN";
    }
    void signalNames()
    {
        QFETCH(int, sig);
        QFETCH(QString, name);
        QCOMPARE(TorControl::signalName(static_cast<TorControl::TorSignal>(sig)), name);
    }

    void lostConnectionEmptiesVersion()
    {
        FakeTorServer server;
        // The version has to be filled in first, or its being empty at the end would prove
        // nothing.
        server.setResponder([](const QByteArray &line) -> QByteArray {
            if (line.startsWith("GETINFO version"))
                return "250-version=0.4.9.11\r\n250 OK\r\n";
            return "250 OK\r\n";
        });
        TorControl tc;
        QSignalSpy disconnected(&tc, &TorControl::disconnected);
        QVERIFY(connectTo(tc, server));
        QVERIFY(tc.authenticate(QStringLiteral("x")));
        QCOMPARE(tc.torVersion(), QStringLiteral("0.4.9.11"));
        // Listening ends before the connection does, so no new connection can be made behind the
        // final checks.
        server.stopListening();
        FakeTorServer::Step close = FakeTorServer::reply("250 OK\r\n", true);
        server.addStep(close);
        QVERIFY(tc.signal(TorControl::Dump));
        // The disconnect may arrive while signal() is still handling its reply, hence the count
        // next to the wait.
        QVERIFY(disconnected.wait(waitMs) || disconnected.count() == 1);
        QVERIFY(tc.torVersion().isEmpty());
        QVERIFY(!tc.isConnected());
    }
};

QTEST_GUILESS_MAIN(TstTorControlCommands)
#include "tst_torcontrolcommands.moc"
