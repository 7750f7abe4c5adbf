// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <sys/types.h>

// What the redirection tests share: the shared blocks written and read in
// the user's runtime folder, and programs run with the module preloaded.
namespace redirectfixture {

struct ConfigBlock
{
    int connected = 1;
    QStringList rules;
    uint16_t proxyPort = 0;
    QByteArray proxyHost = "127.0.0.1";
    QByteArray proxyType = "socks5";
    uint32_t windowHandle = 0;
};

// The file of block name of user uid, where the module and service find it.
QByteArray blockFile(const char *name, uid_t uid);

// Writes the configuration block of user uid (created 0600, owned by owner
// when that differs from us).
bool writeConfigBlock(const ConfigBlock &block, uid_t uid, uid_t owner);
void removeConfigBlock(uid_t uid);

struct Counters
{
    uint32_t udpFirst = 0, udpSecond = 0, udpRate = 0, udpConnections = 0;
    uint32_t tcpFirst = 0, tcpSecond = 0, tcpRate = 0, tcpConnections = 0;
};

// Reads the traffic block: false when it does not exist.
bool readTraffic(Counters *totals, QList<QPair<QString, Counters>> *records);

// Moves this test into a mount namespace of its own with a private
// /dev/shm, a private /run/user (holding /run/user/<uid>, 0700) and an /etc/hosts that names web.test, so that its
// shared blocks meet no other test's and a direct lookup of web.test (at webAddress) works. The hosts file is written
// into folder ($CORVANE_TEST_TMP when empty). Empty on success, else why not.
QString isolate(const QString &folder = QString(), const QByteArray &webAddress = "127.0.0.1");

// Closes a descriptor (if any) when it goes out of scope.
struct ClosedAtEnd
{
    int fd;
    ~ClosedAtEnd();
};

QString modulePath();
QProcessEnvironment preloadEnvironment();

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
Run run(const QString &program, const QStringList &args, bool preload, int timeoutMs = 60000);

} // namespace redirectfixture
