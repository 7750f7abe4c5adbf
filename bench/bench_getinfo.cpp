// SPDX-License-Identifier: GPL-3.0-or-later
// Control round trips through TorControl beside a bare blocking client
// (plain POSIX socket, write then read), one connection at a time: each
// round opens its own connection, times its loop and closes it again, the
// two kinds taking turns so that both see the same load. Wall time and this
// process's processor time are both reported.
//
// Against a real tor (DisableNetwork 1, GETINFO version, answered from
// memory) and against a scripted control port answering microdescriptors.
#include "bareclient.h"
#include "benchstats.h"
#include "faketorserver.h"
#include "realtor.h"

#include "torcontrol/torcontrol.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace {

const int rounds = 11;
const int roundTrips = 1000;

QString fingerprint(int i)
{
    // Pads the number in hex to the 40 digits of a fingerprint: 255 becomes 38 zeros followed by
    // FF.
    return QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0')).toUpper();
}

// Shaped like a real microdescriptor answer: eight data lines.
QByteArray microdescriptorReply(const QByteArray &key)
{
    // Eleven lines in all: the 250+ line, eight data lines, the lone dot and 250 OK. Both batch
    // functions check these counts, so a change here must be carried over to them.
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

struct Figures
{
    std::vector<double> wallRatio, cpuRatio, ours, bare, oursCpuUs, bareCpuUs;
};

// Times loop (roundTrips commands); false when a reply was wrong.
bool timed(const std::function<bool()> &loop, double *wall, double *cpu)
{
    const double w = bench::monotonicSeconds(), c = bench::processCpuSeconds();
    if (!loop())
        return false;
    *wall = bench::monotonicSeconds() - w;
    *cpu = bench::processCpuSeconds() - c;
    return true;
}

bool connectControl(TorControl &tc, quint16 port)
{
    QEventLoop wait;
    QObject::connect(&tc, &TorControl::connected, &wait, &QEventLoop::quit);
    QTimer::singleShot(15000, &wait, &QEventLoop::quit);
    tc.connect(QHostAddress::LocalHost, port);
    if (!tc.isConnected())
        wait.exec();
    return tc.isConnected();
}

// One round of each kind; auth is the line a fresh connection sends first
// (empty: none).
bool round(Figures &f, quint16 port, const QByteArray &auth, const QByteArray &cookie, int expectedLines,
           const std::function<QString(int)> &key, const std::function<bool(const QVariant &)> &valueOk, int turn)
{
    double bareWall = 0, bareCpu = 0, oursWall = 0, oursCpu = 0;
    auto bareRound = [&] {
        BareClient client;
        if (!client.connectTo(port) || (!auth.isEmpty() && client.command(auth) < 0))
            return false;
        return timed(
            [&] {
                for (int i = 0; i < roundTrips; ++i) {
                    if (client.command("GETINFO " + key(i).toLatin1()) != expectedLines)
                        return false;
                }
                return true;
            },
            &bareWall, &bareCpu);
    };
    auto oursRound = [&] {
        TorControl tc;
        if (!connectControl(tc, port) || (!cookie.isEmpty() && !tc.authenticate(cookie)))
            return false;
        return timed(
            [&] {
                for (int i = 0; i < roundTrips; ++i) {
                    if (!valueOk(tc.getInfo(key(i))))
                        return false;
                }
                return true;
            },
            &oursWall, &oursCpu);
    };
    const bool ok = turn % 2 ? (oursRound() && bareRound()) : (bareRound() && oursRound());
    if (!ok)
        return false;
    f.ours.push_back(roundTrips / oursWall);
    f.bare.push_back(roundTrips / bareWall);
    f.wallRatio.push_back(bareWall / oursWall);
    f.cpuRatio.push_back(oursCpu / bareCpu);
    f.oursCpuUs.push_back(oursCpu * 1e6 / roundTrips);
    f.bareCpuUs.push_back(bareCpu * 1e6 / roundTrips);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *const name = "bench_getinfo";

    // A real tor: the figures the targets are about.
    const QString why = RealTor::unavailableReason();
    if (!why.isEmpty())
        return bench::failed(name, qPrintable("no real tor here: " + why));
    RealTor tor;
    if (!tor.writeTorrc({"CookieAuthentication 1"}) || !tor.start())
        return bench::failed(name, "tor did not start");
    const QByteArray cookie = tor.cookie();
    if (cookie.isEmpty())
        return bench::failed(name, "tor wrote no cookie");
    Figures real;
    for (int r = 0; r < rounds; ++r) {
        if (!round(
                real, tor.controlPort(), "AUTHENTICATE " + cookie.toHex(), cookie, 2,
                [](int) { return QStringLiteral("version"); },
                [](const QVariant &v) { return !v.toStringList().value(0).isEmpty(); }, r))
            return bench::failed(name, "a round trip against tor failed");
    }

    // A scripted port answering eight-line microdescriptors.
    FakeTorServer server;
    server.setResponder([](const QByteArray &line) { return microdescriptorReply(line.mid(8)); });
    if (!server.listen())
        return bench::failed(name, "the scripted control port did not listen");
    Figures fake;
    for (int r = 0; r < rounds; ++r) {
        if (!round(
                fake, server.port(), QByteArray(), QByteArray(), 11,
                [](int i) { return QStringLiteral("md/id/") + fingerprint(i); },
                [](const QVariant &v) { return v.toStringList().size() == 8; }, r))
            return bench::failed(name, "a round trip against the scripted port failed");
    }

    bench::figure("getinfo_roundtrips_per_s", median(real.ours), "1/s");
    bench::figure("getinfo_bare_roundtrips_per_s", median(real.bare), "1/s");
    bench::figure("getinfo_vs_bare_ratio", median(real.wallRatio), "x");
    bench::figure("control_cpu_us_per_roundtrip", median(real.oursCpuUs), "us");
    bench::figure("control_bare_cpu_us_per_roundtrip", median(real.bareCpuUs), "us");
    bench::figure("control_cpu_vs_bare_ratio", median(real.cpuRatio), "x");
    // The scripted port runs in this process: its processor time counts on both sides.
    bench::figure("getinfo_md_roundtrips_per_s", median(fake.ours), "1/s");
    bench::figure("getinfo_md_vs_bare_ratio", median(fake.wallRatio), "x");
    return 0;
}
