// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the private test network comes up and goes down: runs
// tools/testnet/up (inside a loopback-only namespace) and down a few times and
// prints the medians of what up measured, and the network's memory when up.
//   bench_testnet [runs]

#include "samples.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// CORVANE_SOURCE_DIR has to be a string literal set by the build, because it is joined to "/tools"
// when compiling. The scripts are therefore looked up in the source tree, wherever the benchmark
// is started from.
const QString Tools = QStringLiteral(CORVANE_SOURCE_DIR "/tools");

// Merging the channels puts a script's error text into output, which main prints on failure. The
// wait is capped at 600000 ms (ten minutes); a program that does not start also ends here with
// false, and output then stays as it was.
bool run(const QString &program, const QStringList &args, QByteArray *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(600000))
        return false;
    *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Resident memory of the recorded processes, in MB.
double networkRssMb(const QString &dir)
{
    QFile pids(dir + "/pids");
    if (!pids.open(QIODevice::ReadOnly))
        return 0;
    double kb = 0;
    // The second space-separated field of a line is taken as the process id. Shorter lines, such
    // as the empty one after a final newline, are skipped, and so is a process whose status file
    // can no longer be opened.
    for (const QByteArray &line : pids.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 2)
            continue;
        QFile status("/proc/" + QString::fromLatin1(f[1]) + "/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &s : status.readAll().split('\n'))
            if (s.startsWith("VmRSS:"))
                kb += s.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return kb / 1024;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, and qMax lifts that to one run.
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    QHash<QString, QVector<double>> figures;
    QVector<double> downs, rss;
    for (int i = 0; i < runs; ++i) {
        const QString dir = tmp.path() + "/net" + QString::number(i);
        QByteArray out;
        if (!run(Tools + "/setup/netns", {Tools + "/testnet/up", dir}, &out)) {
            std::fprintf(stderr, "up failed:\n%s\n", out.constData());
            // The output is printed before this call because run overwrites it with what down
            // says.
            run(Tools + "/testnet/down", {dir}, &out);
            return 1;
        }
        // Has to happen before down, while the recorded processes still exist.
        rss << networkRssMb(dir);
        QFile times(dir + "/up-times.txt");
        if (times.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : times.readAll().split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                if (f.size() == 2)
                    figures[QString::fromLatin1(f[0])] << f[1].toDouble();
            }
        }
        QElapsedTimer clock;
        clock.start();
        if (!run(Tools + "/testnet/down", {"--check", dir}, &out)) {
            std::fprintf(stderr, "down failed:\n%s\n", out.constData());
            return 1;
        }
        downs << clock.elapsed() / 1000.0;
    }
    // Fixes the order of the printed lines; a figure that up-times.txt never held prints as 0.
    const QStringList order{"total_s", "keys_s", "consensus_s", "client_bootstrap_s", "first_page_ms"};
    for (const QString &name : order) {
        const QVector<double> v = figures.value(name);
        const QString unit = name.endsWith("_ms") ? "ms" : "s";
        // Cutting at the last underscore keeps inner ones: client_bootstrap_s becomes
        // client_bootstrap with the unit s.
        const QString base = name.left(name.lastIndexOf('_'));
        std::printf("BENCH testnet_%s_%s %.2f %s\n", qPrintable(base), qPrintable(unit), median(v), qPrintable(unit));
        std::printf("BENCH testnet_%s_%s_max %.2f %s\n", qPrintable(base), qPrintable(unit),
                    v.isEmpty() ? 0 : *std::max_element(v.begin(), v.end()), qPrintable(unit));
    }
    std::printf("BENCH testnet_down_s %.2f s\n", median(downs));
    std::printf("BENCH testnet_rss_mb %.0f MB\n", median(rss));
    return 0;
}
