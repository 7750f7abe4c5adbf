// SPDX-License-Identifier: GPL-3.0-or-later
// GETINFO md/id/<fp> round trips through TorControl against a scripted
// control port, beside the same loop as a bare blocking socket client.
#include "faketorserver.h"
#include "realtor.h"

#include "torcontrol/torcontrol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

const int roundTrips = 10000;

QString fingerprint(int i)
{
    return QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0')).toUpper();
}

// Shaped like a real microdescriptor answer.
QByteArray microdescriptorReply(const QByteArray &key)
{
    return "250+" + key +
           "=\r\n"
           "onion-key\r\n"
           "-----BEGIN RSA PUBLIC KEY-----\r\n"
           "MIGJAoGBANYqtoMv7lvHJCJdCwkOKzC0o3OLF6IEjxhyxp1SDSN8mET17QgbMoGr\r\n"
           "lYve7Cx0xLB38pCXYo41GsFyk85BiBtS3jvGYVzzLCCFjPMG8LAPCsfgp6QZwSEn\r\n"
           "v3YGeuyELC396okuxNIn9W/2fu3zigYOBLBU3FPoM9ApdJX7+QElAgMBAAE=\r\n"
           "-----END RSA PUBLIC KEY-----\r\n"
           "ntor-onion-key TY+86r6v4Mb8RfmkICq32cbYF6Yl2oT4/rIyE+4heUQ\r\n"
           "id ed25519 abLxB73y0WLsh6CUZZ2PFamM7sWixOfeIPQVG7+DDo4\r\n"
           ".\r\n"
           "250 OK\r\n";
}

// Each loop runs in batches, the two kinds taking turns, so that both see
// the same load on a shared machine.
const int batches = 20;
const int batchSize = roundTrips / batches;

bool torControlBatch(TorControl &tc, int first)
{
    for (int i = first; i < first + batchSize; ++i) {
        if (tc.getInfo(QStringLiteral("md/id/") + fingerprint(i)).toStringList().size() != 8)
            return false;
    }
    return true;
}

bool bareBatch(QTcpSocket &socket, int first)
{
    for (int i = first; i < first + batchSize; ++i) {
        socket.write("GETINFO md/id/" + fingerprint(i).toLatin1() + "\r\n");
        socket.flush();
        int lines = 0;
        for (;;) {
            while (!socket.canReadLine()) {
                if (!socket.waitForReadyRead(10000))
                    return false;
            }
            const QByteArray line = socket.readLine();
            ++lines;
            if (line == "250 OK\r\n")
                break;
        }
        if (lines != 11)
            return false;
    }
    return true;
}

// The same comparison against a real tor (DisableNetwork 1), with a query
// it answers from memory. Skipped outside a loopback-only namespace.
bool realTorFigures(double *ours, double *bare)
{
    if (!RealTor::unavailableReason().isEmpty())
        return false;
    RealTor tor;
    if (!tor.writeTorrc({"CookieAuthentication 1"}) || !tor.start())
        return false;
    TorControl tc;
    QEventLoop loop;
    QObject::connect(&tc, &TorControl::connected, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    tc.connect(QHostAddress::LocalHost, tor.controlPort());
    loop.exec();
    if (!tc.isConnected() || !tc.authenticate(tor.cookie()))
        return false;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, tor.controlPort());
    if (!socket.waitForConnected(10000))
        return false;
    socket.write("AUTHENTICATE " + tor.cookie().toHex() + "\r\n");
    if (!socket.waitForReadyRead(10000) || socket.readLine() != "250 OK\r\n")
        return false;

    qint64 oursNs = 0, bareNs = 0;
    QElapsedTimer clock;
    for (int b = 0; b < batches; ++b) {
        clock.start();
        for (int i = 0; i < batchSize; ++i) {
            socket.write("GETINFO version\r\n");
            socket.flush();
            for (;;) {
                while (!socket.canReadLine()) {
                    if (!socket.waitForReadyRead(10000))
                        return false;
                }
                if (socket.readLine() == "250 OK\r\n")
                    break;
            }
        }
        bareNs += clock.nsecsElapsed();
        clock.start();
        for (int i = 0; i < batchSize; ++i) {
            QString version;
            if (!tc.getInfo(QStringLiteral("version"), version) || version.isEmpty())
                return false;
        }
        oursNs += clock.nsecsElapsed();
    }
    *ours = roundTrips * 1e9 / double(oursNs);
    *bare = roundTrips * 1e9 / double(bareNs);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeTorServer server;
    server.setResponder([](const QByteArray &line) { return microdescriptorReply(line.mid(8)); });
    if (!server.listen())
        return 1;

    TorControl tc;
    QEventLoop loop;
    QObject::connect(&tc, &TorControl::connected, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    tc.connect(QHostAddress::LocalHost, server.port());
    loop.exec();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    if (!tc.isConnected() || !socket.waitForConnected(10000)) {
        std::fprintf(stderr, "bench_getinfo: cannot connect\n");
        return 1;
    }

    qint64 oursNs = 0, bareNs = 0;
    QElapsedTimer clock;
    for (int b = 0; b < batches; ++b) {
        clock.start();
        if (!bareBatch(socket, b * batchSize))
            return 1;
        bareNs += clock.nsecsElapsed();
        clock.start();
        if (!torControlBatch(tc, b * batchSize)) {
            std::fprintf(stderr, "bench_getinfo: a reply was wrong\n");
            return 1;
        }
        oursNs += clock.nsecsElapsed();
    }
    const double ours = roundTrips * 1e9 / double(oursNs);
    const double bare = roundTrips * 1e9 / double(bareNs);
    std::printf("BENCH getinfo_roundtrips_per_s %.0f 1/s\n", ours);
    std::printf("BENCH getinfo_bare_roundtrips_per_s %.0f 1/s\n", bare);
    std::printf("BENCH getinfo_vs_bare_ratio %.2f x\n", ours / bare);

    double torOurs = 0, torBare = 0;
    if (realTorFigures(&torOurs, &torBare)) {
        std::printf("BENCH getinfo_realtor_roundtrips_per_s %.0f 1/s\n", torOurs);
        std::printf("BENCH getinfo_realtor_vs_bare_ratio %.2f x\n", torOurs / torBare);
    } else {
        std::fprintf(stderr, "bench_getinfo: no real tor here, its figures are left out\n");
    }
    return 0;
}
