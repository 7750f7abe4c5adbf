// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture.h"

#include "torcontrol/controlrequest.h"
#include "torcontrol/controlresponse.h"
#include "torcontrol/controlsocket.h"
#include "torcontrol/debugmessage.h"
#include "torcontrol/replyreader.h"
#include "torcontrol/stringutil.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCodec>
#include <QtTest>

namespace {

// Global because the hook is a plain function and has no object to write to. Both lists grow
// together, so an index means the same message in each.
QStringList hookTexts;
QList<int> hookLevels;

// Installed with tc::setDebugOutputHook. The text comes as bytes in the local encoding and is
// turned back into a QString for comparing.
void recordingHook(int level, const QByteArray &text)
{
    hookLevels << level;
    hookTexts << QString::fromLocal8Bit(text);
}

// Sets the codec for the locale, which is global to the process, and restores the old one when it
// goes out of scope. That also covers a QCOMPARE that fails, since it returns from the test early.
class LocaleCodec
{
public:
    // The initializer reads the current codec before the body replaces it; the other way round the
    // destructor would restore the wrong one.
    explicit LocaleCodec(const char *name) : m_saved(QTextCodec::codecForLocale())
    {
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(name));
    }
    ~LocaleCodec() { QTextCodec::setCodecForLocale(m_saved); }

private:
    // Not owned: Qt manages its codecs, so this pointer must not be deleted.
    QTextCodec *m_saved;
};

} // namespace

class TstControlMessages : public QObject
{
    Q_OBJECT

private slots:
    void requestText_data();
    void requestText();
    void replyGrammar_data();
    void replyGrammar();
    void replyGrammarDataBlock();
    void replyGrammarLineByLine();
    void replyFromCaptures_data();
    void replyFromCaptures();
    void responseText();
    void quoteLatin1_data();
    void quoteLatin1();
    void quoteUtf8();
    void sentBytesFollowTheLocale_data();
    void sentBytesFollowTheLocale();
    void unquote_data();
    void unquote();
    void quoteRoundTrip_data();
    void quoteRoundTrip();
    void keyValues_data();
    void keyValues();
    void base16();
    void setErrorFillsText();
    void debugMessageSharesRecord();
    void debugMessageDiscardedByDefault();
};

void TstControlMessages::requestText_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("data");
    QTest::addColumn<QString>("text");
    QTest::newRow("one argument") << "GETINFO" << QStringList{"version"} << QStringList() << "GETINFO version\r\n";
    QTest::newRow("no argument keeps the blank")
        << "TAKEOWNERSHIP" << QStringList() << QStringList() << "TAKEOWNERSHIP \r\n";
    QTest::newRow("arguments as they stand") << "SETCONF" << QStringList{"ExitNodes={de}", "StrictNodes=1"}
                                             << QStringList() << "SETCONF ExitNodes={de} StrictNodes=1\r\n";
    QTest::newRow("data block") << "POSTDESCRIPTOR" << QStringList{"purpose=general"} << QStringList{".", "x", "y\r"}
                                << "+POSTDESCRIPTOR purpose=general\r\n..\r\nx\r\ny\r\n.\r\n";
}

void TstControlMessages::requestText()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, data);
    QFETCH(QString, text);
    ControlRequest request(keyword);
    request.addArguments(arguments);
    request.setData(data);
    QCOMPARE(request.keyword(), keyword);
    QCOMPARE(request.toString(), text);
}

void TstControlMessages::replyGrammar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("short line") << "2\r\n"
                                << false << 0 << ""
                                << "";
    QTest::newRow("three chars no break") << "250" << false << 0 << ""
                                          << "";
    QTest::newRow("empty message") << "250 \r\n"
                                   << true << 1 << "250"
                                   << "";
    QTest::newRow("ok") << "250 OK\r\n"
                        << true << 1 << "250"
                        << "OK";
    QTest::newRow("error") << "552 Unrecognized key \"md/id/X\"\r\n"
                           << true << 1 << "552"
                           << "Unrecognized key \"md/id/X\"";
    QTest::newRow("continuation") << "250-version=0.4.9.11\r\n250 OK\r\n"
                                  << true << 2 << "250"
                                  << "version=0.4.9.11";
    QTest::newRow("incomplete") << "250-version=0.4.9.11\r\n"
                                << false << 1 << "250"
                                << "version=0.4.9.11";
    QTest::newRow("odd separator continues") << "250*x\r\n250 OK\r\n"
                                             << true << 2 << "250"
                                             << "x";
    QTest::newRow("protocolinfo has no data block") << "250+PROTOCOLINFO 1\r\n250-AUTH METHODS=NULL\r\n250 OK\r\n"
                                                    << true << 3 << "250"
                                                    << "PROTOCOLINFO 1";
}

void TstControlMessages::replyGrammar()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, lines);
    QFETCH(QString, status);
    QFETCH(QString, message);

    ReplyReader reader;
    ReplyReader::Result result = ReplyReader::Complete;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        result = reader.addLine(line.endsWith(QLatin1Char('\r')) ? line + QLatin1Char('\n') : line);
        if (result != ReplyReader::NeedMoreLines)
            break;
    }
    QCOMPARE(result == ReplyReader::Complete, ok);
    QCOMPARE(reader.response().count(), lines);
    QCOMPARE(reader.response().getStatus(), status);
    QCOMPARE(reader.response().getMessage(), message);
}

void TstControlMessages::replyGrammarDataBlock()
{
    QList<ControlResponse> replies;
    QVERIFY(ReplyReader::parseAll("250+ns/all=\r\nr relay2 x\r\n..x\r\n  .  \r\n250 OK\r\n", &replies));
    QCOMPARE(replies.size(), 1);
    const ControlResponse reply = replies.first();
    QCOMPARE(reply.count(), 2);
    QCOMPARE(reply.getMessage(), QString("ns/all="));
    QCOMPARE(reply.getData(), (QStringList{"r relay2 x", ".x"}));
    QCOMPARE(reply.line(1).getMessage(), QString("OK"));
    QVERIFY(reply.line(1).getData().isEmpty());

    // A dot alone ends it as well; the lines after it begin the next part.
    replies.clear();
    QVERIFY(ReplyReader::parseAll("250+a=\r\n.\r\n250 OK\r\n650 BW 1 2\r\n", &replies));
    QCOMPARE(replies.size(), 2);
    QVERIFY(replies[0].getData().isEmpty());
    QCOMPARE(replies[1].getMessage(), QString("BW 1 2"));
}

void TstControlMessages::replyGrammarLineByLine()
{
    ReplyReader reader;
    QCOMPARE(reader.addLine("650+NOTICE\r\n"), ReplyReader::NeedMoreLines);
    QVERIFY(reader.inDataBlock());
    // A short line inside a data block is data, not an invalid reply.
    QCOMPARE(reader.addLine("ab\r\n"), ReplyReader::NeedMoreLines);
    QCOMPARE(reader.addLine(".\r\n"), ReplyReader::NeedMoreLines);
    QVERIFY(!reader.inDataBlock());
    QCOMPARE(reader.addLine("650 OK\r\n"), ReplyReader::Complete);
    const ControlResponse reply = reader.takeResponse();
    QCOMPARE(reply.getData(), QStringList{"ab"});
    QCOMPARE(reader.response().count(), 0);

    // After an invalid line and a reset the reader starts afresh.
    QCOMPARE(reader.addLine("250-x\r\n"), ReplyReader::NeedMoreLines);
    QCOMPARE(reader.addLine("\r\n"), ReplyReader::Invalid);
    reader.reset();
    QCOMPARE(reader.addLine("250 OK\r\n"), ReplyReader::Complete);
    QCOMPARE(reader.response().count(), 1);
}

void TstControlMessages::replyFromCaptures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("dataLines");
    QTest::newRow("ns/all") << "getinfo-ns-all.txt" << 2 << "250" << 32;
    QTest::newRow("md/id") << "getinfo-md-id.txt" << 2 << "250" << 8;
    QTest::newRow("desc/id") << "getinfo-desc-id-exit1.txt" << 2 << "250" << 58;
    QTest::newRow("bootstrap phase") << "getinfo-bootstrap-phase.txt" << 2 << "250" << 0;
    QTest::newRow("protocolinfo") << "protocolinfo.txt" << 4 << "250" << 0;
    QTest::newRow("refused") << "getinfo-md-id-descclient.txt" << 1 << "552" << 0;
    QTest::newRow("empty continuation") << "getinfo-stream-status.txt" << 2 << "250" << 0;
}

void TstControlMessages::replyFromCaptures()
{
    QFETCH(QString, file);
    QFETCH(int, lines);
    QFETCH(QString, status);
    QFETCH(int, dataLines);
    const QString text = captureText(file);
    QVERIFY(!text.isEmpty());
    QList<ControlResponse> replies;
    const bool complete = ReplyReader::parseAll(text, &replies);
    QVERIFY(complete);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies[0].count(), lines);
    QCOMPARE(replies[0].getStatus(), status);
    QCOMPARE(replies[0].getData().size(), dataLines);
}

void TstControlMessages::responseText()
{
    ResponseLine first("250", "..ns/all= \r\n");
    QCOMPARE(first.getMessage(), QString(".ns/all="));
    first.appendData("r a\r\n");
    first.appendData("s Fast\r\n");
    QCOMPARE(first.toString(), QString("250 .ns/all=\nr a\ns Fast"));
    ControlResponse reply;
    reply.appendLine(first);
    reply.appendLine(ResponseLine("250", "OK\r\n"));
    QCOMPARE(reply.toString(), QString("250 .ns/all=\nr a\ns Fast\n250 OK"));
    QCOMPARE(ControlResponse().getStatus(), QString());
}

void TstControlMessages::quoteLatin1_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "abc"
                           << "\"abc\"";
    QTest::newRow("tab and quote") << "a\tb\"c"
                                   << "\"a\\tb\\\"c\"";
    QTest::newRow("cr lf backslash") << "\r\n\\"
                                     << "\"\\r\\n\\\\\"";
    QTest::newRow("e acute") << QString::fromUtf8("\xc3\xa9") << QString::fromUtf8("\"\xc3\xa9\"");
    QTest::newRow("byte 1") << QString(QChar(1)) << "\"\\001\"";
    QTest::newRow("byte 1 then digit") << QString(QChar(1)) + "2"
                                       << "\"\\0012\"";
    QTest::newRow("byte 133") << QString(QChar(133)) << "\"\\205\"";
    QTest::newRow("delete") << QString(QChar(127)) << "\"\\177\"";
    QTest::newRow("soft hyphen") << QString(QChar(173)) << "\"\\255\"";
    QTest::newRow("nbsp") << QString(QChar(160)) << QString("\"") + QChar(160) + "\"";
    QTest::newRow("empty") << ""
                           << "\"\"";
}

void TstControlMessages::quoteLatin1()
{
    QFETCH(QString, input);
    QFETCH(QString, quoted);
    LocaleCodec codec("ISO-8859-1");
    QCOMPARE(tc::quoteString(input), quoted);
    bool ok = false;
    QCOMPARE(tc::unquoteString(quoted, &ok), input);
    QVERIFY(ok);
}

void TstControlMessages::quoteUtf8()
{
    LocaleCodec codec("UTF-8");
    // The bytes of é are escaped, so the text stays ASCII and reaches tor as UTF-8.
    const QString quoted = tc::quoteString(QString::fromUtf8("caf\xc3\xa9"));
    QCOMPARE(quoted, QString("\"caf\\303\\251\""));
    QCOMPARE(tc::unquoteString(quoted), QString::fromUtf8("caf\xc3\xa9"));
    // A literal non-ASCII character inside quotes survives unquoting.
    QCOMPARE(tc::unquoteString(QString::fromUtf8("\"\xc3\xa9\xe2\x82\xac\"")),
             QString::fromUtf8("\xc3\xa9\xe2\x82\xac"));
    QCOMPARE(tc::quoteString(QString::fromUtf8("\xe2\x82\xac")).toLatin1(), QByteArray("\"\\342\\202\\254\""));
}

// What reaches tor for a command with non-ASCII text: the locale's bytes,
// with quoted text escaped where the locale is not Latin-1.
void TstControlMessages::sentBytesFollowTheLocale_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<bool>("quoted");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("latin1 quoted") << QByteArray("ISO-8859-1") << true << QByteArray("SETCONF x=\"caf\xe9\"\r\n");
    QTest::newRow("latin1 bare") << QByteArray("ISO-8859-1") << false << QByteArray("SETCONF x=caf\xe9\r\n");
    QTest::newRow("utf8 quoted") << QByteArray("UTF-8") << true << QByteArray("SETCONF x=\"caf\\303\\251\"\r\n");
    QTest::newRow("utf8 bare") << QByteArray("UTF-8") << false << QByteArray("SETCONF x=caf\xc3\xa9\r\n");
}

void TstControlMessages::sentBytesFollowTheLocale()
{
    QFETCH(QByteArray, codec);
    QFETCH(bool, quoted);
    QFETCH(QByteArray, sent);
    LocaleCodec locale(codec.constData());
    const QString cafe = QString::fromUtf8("caf\xc3\xa9");
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    ControlSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections() && socket.isConnected(), 10000);
    QTcpSocket *peer = server.nextPendingConnection();
    const ControlRequest request(QStringLiteral("SETCONF"),
                                 QStringLiteral("x=") + (quoted ? tc::quoteString(cafe) : cafe));
    QVERIFY(socket.sendCommand(request));
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += peer->readAll()).endsWith("\r\n"), 10000);
    QCOMPARE(got, sent);
}

void TstControlMessages::unquote_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("output");
    QTest::newRow("empty quotes") << "\"\"" << true << "";
    QTest::newRow("plain") << "\"Done\"" << true << "Done";
    QTest::newRow("with blanks") << "\"Loading relay descriptors\"" << true << "Loading relay descriptors";
    QTest::newRow("no quotes") << "abc" << false << "";
    QTest::newRow("one quote") << "\"" << false << "";
    QTest::newRow("opening only") << "\"abc" << false << "";
    QTest::newRow("inner quote") << "\"a\"b\"" << false << "";
    QTest::newRow("escaped closing quote") << "\"abc\\\"" << false << "";
    QTest::newRow("escaped backslash before close") << "\"abc\\\\\"" << true << "abc\\";
    QTest::newRow("escaped quote inside") << "\"a\\\"b\"" << true << "a\"b";
    QTest::newRow("n r t") << "\"\\n\\r\\t\"" << true << "\n\r\t";
    QTest::newRow("hex") << "\"\\x41\\x6a\"" << true << "Aj";
    QTest::newRow("hex one digit") << "\"\\x4\"" << false << "";
    QTest::newRow("hex not hex") << "\"\\x4g\"" << false << "";
    QTest::newRow("octal") << "\"\\101\\060\"" << true << "A0";
    QTest::newRow("octal two digits") << "\"\\10\"" << false << "";
    QTest::newRow("octal above 377") << "\"\\400\"" << false << "";
    QTest::newRow("octal with 8") << "\"\\181\"" << false << "";
    QTest::newRow("octal zero cuts") << "\"ab\\000cd\"" << true << "ab";
    QTest::newRow("other escape") << "\"\\q\"" << true << "q";
    QTest::newRow("above latin1 cuts") << QString("\"a") + QChar(0x4e00) + "b\"" << true << "a";
}

void TstControlMessages::unquote()
{
    QFETCH(QString, input);
    QFETCH(bool, ok);
    QFETCH(QString, output);
    LocaleCodec codec("ISO-8859-1");
    bool parsed = !ok;
    QCOMPARE(tc::unquoteString(input, &parsed), output);
    QCOMPARE(parsed, ok);
}

void TstControlMessages::quoteRoundTrip_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::newRow("latin1") << QByteArray("ISO-8859-1");
    QTest::newRow("utf8") << QByteArray("UTF-8");
}

void TstControlMessages::quoteRoundTrip()
{
    QFETCH(QByteArray, codec);
    LocaleCodec locale(codec.constData());
    QString all;
    for (int c = 1; c < 256; ++c)
        all += QChar(c);
    bool ok = false;
    QCOMPARE(tc::unquoteString(tc::quoteString(all), &ok), all);
    QVERIFY(ok);
}

void TstControlMessages::keyValues_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("pairs"); // key=value, sorted
    QTest::newRow("bootstrap") << "PROGRESS=10 TAG=loading_keys SUMMARY=\"Loading authority key certs\"" << true
                               << QStringList{"PROGRESS=10", "SUMMARY=Loading authority key certs", "TAG=loading_keys"};
    QTest::newRow("bare word") << "HOSTNAME" << true << QStringList{"HOSTNAME="};
    QTest::newRow("empty value") << "RECOMMENDED= CURRENT=0.4.9.11" << true
                                 << QStringList{"CURRENT=0.4.9.11", "RECOMMENDED="};
    QTest::newRow("unterminated quote") << "SUMMARY=\"abc def" << false << QStringList();
    QTest::newRow("backslash last") << "SUMMARY=\"abc\\" << false << QStringList();
    QTest::newRow("escaped quote inside") << "A=\"x\\\"y\" B=2" << true << QStringList{"A=x\"y", "B=2"};
    QTest::newRow("later replaces") << "A=1 A=2" << true << QStringList{"A=2"};
    QTest::newRow("white space only") << "  \t " << true << QStringList();
    QTest::newRow("empty") << "" << true << QStringList();
    QTest::newRow("bad escape fails") << "A=\"\\x1\"" << false << QStringList();
    QTest::newRow("real warning")
        << "PROGRESS=0 TAG=starting SUMMARY=\"Starting\" WARNING=\"Connection refused\" REASON=CONNECTREFUSED "
           "COUNT=1 RECOMMENDATION=warn HOSTADDR=\"127.0.0.11:21001\""
        << true
        << QStringList{"COUNT=1",
                       "HOSTADDR=127.0.0.11:21001",
                       "PROGRESS=0",
                       "REASON=CONNECTREFUSED",
                       "RECOMMENDATION=warn",
                       "SUMMARY=Starting",
                       "TAG=starting",
                       "WARNING=Connection refused"};
}

void TstControlMessages::keyValues()
{
    QFETCH(QString, input);
    QFETCH(bool, ok);
    QFETCH(QStringList, pairs);
    bool parsed = !ok;
    const QHash<QString, QString> hash = tc::parseKeyValues(input, &parsed);
    QCOMPARE(parsed, ok);
    QStringList got;
    for (auto it = hash.begin(); it != hash.end(); ++it)
        got << it.key() + "=" + it.value();
    got.sort();
    QCOMPARE(got, pairs);
}

void TstControlMessages::base16()
{
    QCOMPARE(tc::base16Encode(QByteArray("\x00\xab", 2)), QString("00AB"));
    QCOMPARE(tc::base16Encode(QByteArray::fromHex("0123456789abcdeffe")), QString("0123456789ABCDEFFE"));
    QCOMPARE(tc::base16Encode(QByteArray()), QString());
}

void TstControlMessages::setErrorFillsText()
{
    QString text;
    QVERIFY(!tc::setError(&text, "Control socket is not connected."));
    QCOMPARE(text, QString("Control socket is not connected."));
    QVERIFY(!tc::setError(nullptr, "ignored"));
}

void TstControlMessages::debugMessageSharesRecord()
{
    hookTexts.clear();
    hookLevels.clear();
    const tc::DebugOutputHook previous = tc::setDebugOutputHook(recordingHook);
    {
        tc::DebugMessage message = tc::warn("Improperly formatted circuit: '%1' %2");
        QCOMPARE(message.copies(), 1);
        {
            tc::DebugMessage filled = message.arg(QString("x y"));
            QCOMPARE(message.copies(), 2);
            QCOMPARE(filled.text(), QString("Improperly formatted circuit: 'x y' %2"));
        }
        QCOMPARE(message.copies(), 1);
        QVERIFY(hookTexts.isEmpty());
        message.arg(7);
        QVERIFY(hookTexts.isEmpty());
    }
    tc::error("Tor process error: %1").arg("crashed");
    tc::debug("plain");
    tc::setDebugOutputHook(previous);
    QCOMPARE(hookTexts, (QStringList{"torcontrol: Improperly formatted circuit: 'x y' 7",
                                     "torcontrol: Tor process error: crashed", "torcontrol: plain"}));
    QCOMPARE(hookLevels, (QList<int>{1, 2, 0}));
}

void TstControlMessages::debugMessageDiscardedByDefault()
{
    hookTexts.clear();
    QVERIFY(tc::setDebugOutputHook(nullptr) == nullptr);
    tc::warn("nobody hears this");
    QVERIFY(hookTexts.isEmpty());
}

QTEST_GUILESS_MAIN(TstControlMessages)
#include "tst_controlmessages.moc"
