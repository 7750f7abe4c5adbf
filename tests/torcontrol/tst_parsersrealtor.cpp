// SPDX-License-Identifier: GPL-3.0-or-later
// The parsers on what a real tor (DisableNetwork 1) answers and sends.
#include "faketorserver.h"
#include "realtor.h"

#include "torcontrol/bootstrapstatus.h"
#include "torcontrol/controlrequest.h"
#include "torcontrol/replyreader.h"
#include "torcontrol/stringutil.h"
#include "torcontrol/torevents.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>

class TstParsersRealTor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void protocolInfo();
    void versionAndBootstrapPhase();
    void largeDataBlock();
    void quotedValuesReachTor_data();
    void quotedValuesReachTor();
    void events();
    void bootstrapWarning();

private:
    // Sends one command; events that arrive first go to m_events.
    ControlResponse command(const ControlRequest &request);
    // False means a timeout, a lost connection or a line the reader rejects; *reply is then left
    // as it was.
    bool readReply(ControlResponse *reply, int timeoutMs = 20000);

    RealTor m_tor;
    QTcpSocket m_socket;
    // Kept between calls, so a reply cut off by a timeout goes on where it stopped in the next
    // readReply().
    ReplyReader m_reader;
    TorEvents m_events;
};

void TstParsersRealTor::initTestCase()
{
    const QString reason = RealTor::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    QVERIFY(m_tor.isValid());
    QVERIFY(m_tor.writeTorrc({QStringLiteral("CookieAuthentication 0")}));
    QString error;
    QVERIFY2(m_tor.start(&error), qPrintable(error));
    // The control port opens shortly after the start.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this]() {
            m_socket.abort();
            m_socket.connectToHost(QHostAddress::LocalHost, m_tor.controlPort());
            return m_socket.waitForConnected(1000);
        }(),
        30000);
    QCOMPARE(command(ControlRequest(QStringLiteral("AUTHENTICATE"))).getStatus(), QString("250"));
}

void TstParsersRealTor::cleanupTestCase()
{
    m_socket.abort();
}

bool TstParsersRealTor::readReply(ControlResponse *reply, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (!m_socket.canReadLine()) {
            if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
                return false;
            m_socket.waitForReadyRead(250);
        }
        const QString line = QString::fromLocal8Bit(m_socket.readLine());
        switch (m_reader.addLine(line)) {
        case ReplyReader::Complete:
            *reply = m_reader.takeResponse();
            return true;
        case ReplyReader::Invalid:
            qWarning("invalid reply line: %s", qPrintable(line));
            return false;
        case ReplyReader::NeedMoreLines:
            break;
        }
    }
}

ControlResponse TstParsersRealTor::command(const ControlRequest &request)
{
    m_socket.write(request.toString().toLocal8Bit());
    m_socket.flush();
    ControlResponse reply;
    while (readReply(&reply)) {
        if (reply.getStatus() != QLatin1String("650"))
            return reply;
        m_events.handleEvent(reply);
    }
    return ControlResponse();
}

void TstParsersRealTor::protocolInfo()
{
    const ControlResponse reply = command(ControlRequest(QStringLiteral("PROTOCOLINFO"), QStringLiteral("1")));
    QCOMPARE(reply.getStatus(), QString("250"));
    QCOMPARE(reply.count(), 4);
    QCOMPARE(reply.getMessage(), QString("PROTOCOLINFO 1"));
    bool ok = false;
    const QHash<QString, QString> auth = tc::parseKeyValues(reply.line(1).getMessage().mid(5), &ok);
    QVERIFY(ok);
    QCOMPARE(auth.value("METHODS"), QString("NULL"));
    const QHash<QString, QString> version = tc::parseKeyValues(reply.line(2).getMessage().mid(8), &ok);
    QVERIFY(ok);
    QVERIFY2(version.value("Tor").startsWith("0.4."), qPrintable(reply.line(2).getMessage()));
    QCOMPARE(reply.line(3).getMessage(), QString("OK"));
}

void TstParsersRealTor::versionAndBootstrapPhase()
{
    ControlRequest request(QStringLiteral("GETINFO"));
    request.addArguments({QStringLiteral("version"), QStringLiteral("status/bootstrap-phase")});
    const ControlResponse reply = command(request);
    QCOMPARE(reply.getStatus(), QString("250"));
    QCOMPARE(reply.count(), 3);
    QVERIFY(reply.line(0).getMessage().startsWith("version=0.4."));

    // "NOTICE BOOTSTRAP PROGRESS=0 TAG=starting SUMMARY="Starting"" with the network off.
    const QString phase = reply.line(1).getMessage();
    QVERIFY2(phase.startsWith("status/bootstrap-phase=NOTICE BOOTSTRAP "), qPrintable(phase));
    const QString args = phase.section(' ', 2);
    bool ok = false;
    const QHash<QString, QString> pairs = tc::parseKeyValues(args, &ok);
    QVERIFY2(ok, qPrintable(args));
    const BootstrapStatus status(tc::severityFromString(phase.section('=', 1).section(' ', 0, 0)),
                                 BootstrapStatus::phaseFromString(pairs.value("TAG")), pairs.value("PROGRESS").toInt(),
                                 pairs.value("SUMMARY"), QString(), BootstrapStatus::Reason::Unrecognized,
                                 BootstrapStatus::Recommendation::Unrecognized);
    QCOMPARE(status.severity(), tc::Notice);
    QCOMPARE(status.progress(), 0);
    QCOMPARE(pairs.value("TAG"), QString("starting"));
    // A word of tor's that the phase table does not know.
    QCOMPARE(status.phase(), BootstrapStatus::Unrecognized);
    QCOMPARE(status.summary(), QString("Starting"));
}

void TstParsersRealTor::largeDataBlock()
{
    const ControlResponse reply = command(ControlRequest(QStringLiteral("GETINFO"), QStringLiteral("config/names")));
    QCOMPARE(reply.getStatus(), QString("250"));
    QCOMPARE(reply.getMessage(), QString("config/names="));
    QVERIFY2(reply.getData().size() > 300, qPrintable(QString::number(reply.getData().size())));
    QVERIFY(reply.getData().contains("DisableNetwork Boolean"));
    QCOMPARE(reply.line(1).getMessage(), QString("OK"));

    // An unknown key: one failure line, the error text first.
    const ControlResponse refused = command(ControlRequest(QStringLiteral("GETINFO"), QStringLiteral("md/id/00")));
    QCOMPARE(refused.count(), 1);
    QVERIFY(refused.getStatus().startsWith("55"));
}

void TstParsersRealTor::quotedValuesReachTor_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("blanks and quotes") << QString("a \"quoted\" value");
    QTest::newRow("backslashes") << QString("C:\\tor\\data\\");
    QTest::newRow("control byte before a digit") << QString("x") + QChar(1) + "2y";
    QTest::newRow("non-ASCII") << QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac");
}

// What quoteString writes, tor reads back as the same text.
void TstParsersRealTor::quotedValuesReachTor()
{
    QFETCH(QString, value);
    QTextCodec *const saved = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    const ControlResponse set =
        command(ControlRequest(QStringLiteral("SETCONF"), QStringLiteral("ContactInfo=") + tc::quoteString(value)));
    QCOMPARE(set.getStatus(), QString("250"));
    const ControlResponse get = command(ControlRequest(QStringLiteral("GETCONF"), QStringLiteral("ContactInfo")));
    QCOMPARE(get.getStatus(), QString("250"));
    QVERIFY(get.getMessage().startsWith("ContactInfo="));
    // Tor quotes a value it cannot write plainly, in the same escapes.
    QString got = get.getMessage().mid(12);
    if (got.startsWith('"')) {
        bool ok = false;
        got = tc::unquoteString(got, &ok);
        QVERIFY(ok);
    }
    QTextCodec::setCodecForLocale(saved);
    QCOMPARE(got, value);
}

void TstParsersRealTor::events()
{
    QSignalSpy bandwidth(&m_events, &TorEvents::bandwidthUpdate);
    QSignalSpy mapped(&m_events, &TorEvents::addressMapped);
    QSignalSpy logs(&m_events, &TorEvents::logMessage);
    ControlRequest setEvents(QStringLiteral("SETEVENTS"));
    for (TorEvents::Event e : {TorEvents::Bandwidth, TorEvents::LogNotice, TorEvents::LogInfo, TorEvents::AddressMap,
                               TorEvents::ClientStatus, TorEvents::GeneralStatus})
        setEvents.addArgument(TorEvents::eventName(e));
    QCOMPARE(command(setEvents).getStatus(), QString("250"));

    QCOMPARE(command(ControlRequest(QStringLiteral("MAPADDRESS"), QStringLiteral("127.0.0.44=web.test"))).getStatus(),
             QString("250"));
    QCOMPARE(command(ControlRequest(QStringLiteral("SETCONF"), QStringLiteral("ContactInfo=events"))).getStatus(),
             QString("250"));

    // BW comes once a second; read events until one is there.
    ControlResponse reply;
    QDeadlineTimer deadline(20000);
    while (bandwidth.isEmpty() && !deadline.hasExpired() && readReply(&reply, int(deadline.remainingTime()))) {
        QCOMPARE(reply.getStatus(), QString("650"));
        m_events.handleEvent(reply);
    }
    QVERIFY(!bandwidth.isEmpty());
    QCOMPARE(bandwidth.first().at(0).value<quint64>(), quint64(0));

    QCOMPARE(mapped.size(), 1);
    QCOMPARE(mapped.first().at(0).toString(), QString("127.0.0.44"));
    QCOMPARE(mapped.first().at(1).toString(), QString("web.test"));
    QVERIFY(mapped.first().at(2).toDateTime().isNull()); // NEVER

    QVERIFY(!logs.isEmpty());
    for (const QList<QVariant> &args : logs) {
        const tc::Severity level = args.at(0).value<tc::Severity>();
        QVERIFY(level == tc::Notice || level == tc::Info);
        QVERIFY(!args.at(1).toString().isEmpty());
    }
}

// A tor whose only authority is a loopback port nobody listens on: tor's
// own bootstrap warning, parsed as it arrives.
void TstParsersRealTor::bootstrapWarning()
{
    RealTor tor;
    QVERIFY(tor.writeTorrc({QStringLiteral("CookieAuthentication 0"), QStringLiteral("TestingTorNetwork 1"),
                            QStringLiteral("UseDefaultFallbackDirs 0"),
                            QStringLiteral("DirAuthority fake orport=%1 no-v2 "
                                           "v3ident=0123456789ABCDEF0123456789ABCDEF01234567 127.0.0.1:%2 "
                                           "89ABCDEF0123456789ABCDEF0123456789ABCDEF")
                                .arg(FakeTorServer::freePort())
                                .arg(FakeTorServer::freePort())}));
    QString error;
    QVERIFY2(tor.start(&error), qPrintable(error));
    QTcpSocket socket;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&]() {
            socket.abort();
            socket.connectToHost(QHostAddress::LocalHost, tor.controlPort());
            return socket.waitForConnected(1000);
        }(),
        30000);
    socket.write(ControlRequest(QStringLiteral("AUTHENTICATE")).toString().toLocal8Bit());
    socket.write(ControlRequest(QStringLiteral("SETEVENTS"), QStringLiteral("STATUS_CLIENT")).toString().toLocal8Bit());
    // Only now may it try its (loopback) authority.
    socket.write(
        ControlRequest(QStringLiteral("SETCONF"), QStringLiteral("DisableNetwork=0")).toString().toLocal8Bit());

    TorEvents events;
    QList<BootstrapStatus> statuses;
    connect(&events, &TorEvents::bootstrapStatusChanged, [&](const BootstrapStatus &s) { statuses << s; });
    ReplyReader reader;
    int okReplies = 0;
    QDeadlineTimer deadline(60000);
    auto warned = [&]() {
        return std::any_of(statuses.begin(), statuses.end(),
                           [](const BootstrapStatus &s) { return s.severity() == tc::Warn; });
    };
    while (!warned() && !deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        if (!socket.canReadLine()) {
            socket.waitForReadyRead(250);
            continue;
        }
        const QString line = QString::fromLocal8Bit(socket.readLine());
        const ReplyReader::Result result = reader.addLine(line);
        QVERIFY2(result != ReplyReader::Invalid, qPrintable(line));
        if (result != ReplyReader::Complete)
            continue;
        const ControlResponse reply = reader.takeResponse();
        if (reply.getStatus() == QLatin1String("650"))
            events.handleEvent(reply);
        else if (reply.getStatus() == QLatin1String("250"))
            ++okReplies;
        else
            QFAIL(qPrintable(reply.toString()));
    }
    QCOMPARE(okReplies, 3);
    QVERIFY(warned());
    const BootstrapStatus warning = statuses.last();
    QCOMPARE(warning.reason(), BootstrapStatus::Reason::ConnectRefused);
    QCOMPARE(warning.warning(), QString("Connection refused"));
    QVERIFY(warning.recommendation() != BootstrapStatus::Recommendation::Unrecognized);
    QVERIFY(warning.progress() >= 0 && warning.progress() < 100);
    QVERIFY(!warning.summary().isEmpty());
}

QTEST_GUILESS_MAIN(TstParsersRealTor)
#include "tst_parsersrealtor.moc"
