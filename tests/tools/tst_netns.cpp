// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' network namespace: nothing leaves it, though a program looking
// for a network sees one interface besides loopback; and the check that
// every tor start relies on tells such a namespace from one that leaks.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const char Check[] = CORVANE_SOURCE_DIR "/tools/setup/netns-check";

// errno of a connect (TCP) or sendto (UDP) toward address:port; 0 when it went.
int reach(const QString &address, int type)
{
    sockaddr_storage ss = {};
    socklen_t len = 0;
    const QByteArray a = address.toLatin1();
    auto *v4 = reinterpret_cast<sockaddr_in *>(&ss);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&ss);
    if (inet_pton(AF_INET, a.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(80);
        len = sizeof *v4;
    } else if (inet_pton(AF_INET6, a.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(80);
        len = sizeof *v6;
    } else {
        return EINVAL;
    }
    const int fd = socket(ss.ss_family, type, 0);
    if (fd < 0)
        return errno;
    int rc = 0;
    if (type == SOCK_STREAM)
        rc = ::connect(fd, reinterpret_cast<sockaddr *>(&ss), len);
    else
        rc = int(sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr *>(&ss), len));
    const int err = rc < 0 ? errno : 0;
    close(fd);
    return err;
}
} // namespace

class TstNetns : public QObject
{
    Q_OBJECT

private slots:
    void nothingLeaves_data();
    void nothingLeaves();
    void anInterfaceBesidesLoopback();
    void checkTellsLeaks_data();
    void checkTellsLeaks();
};

void TstNetns::nothingLeaves_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("type");
    QTest::newRow("public IPv4, TCP") << "203.0.113.5" << int(SOCK_STREAM);
    QTest::newRow("public IPv4, UDP") << "203.0.113.5" << int(SOCK_DGRAM);
    QTest::newRow("beside the nowhere address") << "198.51.100.2" << int(SOCK_STREAM);
    QTest::newRow("private IPv4") << "10.0.0.1" << int(SOCK_STREAM);
    QTest::newRow("public IPv6, TCP") << "2001:db8::5" << int(SOCK_STREAM);
    QTest::newRow("public IPv6, UDP") << "2001:db8::5" << int(SOCK_DGRAM);
}

void TstNetns::nothingLeaves()
{
    QFETCH(QString, address);
    QFETCH(int, type);
    // Refused at once by the routing table, not after a time-out.
    QCOMPARE(reach(address, type), ENETUNREACH);
}

void TstNetns::anInterfaceBesidesLoopback()
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), {"-o", "address", "show", "dev", "nowhere0"});
    QVERIFY(ip.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(ip.readAllStandardOutput());
    QVERIFY2(out.contains(QLatin1String("inet 198.51.100.1/32")), qPrintable(out));
    QVERIFY2(!out.contains(QLatin1String("inet6")), qPrintable(out));
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QString::fromLatin1(Check), QStringList());
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() == 0, check.readAll().constData());
}

void TstNetns::checkTellsLeaks_data()
{
    QTest::addColumn<QString>("links");
    QTest::addColumn<QString>("routes4");
    QTest::addColumn<QString>("routes6");
    QTest::addColumn<bool>("safe");
    const QString lo = "1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN\\    link/loopback "
                       "00:00:00:00:00:00 brd 00:00:00:00:00:00 promiscuity 0 minmtu 0 maxmtu 0 addrgenmode eui64\n";
    const QString loRoutes = "local 127.0.0.0/8 dev lo table local proto kernel scope host src 127.0.0.1\n"
                             "broadcast 127.255.255.255 dev lo table local proto kernel scope link src 127.0.0.1\n";
    const QString lo6 = "local ::1 dev lo table local proto kernel metric 0 pref medium\n";
    auto link = [](const char *name, const char *kind) {
        return QStringLiteral("2: %1: <BROADCAST,NOARP,UP,LOWER_UP> mtu 1500 qdisc noqueue state UNKNOWN\\    "
                              "link/ether 22:52:e5:dc:35:db brd ff:ff:ff:ff:ff:ff promiscuity 0 minmtu 68 maxmtu "
                              "1500 \\    %2 addrgenmode eui64 numtxqueues 1\n")
            .arg(QLatin1String(name), QLatin1String(kind));
    };
    const QString ownAddress = "local 198.51.100.1 dev nowhere0 table local proto kernel scope host src 198.51.100.1\n";

    QTest::newRow("loopback only") << lo << loRoutes << lo6 << true;
    QTest::newRow("dummy with its own address")
        << lo + link("nowhere0", "dummy") << loRoutes + ownAddress << lo6 << true;
    QTest::newRow("ifb with its own address") << lo + link("nowhere0", "ifb") << loRoutes + ownAddress << lo6 << true;
    QTest::newRow("ethernet") << lo + link("eth0", "") << loRoutes << lo6 << false;
    QTest::newRow("veth pair") << lo + link("veth0@veth1", "veth") << loRoutes << lo6 << false;
    QTest::newRow("dummy with a subnet route")
        << lo + link("nowhere0", "dummy") << loRoutes + "198.51.100.0/24 dev nowhere0 proto kernel scope link\n"
        << lo6 << false;
    QTest::newRow("default route over a dummy")
        << lo + link("nowhere0", "dummy") << loRoutes + "default via 198.51.100.2 dev nowhere0\n"
        << lo6 << false;
    QTest::newRow("dummy with IPv6") << lo + link("nowhere0", "dummy") << loRoutes
                                     << lo6 + "fe80::/64 dev nowhere0 proto kernel metric 256 pref medium\n"
                                              "multicast ff00::/8 dev nowhere0 table local proto kernel metric 256\n"
                                     << false;
}

void TstNetns::checkTellsLeaks()
{
    QFETCH(QString, links);
    QFETCH(QString, routes4);
    QFETCH(QString, routes6);
    QFETCH(bool, safe);
    // An ip on PATH that answers from the table.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const struct
    {
        const char *file;
        const QString &text;
    } outputs[] = {{"links", links}, {"routes4", routes4}, {"routes6", routes6}};
    for (const auto &o : outputs) {
        QFile f(dir.filePath(QLatin1String(o.file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(o.text.toLatin1());
    }
    QFile ip(dir.filePath(QStringLiteral("ip")));
    QVERIFY(ip.open(QIODevice::WriteOnly));
    ip.write("#!/bin/sh\n"
             "d=$(dirname \"$0\")\n"
             "case \"$*\" in\n"
             "'-d -o link show') cat \"$d/links\" ;;\n"
             "'-4 -o route show table all') cat \"$d/routes4\" ;;\n"
             "'-6 -o route show table all') cat \"$d/routes6\" ;;\n"
             "*) echo \"unexpected: $*\" >&2; exit 2 ;;\n"
             "esac\n");
    ip.close();
    QVERIFY(ip.setPermissions(ip.permissions() | QFile::ExeOwner));
    QProcess check;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", dir.path() + ':' + env.value("PATH"));
    check.setProcessEnvironment(env);
    check.start(QString::fromLatin1(Check), QStringList());
    QVERIFY(check.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(check.readAllStandardError());
    QVERIFY2(!err.contains(QLatin1String("unexpected")), qPrintable(err));
    QCOMPARE(check.exitCode() == 0, safe);
    QCOMPARE(err.isEmpty(), safe);
}

QTEST_GUILESS_MAIN(TstNetns)
#include "tst_netns.moc"
