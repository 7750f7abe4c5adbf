// SPDX-License-Identifier: GPL-3.0-or-later
// Whose listener takes connections to the proxy: real listening sockets of
// this user and of another (made with another file-system uid), asked of the
// kernel and read from /proc/net/tcp, tcp6.
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include "redirect/module/cvr.h"
}

namespace {

const uid_t Nobody = 65534;

// A listener bound to address:port (port 0: any), made as user uid.
int listener(int family, const char *address, uint16_t *port, uid_t uid)
{
    const uid_t before = static_cast<uid_t>(setfsuid(uid));
    const int fd = socket(family, SOCK_STREAM, 0);
    setfsuid(before);
    if (fd < 0)
        return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage a = {};
    socklen_t len;
    if (family == AF_INET) {
        auto *v = reinterpret_cast<sockaddr_in *>(&a);
        v->sin_family = AF_INET;
        v->sin_port = htons(*port);
        inet_pton(AF_INET, address, &v->sin_addr);
        len = sizeof *v;
    } else {
        auto *v = reinterpret_cast<sockaddr_in6 *>(&a);
        v->sin6_family = AF_INET6;
        v->sin6_port = htons(*port);
        inet_pton(AF_INET6, address, &v->sin6_addr);
        len = sizeof *v;
    }
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in *>(&a)->sin_port
                                    : reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port);
    return fd;
}

cvr_proxy proxyAt(uint16_t port)
{
    cvr_proxy p = {};
    p.family = AF_INET;
    p.v4.sin_family = AF_INET;
    p.v4.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &p.v4.sin_addr);
    p.v6.sin6_family = AF_INET6;
    p.v6.sin6_port = p.v4.sin_port;
    inet_pton(AF_INET6, "::ffff:127.0.0.1", &p.v6.sin6_addr);
    return p;
}

} // namespace

class TstOwnerCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (geteuid() != 0 || setfsuid(Nobody) < 0)
            QSKIP("needs root to make a socket of another user");
        setfsuid(0);
        QVERIFY(static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == 0);
    }

    void listeners_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("owned");
        QTest::newRow("ours on 127.0.0.1") << "us"
                                           << "127.0.0.1" << true;
        QTest::newRow("ours on every address") << "us"
                                               << "0.0.0.0" << true;
        QTest::newRow("ours on :: (both families)") << "us"
                                                    << "::" << true;
        QTest::newRow("another user's on 127.0.0.1") << "nobody"
                                                     << "127.0.0.1" << false;
        QTest::newRow("another user's on every address") << "nobody"
                                                         << "0.0.0.0" << false;
        QTest::newRow("another user's on ::") << "nobody"
                                              << "::" << false;
        QTest::newRow("nobody listening") << "none"
                                          << "127.0.0.1" << false;
    }

    void listeners()
    {
        QFETCH(QString, who);
        QFETCH(QString, address);
        QFETCH(bool, owned);
        // Many other sockets open, as on a busy machine.
        std::vector<int> others;
        for (int i = 0; i < 200; ++i) {
            uint16_t any = 0;
            const int fd = listener(AF_INET, "127.0.0.1", &any, i % 2 ? Nobody : 0);
            QVERIFY(fd >= 0);
            others.push_back(fd);
        }
        uint16_t port = 0;
        const int family = address.contains(':') ? AF_INET6 : AF_INET;
        int fd = listener(family, qPrintable(address), &port, who == "nobody" ? Nobody : 0);
        QVERIFY(fd >= 0);
        if (who == "none") {
            close(fd);
            fd = -1;
        }
        const cvr_proxy p = proxyAt(port);
        QCOMPARE(cvr_proxy_owned(&p) == 1, owned);
        // The kernel answers (the fast way the module takes), and so does the table.
        QCOMPARE(cvr_proxy_owned_by_kernel(&p), owned ? 1 : 0);
        QCOMPARE(cvr_proxy_owned_by_table(&p) == 1, owned);
        if (fd >= 0)
            close(fd);
        for (int o : others)
            close(o);
    }
};

QTEST_GUILESS_MAIN(TstOwnerCheck)
#include "tst_ownercheck.moc"
