// SPDX-License-Identifier: GPL-3.0-or-later
#include "redirectfixture.h"

#include "redirect/sharedlayout.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace redirectfixture {

// Where the module and the service look for the blocks of user uid: the
// folder "corvane" in /run/user/<uid> (private to this test after isolate),
// with ".<tag>" behind the name while CORVANE_SHM_TAG holds one.
QByteArray blockFile(const char *name, uid_t uid)
{
    QByteArray path = "/run/user/" + QByteArray::number(uid) + "/corvane/" + name;
    if (const char *tag = corvane_shm_tag())
        path += QByteArray(".") + tag;
    return path;
}

// The folders of that user's blocks, made as that user's own, 0700.
static bool makeFolders(uid_t uid)
{
    const QByteArray base = "/run/user/" + QByteArray::number(uid);
    for (const QByteArray &folder : {base, base + "/corvane"}) {
        if (mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (uid != geteuid() && chown(folder.constData(), uid, uid) != 0)
            return false;
    }
    return true;
}

bool writeConfigBlock(const ConfigBlock &block, uid_t uid, uid_t owner)
{
    if (!makeFolders(uid))
        return false;
    const QByteArray name = blockFile(CORVANE_CONFIG_BLOCK_NAME, uid);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ftruncate(fd, CORVANE_CONFIG_BLOCK_SIZE) == 0 && (owner == geteuid() || fchown(fd, owner, owner) == 0);
    void *view = ok ? mmap(nullptr, CORVANE_CONFIG_BLOCK_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (view == MAP_FAILED)
        return false;
    auto *b = static_cast<unsigned char *>(view);
    memset(b, 0, CORVANE_CONFIG_BLOCK_SIZE);
    b[CORVANE_CFG_MAGIC] = 2;
    b[CORVANE_CFG_CONNECTED] = static_cast<unsigned char>(block.connected);
    b[CORVANE_CFG_BYTE4] = 1;
    memcpy(b + CORVANE_CFG_WINDOW_HANDLE, &block.windowHandle, 4);
    memcpy(b + CORVANE_CFG_PROXY_HOST, block.proxyHost.constData(), static_cast<size_t>(block.proxyHost.size()));
    b[CORVANE_CFG_PROXY_PORT] = static_cast<unsigned char>(block.proxyPort);
    b[CORVANE_CFG_PROXY_PORT + 1] = static_cast<unsigned char>(block.proxyPort >> 8);
    memcpy(b + CORVANE_CFG_PROXY_TYPE, block.proxyType.constData(), static_cast<size_t>(block.proxyType.size()));
    const int32_t count = static_cast<int32_t>(qMin(block.rules.size(), CORVANE_CFG_MAX_RULES));
    memcpy(b + CORVANE_CFG_RULE_COUNT, &count, 4);
    for (int i = 0; i < count; ++i) {
        unsigned char *entry = b + CORVANE_CFG_RULES + CORVANE_CFG_RULE_SIZE * i;
        const QString rule = block.rules.at(i).left(127);
        for (int k = 0; k < rule.size(); ++k) {
            entry[2 * k] = static_cast<unsigned char>(rule.at(k).unicode());
            entry[2 * k + 1] = static_cast<unsigned char>(rule.at(k).unicode() >> 8);
        }
        entry[CORVANE_CFG_RULE_FLAG] = 1;
    }
    munmap(view, CORVANE_CONFIG_BLOCK_SIZE);
    return true;
}

void removeConfigBlock(uid_t uid)
{
    ::unlink(blockFile(CORVANE_CONFIG_BLOCK_NAME, uid).constData());
}

static Counters counters(const unsigned char *p)
{
    Counters c;
    c.udpFirst = qFromLittleEndian<quint32>(p + CORVANE_CNT_UDP_FIRST);
    c.udpSecond = qFromLittleEndian<quint32>(p + CORVANE_CNT_UDP_SECOND);
    c.udpRate = qFromLittleEndian<quint32>(p + CORVANE_CNT_UDP_RATE);
    c.udpConnections = qFromLittleEndian<quint32>(p + CORVANE_CNT_UDP_CONNECTIONS);
    c.tcpFirst = qFromLittleEndian<quint32>(p + CORVANE_CNT_TCP_FIRST);
    c.tcpSecond = qFromLittleEndian<quint32>(p + CORVANE_CNT_TCP_SECOND);
    c.tcpRate = qFromLittleEndian<quint32>(p + CORVANE_CNT_TCP_RATE);
    c.tcpConnections = qFromLittleEndian<quint32>(p + CORVANE_CNT_TCP_CONNECTIONS);
    return c;
}

bool readTraffic(Counters *totals, QList<QPair<QString, Counters>> *records)
{
    const QByteArray name = blockFile(CORVANE_TRAFFIC_BLOCK_NAME, geteuid());
    int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    void *view = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size >= CORVANE_TRAFFIC_BLOCK_SIZE)
        view = mmap(nullptr, CORVANE_TRAFFIC_BLOCK_SIZE, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED)
        return false;
    const auto *b = static_cast<const unsigned char *>(view);
    *totals = counters(b + CORVANE_TRF_TOTALS);
    records->clear();
    const int count =
        qBound(0, static_cast<int>(qFromLittleEndian<quint32>(b + CORVANE_TRF_RECORD_COUNT)), CORVANE_TRF_MAX_RECORDS);
    for (int i = 0; i < count; ++i) {
        const unsigned char *r = b + CORVANE_TRF_RECORDS + CORVANE_TRF_RECORD_SIZE * i;
        const QString n = QString::fromLatin1(reinterpret_cast<const char *>(r),
                                              static_cast<int>(strnlen(reinterpret_cast<const char *>(r), 31)));
        records->append({n, counters(r + CORVANE_TRF_RECORD_NAME_BYTES)});
    }
    munmap(view, CORVANE_TRAFFIC_BLOCK_SIZE);
    return true;
}

QString isolate(const QString &folder, const QByteArray &webAddress)
{
    if (unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("cannot make mounts private");
    if (mount("corvane-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return QStringLiteral("cannot mount a private /dev/shm");
    // A private /run/user: the blocks' real place, found by uid alone.
    if (mount("corvane-run-user", "/run/user", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0)
        return QStringLiteral("cannot mount a private /run/user");
    if (!makeFolders(geteuid()))
        return QStringLiteral("cannot make the runtime folder");
    const QByteArray tmp = folder.isEmpty() ? qgetenv("CORVANE_TEST_TMP") : QFile::encodeName(folder);
    if (tmp.isEmpty())
        return QStringLiteral("no folder for the hosts file");
    const QByteArray hosts = tmp + "/hosts";
    QFile f(QString::fromLocal8Bit(hosts));
    const QByteArray text = "127.0.0.1 localhost refused.test bench.test\n" + webAddress + " web.test\n::1 localhost\n";
    if (!f.open(QIODevice::WriteOnly) || f.write(text) < 0)
        return QStringLiteral("cannot write the hosts file");
    f.close();
    if (mount(hosts.constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        return QStringLiteral("cannot bind the hosts file");
    return QString();
}

ClosedAtEnd::~ClosedAtEnd()
{
    if (fd >= 0)
        ::close(fd);
}

QString modulePath()
{
    return QStringLiteral(CORVANE_PROGRAM_DIR "/libcorvane-redirect.so");
}

QProcessEnvironment preloadEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), modulePath());
    return env;
}

Run run(const QString &program, const QStringList &args, bool preload, int timeoutMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    p.setProcessEnvironment(preload ? preloadEnvironment() : env);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace redirectfixture
