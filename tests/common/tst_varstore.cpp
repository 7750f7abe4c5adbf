// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/varstore.h"
#include "tests/common/filehelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

using Entries = QMap<QString, QString>;
// The alias is needed because the comma in QMap<QString, QString> would split the macro's
// argument. The declaration lets the map be used as a test data column.
Q_DECLARE_METATYPE(Entries)

static VarStore bigStore(char fill)
{
    // Eight values of 256 * 1024 characters make about 2 MB of XML, enough for a kill to have a
    // fair chance of landing in the middle of a save.
    VarStore store;
    for (int i = 0; i < 8; ++i)
        store.entry(QStringLiteral("key%1").arg(i)) = QString(256 * 1024, QLatin1Char(fill));
    return store;
}

// A whole settings file's worth of values: paths and names outside ASCII,
// markup, line breaks, a sealed password, multi-line bridge lines.
static QMap<QString, QString> fixtureEntries()
{
    return {
        {QStringLiteral("ExcludeNodes"), QString()},
        {QStringLiteral("ExitNodes"), QStringLiteral("{de},{se}")},
        {QStringLiteral("StrictExitNodes"), QStringLiteral("1")},
        {QStringLiteral("blockWhileNotConnected"), QStringLiteral("1")},
        {QStringLiteral("bridgeLines"),
         QStringLiteral("obfs4 127.0.0.9:443 0123456789ABCDEF0123456789ABCDEF01234567 cert=a+b/c= iat-mode=0\r\n"
                        "127.0.0.10:9001")},
        {QStringLiteral("bridgeTransport"), QStringLiteral("obfs4")},
        {QStringLiteral("controltimeout"), QStringLiteral("30")},
        {QStringLiteral("minispeed"), QStringLiteral("0.5")},
        {QStringLiteral("programs"), QString::fromUtf8("firefox,chromium,café-browser,\"Ωμέγα\" <beta> & co")},
        {QStringLiteral("proxyHostName"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("proxyPassword"), QStringLiteral("sealed1:q83vEjRWeJCrze8SNFZ4kA==")},
        {QStringLiteral("proxyUser"), QString::fromUtf8("Jürgen\tß")},
        {QStringLiteral("torexecutable"), QString::fromUtf8("/home/jürgen/日本/tor 😀")},
        {QStringLiteral("useBridges"), QStringLiteral("0")},
    };
}

// Child modes, started by the tests below through this same executable.
static int runHelper(const QByteArray &mode, const QString &path)
{
    if (mode == "save-over-limit") {
        // A full disk: writes beyond 4 KB fail with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
        // process. Soft and hard limit are both 4096 bytes.
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        VarStore store = bigStore('x');
        // Loading drops the entries from bigStore() and sets the path. The 65536 characters added
        // next are what push the file over the limit.
        store.load(path);
        store.entry(QStringLiteral("big")) = QString(64 * 1024, QLatin1Char('y'));
        // The exit code carries what save() returned, not whether the file was written.
        return store.save() ? 0 : 1;
    }
    if (mode == "save-forever") {
        VarStore a = bigStore('a');
        VarStore b = bigStore('b');
        // setPath() keeps the entries, whereas load() would replace them with those in the file.
        a.setPath(path);
        b.setPath(path);
        for (int i = 0;; ++i) {
            (i % 2 ? b : a).save();
            // Printed after the first save has finished, so the parent kills a child that is known
            // to be saving. The flush is needed because output to a pipe is buffered.
            if (i == 0) {
                printf("saving\n");
                fflush(stdout);
            }
        }
    }
    // An unknown mode gets a code of its own, apart from the 0 and 1 that report on save().
    return 2;
}

class TstVarStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void load_data();
    void load();
    void loadMissingFile();
    void saveFormat();
    void savedFileIsTheFixture();
    void fixtureReadsBackAndSavesUnchanged();
    void saveEscapesAndRoundTrips_data();
    void saveEscapesAndRoundTrips();
    void badKeyDoesNotCostTheOthers_data();
    void badKeyDoesNotCostTheOthers();
    void unwritableCharactersAreDropped();
    void entryInsertsValueDoesNot();
    void reloadDiscardsEntries();
    void constructorLoads();
    void saveWithoutPathWritesNothing();
    void saveReplacesFileKeepingNoTemporaries();
    void fullDiskKeepsOldFile();
    void killedSaveLeavesAWholeFile();
    void toHash();

private:
    // One folder serves all tests. Some list its files and expect only appconfig.xml, so a test
    // that leaves other files there must not run before them.
    QTemporaryDir m_dir;
    QString m_path;
};

void TstVarStore::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("appconfig.xml"));
    QFile::remove(m_path);
    QFile::remove(m_path + QStringLiteral(".bak"));
}

void TstVarStore::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Entries>("entries");

    QTest::newRow("as written") << QByteArray("<Vars>\n <minispeed>0.5</minispeed>\n</Vars>\n") << true
                                << Entries{{"minispeed", "0.5"}};
    QTest::newRow("with declaration") << QByteArray("<?xml version=\"1.0\"?><Vars><a>1</a></Vars>") << true
                                      << Entries{{"a", "1"}};
    QTest::newRow("repeated key keeps last")
        << QByteArray("<Vars><ExitNodes>{de}</ExitNodes><x/><ExitNodes>{se}</ExitNodes></Vars>") << true
        << Entries{{"ExitNodes", "{se}"}, {"x", ""}};
    QTest::newRow("root not Vars") << QByteArray("<Settings><a>1</a></Settings>") << true << Entries{};
    QTest::newRow("Vars not the root") << QByteArray("<Settings><Vars><a>1</a></Vars></Settings>") << true << Entries{};
    QTest::newRow("nested text") << QByteArray("<Vars><a>x<b>y<c>z</c></b>w</a><b>2</b></Vars>") << true
                                 << Entries{{"a", "xyzw"}, {"b", "2"}};
    QTest::newRow("any indentation") << QByteArray("<Vars>\n\n\t\t<a>1</a>   <b>2</b>\n</Vars>") << true
                                     << Entries{{"a", "1"}, {"b", "2"}};
    QTest::newRow("comments and instructions ignored")
        << QByteArray("<!-- top --><Vars><!-- c --><?pi x?>text<a>1<!-- in -->2</a></Vars>") << true
        << Entries{{"a", "12"}};
    QTest::newRow("entities and CDATA") << QByteArray("<Vars><a>&lt;b&gt; &amp; &#233;<![CDATA[<raw>]]></a></Vars>")
                                        << true << Entries{{"a", QString::fromUtf8("<b> & é<raw>")}};
    QTest::newRow("non-ASCII UTF-8")
        << QString::fromUtf8("<Vars><proxyUserName>Jürgen Ωμέγα 日本</proxyUserName></Vars>").toUtf8() << true
        << Entries{{"proxyUserName", QString::fromUtf8("Jürgen Ωμέγα 日本")}};
    QTest::newRow("declared Latin-1")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Vars><a>J\xfcrgen \xe9</a></Vars>") << true
        << Entries{{"a", QString::fromUtf8("Jürgen é")}};
    QTest::newRow("undeclared Latin-1 byte")
        << QByteArray("<Vars><a>J\xfcrgen</a><b>2</b></Vars>") << false << Entries{};
    QTest::newRow("declared UTF-8") << QByteArray(
                                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Vars><a>\xc3\xa9</a></Vars>")
                                    << true << Entries{{"a", QString::fromUtf8("é")}};
    QTest::newRow("attributes ignored") << QByteArray("<Vars v=\"1\"><a k=\"v\">1</a></Vars>") << true
                                        << Entries{{"a", "1"}};
    QTest::newRow("empty file") << QByteArray() << false << Entries{};
    QTest::newRow("not well-formed") << QByteArray("<Vars><a>1</b></Vars>") << false << Entries{};
    QTest::newRow("unclosed root") << QByteArray("<Vars><a>1</a>") << false << Entries{};
    QTest::newRow("plain text") << QByteArray("minispeed=0.5\n") << false << Entries{};
}

void TstVarStore::load()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, ok);
    QFETCH(Entries, entries);
    writeBytes(m_path, file);
    VarStore store;
    // Must be gone after the load in each row, including those where the load fails.
    store.entry(QStringLiteral("stale")) = QStringLiteral("1");
    QCOMPARE(store.load(m_path), ok);
    // The path is taken over even when the load fails, so a later save() has a target.
    QCOMPARE(store.path(), m_path);
    QCOMPARE(store.entries(), entries);
}

void TstVarStore::loadMissingFile()
{
    VarStore store;
    QVERIFY(!store.load(m_dir.filePath(QStringLiteral("missing.xml"))));
    QVERIFY(store.entries().isEmpty());
    QVERIFY(!store.load(QString()));
    QVERIFY(!store.load(m_dir.path())); // a folder
}

void TstVarStore::saveFormat()
{
    VarStore store(m_path);
    // Inserted out of order: written in UTF-16 code-unit order, upper case first.
    store.entry(QStringLiteral("proxyHostName")) = QStringLiteral("127.0.0.1");
    store.entry(QStringLiteral("minispeed")) = QStringLiteral("0.5");
    store.entry(QStringLiteral("StrictExitNodes")) = QStringLiteral("1");
    store.entry(QStringLiteral("ExitNodes")) = QStringLiteral("{de}");
    // A null value is written as an opening and a closing tag, the same as an empty one.
    store.entry(QStringLiteral("ExcludeNodes")) = QString();
    QVERIFY(store.save());
    QCOMPARE(readBytes(m_path), QByteArray("<Vars>\n"
                                           " <ExcludeNodes></ExcludeNodes>\n"
                                           " <ExitNodes>{de}</ExitNodes>\n"
                                           " <StrictExitNodes>1</StrictExitNodes>\n"
                                           " <minispeed>0.5</minispeed>\n"
                                           " <proxyHostName>127.0.0.1</proxyHostName>\n"
                                           "</Vars>\n"));

    VarStore single(m_path);
    // The constructor has just loaded the five entries saved above, so they must be cleared to get
    // a file with one.
    single.clear();
    single.entry(QStringLiteral("minispeed")) = QStringLiteral("0.5");
    single.save();
    QCOMPARE(readBytes(m_path), QByteArray("<Vars>\n <minispeed>0.5</minispeed>\n</Vars>\n"));

    VarStore empty(m_path);
    empty.clear();
    empty.save();
    // A store without entries collapses to a single tag, unlike an empty value. It loads back
    // successfully, where a file of zero bytes would not.
    QCOMPARE(readBytes(m_path), QByteArray("<Vars/>\n"));
    QVERIFY(empty.reload());
    QVERIFY(empty.entries().isEmpty());
}

// The file every build writes for these values, whatever its Qt and locale.
static const char FixturePath[] = CORVANE_SOURCE_DIR "/tests/common/data/appconfig.xml";

void TstVarStore::savedFileIsTheFixture()
{
    VarStore store(m_path);
    const Entries entries = fixtureEntries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        store.entry(it.key()) = it.value();
    QVERIFY(store.save());
    QCOMPARE(readBytes(m_path), readBytes(QString::fromLatin1(FixturePath)));
}

void TstVarStore::fixtureReadsBackAndSavesUnchanged()
{
    QVERIFY(QFile::copy(QString::fromLatin1(FixturePath), m_path));
    VarStore store(m_path);
    QCOMPARE(store.entries(), fixtureEntries());
    writeBytes(m_path, QByteArray());
    QVERIFY(store.save());
    QCOMPARE(readBytes(m_path), readBytes(QString::fromLatin1(FixturePath)));
}

void TstVarStore::saveEscapesAndRoundTrips_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written");
    // Only < and & need escaping in element text; > is left as it is.
    QTest::newRow("markup") << QStringLiteral("a<b>&c") << QByteArray("<v>a&lt;b>&amp;c</v>");
    QTest::newRow("quotes") << QStringLiteral("\"x' y\"") << QByteArray("<v>\"x' y\"</v>");
    QTest::newRow("non-ASCII") << QString::fromUtf8("Jürgen Ωμέγα 日本 😀")
                               << QString::fromUtf8("<v>Jürgen Ωμέγα 日本 😀</v>").toUtf8();
    QTest::newRow("blanks kept") << QStringLiteral("  two  ") << QByteArray("<v>  two  </v>");
    // An XML reader turns a raw CR LF into LF, so the carriage return is written as a character
    // reference. Otherwise "b\r\nc" would come back as "b\nc".
    QTest::newRow("line breaks") << QStringLiteral("a\nb\r\nc") << QByteArray("<v>a\nb&#xd;\nc</v>");
}

void TstVarStore::saveEscapesAndRoundTrips()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, written);
    VarStore store(m_path);
    store.entry(QStringLiteral("v")) = value;
    store.save();
    QVERIFY2(readBytes(m_path).contains(written), readBytes(m_path).constData());
    // A second store reads the file from disk, so the comparison cannot be met by entries still in
    // memory.
    VarStore again(m_path);
    QCOMPARE(again.value(QStringLiteral("v")), value);
}

void TstVarStore::badKeyDoesNotCostTheOthers_data()
{
    // Keys become element names. Written as they are, these would make the file unreadable or
    // change its structure, and loading would then lose the good entries too.
    QTest::addColumn<QString>("key");
    QTest::newRow("blank") << "proxy host";
    QTest::newRow("leading digit") << "1st";
    // The characters are legal in an XML name, but a reader that handles namespaces rejects a
    // prefix that was never declared.
    QTest::newRow("undeclared prefix") << "tor:ExitNodes";
    QTest::newRow("markup") << "a/><b";
    QTest::newRow("empty") << "";
    QTest::newRow("placeholder") << "%1";
}

void TstVarStore::badKeyDoesNotCostTheOthers()
{
    QFETCH(QString, key);
    VarStore store(m_path);
    store.entry(QStringLiteral("ExitNodes")) = QStringLiteral("{de}");
    store.entry(key) = QStringLiteral("lost");
    store.entry(QStringLiteral("minispeed")) = QStringLiteral("0.5");
    store.save();
    VarStore again;
    QVERIFY(again.load(m_path));
    // The inner parentheses keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(again.entries(), (Entries{{"ExitNodes", "{de}"}, {"minispeed", "0.5"}}));
}

void TstVarStore::unwritableCharactersAreDropped()
{
    VarStore store(m_path);
    // XML 1.0 does not allow these control characters, not even as references, so they are left
    // out and the rest of the value survives: xyz.
    store.entry(QStringLiteral("a")) = QStringLiteral("x\x01y\x1fz");
    // 0xd800 is half of a surrogate pair with no partner and is dropped; the emoji is a whole pair
    // and is kept.
    store.entry(QStringLiteral("b")) = QString(QChar(0xd800)) + QStringLiteral("ok") + QString::fromUtf8("😀");
    store.entry(QStringLiteral("c")) = QStringLiteral("kept");
    store.save();
    VarStore again;
    QVERIFY(again.load(m_path));
    QCOMPARE(again.value(QStringLiteral("a")), QStringLiteral("xyz"));
    QCOMPARE(again.value(QStringLiteral("b")), QStringLiteral("ok") + QString::fromUtf8("😀"));
    QCOMPARE(again.value(QStringLiteral("c")), QStringLiteral("kept"));
}

void TstVarStore::entryInsertsValueDoesNot()
{
    VarStore store(m_path);
    // value() on an absent key returns an empty string and leaves the map alone.
    QCOMPARE(store.value(QStringLiteral("minispeed")), QString());
    QVERIFY(!store.contains(QStringLiteral("minispeed")));
    // entry() inserts the key even when its result is only read, so such a read puts an empty
    // element into the next saved file.
    QCOMPARE(store.entry(QStringLiteral("proxyPort")), QString());
    QVERIFY(store.contains(QStringLiteral("proxyPort")));
    store.entry(QStringLiteral("proxyType")) = QStringLiteral("SOCKS5");
    QCOMPARE(store.value(QStringLiteral("proxyType")), QStringLiteral("SOCKS5"));
    store.save();
    QCOMPARE(readBytes(m_path),
             QByteArray("<Vars>\n <proxyPort></proxyPort>\n <proxyType>SOCKS5</proxyType>\n</Vars>\n"));
    VarStore again(m_path);
    // An empty value is still present after a round trip; contains() tells it from a key that was
    // never there.
    QVERIFY(again.contains(QStringLiteral("proxyPort")));
    QCOMPARE(again.value(QStringLiteral("proxyPort")), QString());
}

void TstVarStore::reloadDiscardsEntries()
{
    writeBytes(m_path, "<Vars><a>1</a></Vars>");
    VarStore store(m_path);
    // Never saved, so the reload loses it and only the file's content remains.
    store.entry(QStringLiteral("b")) = QStringLiteral("2");
    QVERIFY(store.reload());
    QCOMPARE(store.entries(), (Entries{{"a", "1"}}));
    // The mismatched tag makes the reload fail, and the store ends up empty rather than falling
    // back on its former entries.
    writeBytes(m_path, "<Vars><a>1</Vars>");
    QVERIFY(!store.reload());
    QVERIFY(store.entries().isEmpty());
}

void TstVarStore::constructorLoads()
{
    writeBytes(m_path, "<Vars><homeurl>https://h.example/</homeurl></Vars>");
    VarStore store(m_path);
    QCOMPARE(store.value(QStringLiteral("homeurl")), QStringLiteral("https://h.example/"));
    VarStore plain;
    QVERIFY(plain.path().isEmpty());
    QVERIFY(plain.entries().isEmpty());
}

void TstVarStore::saveWithoutPathWritesNothing()
{
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    VarStore store;
    store.entry(QStringLiteral("a")) = QStringLiteral("1");
    QVERIFY(store.save());
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // A path whose folder does not exist: nothing written, and said so.
    VarStore lost(m_dir.filePath(QStringLiteral("no/such/folder/x.xml")));
    lost.entry(QStringLiteral("a")) = QStringLiteral("1");
    QVERIFY(!lost.save());
    QCOMPARE(lost.lastSave().error, ENOENT);
    QVERIFY(!QFile::exists(lost.path()));
}

void TstVarStore::saveReplacesFileKeepingNoTemporaries()
{
    writeBytes(m_path, QByteArray(100000, ' ') + "<Vars><old>1</old></Vars>");
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    VarStore store(m_path);
    QCOMPARE(store.value(QStringLiteral("old")), QStringLiteral("1"));
    store.entry(QStringLiteral("new")) = QStringLiteral("2");
    store.save();
    QCOMPARE(readBytes(m_path), QByteArray("<Vars>\n <new>2</new>\n <old>1</old>\n</Vars>\n"));
    // The file read before stays as the backup, nothing else beside it.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"appconfig.xml", "appconfig.xml.bak"}));
    QCOMPARE(readBytes(m_path + QStringLiteral(".bak")), QByteArray(100000, ' ') + "<Vars><old>1</old></Vars>");
    // Owner-only settings stay owner-only.
    QCOMPARE(QFile::permissions(m_path) & 0x0077, QFile::Permissions());
    QVERIFY(QFile::permissions(m_path) & QFile::WriteOwner);
}

void TstVarStore::fullDiskKeepsOldFile()
{
    const QByteArray old("<Vars>\n <minispeed>0.5</minispeed>\n</Vars>\n");
    writeBytes(m_path, old);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--helper"), QStringLiteral("save-over-limit"), m_path});
    child.start();
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 1); // save() reports the failure
    QCOMPARE(readBytes(m_path), old);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"appconfig.xml"});
}

// Kills a process that keeps saving and checks that the file is one complete version or the other.
// The kill may leave a temporary in the shared folder, so this has to run after the tests that
// expect appconfig.xml to be alone there; slots run in the order they are declared.
void TstVarStore::killedSaveLeavesAWholeFile()
{
    // The child builds the same two stores, so these are the exact bytes a finished save leaves.
    // They have equal length but differ in every value, so a mix of both matches neither.
    const QByteArray a = bigStore('a').toXml();
    const QByteArray b = bigStore('b').toXml();
    // The moment of the kill is random, so several rounds are needed to hit different stages of a
    // save.
    for (int round = 0; round < 12; ++round) {
        writeBytes(m_path, a);
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--helper"), QStringLiteral("save-forever"), m_path});
        child.start();
        QVERIFY(child.waitForStarted());
        // Waits for the child's "saving" line; until then it may still be starting up and the kill
        // would prove nothing.
        QVERIFY(child.waitForReadyRead(60000));
        // Between 5 and 59 ms, as the upper bound is excluded.
        QTest::qWait(static_cast<int>(QRandomGenerator::global()->bounded(5, 60)));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(30000));
        // QProcess reports a kill as a crash. A normal exit would mean the child had stopped
        // saving by itself.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QByteArray now = readBytes(m_path);
        QVERIFY2(now == a || now == b, qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(now.size())));
        VarStore check;
        QVERIFY(check.load(m_path));
        QCOMPARE(check.entries().size(), 8);
    }
}

void TstVarStore::toHash()
{
    VarStore store;
    store.entry(QStringLiteral("ExitNodes")) = QStringLiteral("{de}");
    // A null value must still give an entry in the hash, which is why contains() is checked and
    // not the value.
    store.entry(QStringLiteral("b")) = QString();
    const QHash<QString, QString> hash = store.toHash();
    QCOMPARE(hash.size(), 2);
    QCOMPARE(hash.value(QStringLiteral("ExitNodes")), QStringLiteral("{de}"));
    QVERIFY(hash.contains(QStringLiteral("b")));
}

int main(int argc, char *argv[])
{
    // Must come before qExec(), which would reject --helper. The four arguments are the program,
    // the flag, the mode and the path.
    if (argc == 4 && qstrcmp(argv[1], "--helper") == 0) {
        QCoreApplication app(argc, argv);
        // The path is decoded the way QProcess encoded it, and the helper's result becomes the
        // exit code the parent checks.
        return runHelper(argv[2], QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TstVarStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_varstore.moc"
