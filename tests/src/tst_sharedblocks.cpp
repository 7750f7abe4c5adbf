// SPDX-License-Identifier: GPL-3.0-or-later
// The two shared blocks, byte for byte, seen through a second mapping of
// our own; the rules filter; the traffic reader's bounds.
#include "appconfig.h"
#include "common/platform/sharedmemory.h"
#include "redirect/sharedlayout.h"
#include "redirectconfig.h"
#include "sharedblock.h"
#include "trafficreport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process id keeps the object names of parallel runs apart, as shared memory names are visible
// to the whole system.
const QByteArray tag = "tstblocks" + QByteArray::number(getpid());

// The user's runtime folder, spelt out here rather than taken from the code
// under test: /run/user/<uid> when it is ours and private, else
// $XDG_RUNTIME_DIR (a private folder of the test's own).
QByteArray runtimeFolder()
{
    const QByteArray run = "/run/user/" + QByteArray::number(geteuid());
    struct stat st;
    if (lstat(run.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0)
        return run;
    return qgetenv("XDG_RUNTIME_DIR");
}

// The block's file in the folder "corvane" there.
QByteArray pathOf(const char *name)
{
    return runtimeFolder() + "/corvane/" + QByteArray(name) + "." + tag;
}

// An independent read/write mapping of an existing object.
struct OtherView
{
    // Stays null if the object does not exist or cannot be mapped, so tests check it before they
    // read through the view.
    uchar *p = nullptr;
    size_t size = 0;
    struct stat st = {};

    OtherView(const char *name, size_t sz) : size(sz)
    {
        const int fd = open(pathOf(name).constData(), O_RDWR);
        if (fd < 0)
            return;
        fstat(fd, &st);
        void *m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (m != MAP_FAILED)
            p = static_cast<uchar *>(m);
    }
    ~OtherView()
    {
        if (p)
            munmap(p, size);
    }
    quint16 u16(int at) const { return qFromLittleEndian<quint16>(p + at); }
    quint32 u32(int at) const { return qFromLittleEndian<quint32>(p + at); }
    qint32 s32(int at) const { return qFromLittleEndian<qint32>(p + at); }
    QByteArray bytes(int at, int n) const { return QByteArray(reinterpret_cast<const char *>(p + at), n); }
    // Rule entry i's name, read as UTF-16LE up to its zero.
    QString ruleName(int i) const
    {
        const uchar *e = p + CORVANE_CFG_RULES + CORVANE_CFG_RULE_SIZE * i;
        QString s;
        for (int k = 0; k < 128; ++k) {
            const quint16 c = qFromLittleEndian<quint16>(e + 2 * k);
            if (!c)
                break;
            s += QChar(c);
        }
        return s;
    }
};

// Builds a rules text without a final newline: names(10, 3) gives prog10.exe, prog11.exe and
// prog12.exe.
QString names(int from, int count)
{
    QStringList l;
    for (int i = from; i < from + count; ++i)
        l << QStringLiteral("prog%1.exe").arg(i);
    return l.join('\n');
}

} // namespace

class TstSharedBlocks : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dataDir;
    // Replaces the rules file. The file is closed on return, so its content is complete for
    // whoever reads it next. A failed QVERIFY here leaves just this helper; the failure is
    // recorded and the calling test goes on.
    void writeRules(const QByteArray &text)
    {
        QDir().mkpath(AppConfig::dataFolder + "/config");
        QFile f(AppConfig::rulesFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private slots:
    void initTestCase()
    {
        qputenv("CORVANE_SHM_TAG", tag);
        QVERIFY(dataDir.isValid());
        struct stat st;
        QVERIFY2(lstat(runtimeFolder().constData(), &st) == 0 && (st.st_mode & 077) == 0,
                 "the test needs a private runtime folder");
        AppConfig::dataFolder = dataDir.path() + "/data";
        QVERIFY(configBlock(true));
    }
    void cleanupTestCase()
    {
        for (const char *name : {CORVANE_CONFIG_BLOCK_NAME, CORVANE_TRAFFIC_BLOCK_NAME, "tstforeign", "tstsmall",
                                 "tstloose", "tstlink", "tstfolder"})
            ::remove(pathOf(name).constData());
    }

    void objectIsOwnerOnlyAndSized()
    {
        OtherView v(CORVANE_CONFIG_BLOCK_NAME, CORVANE_CONFIG_BLOCK_SIZE);
        QVERIFY(v.p);
        QCOMPARE(v.st.st_size, off_t(33276));
        QCOMPARE(v.st.st_mode & 0777, mode_t(0600));
        QCOMPARE(v.st.st_uid, geteuid());
        bool shm = true;
        QCOMPARE(SharedMemory::objectPath(CORVANE_CONFIG_BLOCK_NAME, &shm), pathOf(CORVANE_CONFIG_BLOCK_NAME));
        QVERIFY(!shm);
        // The folder is closed to everybody else.
        struct stat folder;
        QCOMPARE(lstat((runtimeFolder() + "/corvane").constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 0777, mode_t(0700));
        // Nothing is left in the system-wide shared memory.
        const QByteArray shmPath =
            "/dev/shm/" CORVANE_CONFIG_BLOCK_NAME "." + QByteArray::number(geteuid()) + "." + tag;
        QVERIFY(!QFile::exists(QString::fromLatin1(shmPath)));
    }

    // The mapping is kept after the first successful call. Asking again, with or without creation,
    // has to return the same address, since other code may hold pointers into it.
    void firstCallFixesTheBlock()
    {
        uchar *b = configBlock(true);
        QVERIFY(b);
        QCOMPARE(configBlock(false), b);
        QCOMPARE(configBlock(true), b);
    }

    void configLayout()
    {
        OtherView v(CORVANE_CONFIG_BLOCK_NAME, CORVANE_CONFIG_BLOCK_SIZE);
        QVERIFY(v.p);
        // Bytes the writer leaves alone keep what they hold.
        memset(v.p, 0xAA, CORVANE_CONFIG_BLOCK_SIZE);
        // One line ends in CR LF and the other in LF, and the second name has letters outside
        // ASCII, so line splitting and the step from UTF-8 to UTF-16 are both covered.
        writeRules("chrome.exe\r\nnavegação.exe\n");
        // The window value has four different bytes, so a wrong byte order cannot go unnoticed: it
        // must appear as D4 C3 B2 A1.
        fillRedirectConfig(configBlock(true), 0xA1B2C3D4, redirectRules(readRulesForTest()));

        QCOMPARE(int(v.p[0]), 2);
        QCOMPARE(int(v.p[1]), 0xAA); // the connected flag is not the writer's
        QCOMPARE(int(v.p[2]), 0);
        QCOMPARE(int(v.p[3]), 0);
        QCOMPARE(int(v.p[4]), 1);
        QCOMPARE(int(v.p[5]), 0xAA); // the debug byte is the window's
        QCOMPARE(v.bytes(6, 2), QByteArray(2, '\xAA'));
        QCOMPARE(v.bytes(8, 4), QByteArray("\xD4\xC3\xB2\xA1", 4));
        // The length is given explicitly because the comparison includes the closing zero, where a
        // plain C string would end.
        QCOMPARE(v.bytes(12, 10), QByteArray("127.0.0.1\0", 10));
        // 9055 is 0x235F, stored with the low byte 5F first. The 118 bytes after it, up to offset
        // 188, must still hold the fill value.
        QCOMPARE(v.bytes(68, 2), QByteArray("\x5F\x23", 2)); // 9055
        QCOMPARE(v.bytes(70, 118), QByteArray(118, '\xAA'));
        QCOMPARE(v.bytes(188, 7), QByteArray("socks5\0", 7));
        QCOMPARE(int(v.p[244]), 0);
        QCOMPARE(v.bytes(245, 3), QByteArray(3, '\xAA'));
        QCOMPARE(v.s32(248), 2);

        const uchar *e0 = v.p + 252;
        // Ten characters of two bytes plus a two-byte zero make 22 bytes.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(e0), 22),
                 QByteArray("c\0h\0r\0o\0m\0e\0.\0e\0x\0e\0\0\0", 22));
        // The flag follows the 256 bytes of the name. The byte after it is left alone and brings
        // the entry to 258 bytes.
        QCOMPARE(int(e0[256]), 1);
        QCOMPARE(int(e0[257]), 0xAA);
        QCOMPARE(v.ruleName(1), QStringLiteral("navegação.exe"));
        QCOMPARE(int(v.p[252 + 258 + 256]), 1);
        QCOMPARE(int(v.p[252 + 2 * 258 + 256]), 0xAA); // no third entry
    }

    void rules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("expected");
        QString long130(126, 'a'), long127(123, 'b'), long128(124, 'c');
        long130 += ".exe";
        long127 += ".exe";
        long128 += ".exe";
        QTest::newRow("mixed") << QByteArray("# a comment\nx\n\nchrome.exe\n" + long130.toLatin1() + "\n")
                               << QStringList{"chrome.exe"};
        QTest::newRow("127 kept, 128 not")
            << QByteArray(long127.toLatin1() + "\n" + long128.toLatin1()) << QStringList{long127};
        QTest::newRow("trimmed, CR LF") << QByteArray("  firefox \r\n\tab\r\n  #x.exe\r\n")
                                        << QStringList{"firefox", "ab"};
        QTest::newRow("hash later in the name") << QByteArray("a#b.exe\n") << QStringList{"a#b.exe"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("blank lines only") << QByteArray("\n \n\t\n") << QStringList{};
    }
    void rules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, expected);
        writeRules(file);
        writeRedirectConfig(0);
        OtherView v(CORVANE_CONFIG_BLOCK_NAME, CORVANE_CONFIG_BLOCK_SIZE);
        QCOMPARE(v.s32(248), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(v.ruleName(i), expected.at(i));
    }

    void missingRulesFileGivesNoRules()
    {
        writeRules("a.exe\n");
        writeRedirectConfig(0);
        QFile::remove(AppConfig::rulesFilePath());
        writeRedirectConfig(0);
        OtherView v(CORVANE_CONFIG_BLOCK_NAME, CORVANE_CONFIG_BLOCK_SIZE);
        QCOMPARE(v.s32(248), 0);
        QCOMPARE(v.u32(8), 0u); // no window
    }

    void atMost128Rules()
    {
        writeRules(names(0, 200).toLatin1());
        writeRedirectConfig(0);
        OtherView v(CORVANE_CONFIG_BLOCK_NAME, CORVANE_CONFIG_BLOCK_SIZE);
        QCOMPARE(v.s32(248), 128);
        QCOMPARE(v.ruleName(0), QStringLiteral("prog0.exe"));
        QCOMPARE(v.ruleName(127), QStringLiteral("prog127.exe"));
        // The last entry ends exactly at the end of the block.
        QCOMPARE(252 + 258 * 128, CORVANE_CONFIG_BLOCK_SIZE);
        QCOMPARE(int(v.p[CORVANE_CONFIG_BLOCK_SIZE - 2]), 1);
    }

    void fewerRulesLeaveStaleEntries()
    {
        writeRules(names(0, 5).toLatin1());
        writeRedirectConfig(0);
        writeRules(names(10, 3).toLatin1());
        writeRedirectConfig(0);
        OtherView v(CORVANE_CONFIG_BLOCK_NAME, CORVANE_CONFIG_BLOCK_SIZE);
        QCOMPARE(v.s32(248), 3);
        QCOMPARE(v.ruleName(0), QStringLiteral("prog10.exe"));
        QCOMPARE(v.ruleName(2), QStringLiteral("prog12.exe"));
        QCOMPARE(v.ruleName(3), QStringLiteral("prog3.exe"));
        QCOMPARE(v.ruleName(4), QStringLiteral("prog4.exe"));
    }

    void trafficBlockCreatedBySizeAndRead()
    {
        // The first read creates the block, so this call has to come before the second mapping is
        // opened.
        QVERIFY(readTraffic().isValid());
        OtherView v(CORVANE_TRAFFIC_BLOCK_NAME, CORVANE_TRAFFIC_BLOCK_SIZE);
        QVERIFY(v.p);
        // 32804 is a header of 36 bytes plus 512 records of 64 bytes.
        QCOMPARE(v.st.st_size, off_t(32804));
        QCOMPARE(v.st.st_mode & 0777, mode_t(0600));

        memset(v.p, 0, CORVANE_TRAFFIC_BLOCK_SIZE);
        // Eight different values, 100 to 107, so that two swapped fields cannot compare equal.
        for (int k = 0; k < 8; ++k)
            qToLittleEndian<quint32>(100 + k, v.p + 4 * k);
        qToLittleEndian<qint32>(3, v.p + 32);
        auto record = [&](int i, const QByteArray &name, quint32 base) {
            // A record is a 32-byte name followed by eight counters of four bytes. The name is
            // copied without a closing zero; the cleared block supplies it.
            uchar *r = v.p + 36 + 64 * i;
            memcpy(r, name.constData(), name.size());
            for (int k = 0; k < 8; ++k)
                qToLittleEndian<quint32>(base + k, r + 32 + 4 * k);
        };
        record(0, "firefox.exe", 1000);
        // Names in this block are read as Latin-1, where E9 is one character, unlike the UTF-16
        // names of the config block.
        record(1, "caf\xe9.exe", 2000);
        record(2, "firefox.exe", 3000);

        const TrafficReport t = readTraffic();
        QVERIFY(t.isValid());
        QCOMPARE(t.totals.udpReceived, 100u);
        QCOMPARE(t.totals.udpSent, 101u);
        QCOMPARE(t.totals.udpRate, 102u);
        QCOMPARE(t.totals.udpConnections, 103u);
        QCOMPARE(t.totals.tcpReceived, 104u);
        QCOMPARE(t.totals.tcpSent, 105u);
        QCOMPARE(t.totals.tcpRate, 106u);
        QCOMPARE(t.totals.tcpConnections, 107u);
        // Three records give two programs, because the third repeats the name of the first and
        // replaces its figures.
        QCOMPARE(t.programs.size(), 2);
        QCOMPARE(t.programs.value("firefox.exe").udpReceived, 3000u); // the later record wins
        QCOMPARE(t.programs.value("firefox.exe").tcpConnections, 3007u);
        QCOMPARE(t.programs.value(QString::fromLatin1("caf\xe9.exe")).tcpRate, 2006u);
    }

    // The count is limited to the range 0 to 512: negative values read nothing, and larger ones
    // stop at the last record the block has room for.
    void recordCountOutOfRange_data()
    {
        QTest::addColumn<qint32>("count");
        QTest::addColumn<int>("expected");
        QTest::newRow("negative") << qint32(-5) << 0;
        QTest::newRow("largest negative") << qint32(INT_MIN) << 0;
        QTest::newRow("512") << qint32(512) << 512;
        QTest::newRow("513") << qint32(513) << 512;
        QTest::newRow("huge") << qint32(INT_MAX) << 512;
    }
    void recordCountOutOfRange()
    {
        QFETCH(qint32, count);
        QFETCH(int, expected);
        // A block with nothing around it: reading past its end would fault.
        const long page = sysconf(_SC_PAGESIZE);
        // Rounds the block up to whole pages. With pages of 4096 bytes, 32804 becomes 9 pages or
        // 36864 bytes.
        const size_t room = (CORVANE_TRAFFIC_BLOCK_SIZE + page - 1) / page * page;
        void *m = mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(m != MAP_FAILED);
        uchar *guard = static_cast<uchar *>(m) + room;
        QCOMPARE(mprotect(guard, page, PROT_NONE), 0);
        // The block ends exactly where the protected page begins, so one byte read too far stops
        // the test. With 4096-byte pages it starts 4060 bytes into the mapping.
        uchar *block = guard - CORVANE_TRAFFIC_BLOCK_SIZE;
        for (int i = 0; i < 512; ++i) {
            // Names fill their whole field: no zero byte to stop at.
            uchar *r = block + 36 + 64 * i;
            // The names differ in all 512 records, so the number of programs equals the number of
            // records read. Number 511 is padded with 29 letters to fill the 32 bytes.
            const QByteArray name = QByteArray::number(i).rightJustified(32, 'n');
            memcpy(r, name.constData(), 32);
        }
        qToLittleEndian<qint32>(count, block + 32);
        const TrafficReport t = parseTrafficBlock(block);
        QCOMPARE(t.programs.size(), expected);
        // Record 511 is the last one, so finding it shows that the limit does not cut the block
        // short.
        if (expected)
            QVERIFY(t.programs.contains(QByteArray::number(511).rightJustified(32, 'n')));
        munmap(m, room + page);
    }

    void openModeNeedsAnExistingObject()
    {
        SharedBlock missing("tstmissing", 4096, false);
        QVERIFY(!missing.map());
        QVERIFY(!missing.map()); // retried, still nothing
        QVERIFY(!QFile::exists(QString::fromLatin1(pathOf("tstmissing"))));
        QCOMPARE(missing.cause(), QStringLiteral("it does not exist"));

        // An object smaller than the block cannot be mapped whole in open mode.
        const int fd = open(pathOf("tstsmall").constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(ftruncate(fd, 100), 0);
        close(fd);
        SharedBlock small("tstsmall", 4096, false);
        QVERIFY(!small.map());
        QCOMPARE(small.cause(), QStringLiteral("it is too small"));
        // In create mode it is ours to grow.
        SharedBlock grown("tstsmall", 4096, true);
        QVERIFY(grown.map());
        grown.map()[4095] = 7;
    }

    void looseModeIsTightened()
    {
        const int fd = open(pathOf("tstloose").constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(fchmod(fd, 0666), 0);
        SharedBlock b("tstloose", 64, true);
        QVERIFY(b.map());
        struct stat st;
        QCOMPARE(fstat(fd, &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        close(fd);
    }

    void squattedNamesAreRefused_data()
    {
        QTest::addColumn<QString>("squat");
        QTest::addColumn<QString>("cause");
        QTest::newRow("file of another user") << "foreign"
                                              << "it belongs to another user";
        QTest::newRow("symbolic link") << "link"
                                       << "its name is taken by something that is not a plain file";
        QTest::newRow("folder") << "folder"
                                << "its name is taken by something that is not a plain file";
    }
    void squattedNamesAreRefused()
    {
        QFETCH(QString, squat);
        QFETCH(QString, cause);
        QByteArray name;
        if (squat == "foreign") {
            if (geteuid() != 0)
                QSKIP("needs root to give an object to another user");
            name = "tstforeign";
            const int fd = open(pathOf(name).constData(), O_RDWR | O_CREAT, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(ftruncate(fd, 64), 0);
            QCOMPARE(fchown(fd, 65534, 65534), 0);
            close(fd);
        } else if (squat == "link") {
            name = "tstlink";
            // A link to a file of ours would let whoever placed it choose the file.
            QCOMPARE(symlink(pathOf("tstloose").constData(), pathOf(name).constData()), 0);
        } else {
            name = "tstfolder";
            QCOMPARE(mkdir(pathOf(name).constData(), 0700), 0);
        }
        for (bool create : {true, false}) {
            SharedBlock b(name, 64, create);
            QVERIFY(!b.map());
            QCOMPARE(b.cause(), cause);
        }
    }

    void folderIsKeptPrivate()
    {
        const QByteArray folder = runtimeFolder() + "/corvane";
        // Opened up by mistake: closed again before a block is made in it.
        QCOMPARE(chmod(folder.constData(), 0755), 0);
        SharedBlock b("tstloose", 64, true);
        QVERIFY(b.map());
        struct stat st;
        QCOMPARE(lstat(folder.constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        if (geteuid() != 0)
            return;
        // Somebody else's folder: no block, and no retreat to shared memory.
        QCOMPARE(chown(folder.constData(), 65534, 65534), 0);
        SharedBlock other("tstfolder", 64, true);
        const bool mapped = other.map() != nullptr;
        const QString cause = other.cause();
        QCOMPARE(chown(folder.constData(), 0, 0), 0);
        QVERIFY(!mapped);
        QCOMPARE(cause, QStringLiteral("its folder cannot be used"));
        const QByteArray shmPath = "/dev/shm/tstfolder." + QByteArray::number(geteuid()) + "." + tag;
        QVERIFY(!QFile::exists(QString::fromLatin1(shmPath)));
    }

    // Last: the clean end takes the names away; a block that says "blocked"
    // stays, so that the listed programs stay blocked.
    void releaseKeepsOnlyABlockedConfiguration()
    {
        uchar *config = configBlock(true);
        QVERIFY(config);
        QVERIFY(trafficBlock(true));
        QVERIFY(QFile::exists(pathOf(CORVANE_TRAFFIC_BLOCK_NAME)));
        config[CORVANE_CFG_CONNECTED] = 2;
        releaseSharedBlocks();
        QVERIFY(QFile::exists(pathOf(CORVANE_CONFIG_BLOCK_NAME)));
        QVERIFY(!QFile::exists(pathOf(CORVANE_TRAFFIC_BLOCK_NAME)));
        // Direct (what Exit leaves when blocking is not asked for): removed.
        config[CORVANE_CFG_CONNECTED] = 0;
        releaseSharedBlocks();
        QVERIFY(!QFile::exists(pathOf(CORVANE_CONFIG_BLOCK_NAME)));
        // The view stays usable.
        config[CORVANE_CFG_MAGIC] = 2;
        QCOMPARE(configBlock(true), config);
    }

private:
    // Supplies the file's text to redirectRules() directly, so that configLayout can pass its own
    // window value to fillRedirectConfig().
    static QString readRulesForTest()
    {
        QFile f(AppConfig::rulesFilePath());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
};

QTEST_GUILESS_MAIN(TstSharedBlocks)
#include "tst_sharedblocks.moc"
