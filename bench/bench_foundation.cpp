// SPDX-License-Identifier: GPL-3.0-or-later
// Costs of the start-up foundation: settings file save and load, a runtime
// log line, the single-instance probe and the hand-over round trip.
// Runs in a private temporary home; prints "BENCH <name> <value> <unit>".
// A hand-over that was not answered prints no figure and fails the run.

#include "benchstats.h"

#include "common/platform/instancechannel.h"
#include "common/platform/namedmutex.h"
#include "common/runtimelog.h"
#include "common/varstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>

template <typename F> static double microsecondsPerRun(int runs, F &&work)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        work(i);
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / runs;
}

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    for (const char *var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        qputenv(var, QFile::encodeName(home.path()));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane Proxy Chain"));

    // A settings file of the program's size: every key it writes.
    const QString path = home.filePath(QStringLiteral("appconfig.xml"));
    VarStore store(path);
    const char *keys[] = {"AddProgramPath", "ExcludeNodes",  "ExitNodes",     "StrictExitNodes",
                          "minispeed",      "proxyHostName", "proxyPassword", "proxyPort",
                          "proxySupport",   "proxyType",     "proxyUserName"};
    for (const char *key : keys)
        store.entry(QString::fromLatin1(key)) = QStringLiteral("{de},{se},{nl},{ch} value");
    bench::figure("varstore_save_us", microsecondsPerRun(500, [&](int) { store.save(); }), "us");
    bench::figure("varstore_load_us", microsecondsPerRun(2000, [&](int) { store.reload(); }), "us");
    // Damaged files the reader must get through: deep nesting and 50 MB.
    const QByteArray nested = "<Vars><a>" + QByteArray("<n>").repeated(200000) + "</a></Vars>";
    bench::figure("varstore_read_nested_us", microsecondsPerRun(20, [&](int) { VarStore::read(nested); }), "us");
    const QByteArray big = "<Vars><a>" + QByteArray(50 * 1024 * 1024, 'z') + "</a></Vars>";
    bench::figure("varstore_read_50mb_ms", microsecondsPerRun(3, [&](int) { VarStore::read(big); }) / 1000.0, "ms");

    bench::figure("runtimelog_line_us", microsecondsPerRun(2000, [](int) { RuntimeLog(QStringLiteral("bench line")); }),
                  "us");

    NamedMutex held("corvanerun");
    held.create();
    NamedMutex probe("corvanerun");
    bench::figure("namedmutex_exists_us", microsecondsPerRun(20000, [&](int) { probe.exists(); }), "us");

    // The second copy's question and the running copy's answer, as at start-up.
    InstanceChannel channel(0x1234567);
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    const int handovers = 500;
    double roundTrip = 0;
    QThread *asker = QThread::create([&] {
        roundTrip = microsecondsPerRun(handovers, [&](int) {
            quint32 answer = 0;
            if (InstanceChannel::request(0x1234567, InstanceChannel::ActivateRequest, &answer) &&
                answer == InstanceChannel::ActivateAnswer)
                ++answered;
        });
        done = true;
    });
    asker->start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    asker->wait();
    delete asker;
    if (answered != handovers)
        return bench::failed("bench_foundation", "the running copy did not answer every hand-over");
    bench::figure("handover_roundtrip_us", roundTrip, "us");
    return 0;
}
