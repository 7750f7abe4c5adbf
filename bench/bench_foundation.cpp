// SPDX-License-Identifier: GPL-3.0-or-later
// Costs of the start-up foundation: settings file save and load, a runtime
// log line, the single-instance probe and the hand-over round trip.
// Runs in a private temporary home; prints "BENCH <name> <value> <unit>".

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

static void report(const char *name, double value, const char *unit)
{
    printf("BENCH %s %.3f %s\n", name, value, unit);
    fflush(stdout);
}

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
    report("varstore_save_us", microsecondsPerRun(500, [&](int) { store.save(); }), "us");
    report("varstore_load_us", microsecondsPerRun(2000, [&](int) { store.reload(); }), "us");
    // Damaged files the reader must get through: deep nesting and 50 MB.
    const QByteArray nested = "<Vars><a>" + QByteArray("<n>").repeated(200000) + "</a></Vars>";
    report("varstore_read_nested_us", microsecondsPerRun(20, [&](int) { VarStore::read(nested); }), "us");
    const QByteArray big = "<Vars><a>" + QByteArray(50 * 1024 * 1024, 'z') + "</a></Vars>";
    report("varstore_read_50mb_ms", microsecondsPerRun(3, [&](int) { VarStore::read(big); }) / 1000.0, "ms");

    report("runtimelog_line_us", microsecondsPerRun(2000, [](int) { RuntimeLog(QStringLiteral("bench line")); }), "us");

    NamedMutex held("corvanerun");
    held.create();
    NamedMutex probe("corvanerun");
    report("namedmutex_exists_us", microsecondsPerRun(20000, [&](int) { probe.exists(); }), "us");

    // The second copy's question and the running copy's answer, as at start-up.
    InstanceChannel channel(0x1234567);
    std::atomic<bool> done{false};
    double roundTrip = 0;
    QThread *asker = QThread::create([&] {
        roundTrip = microsecondsPerRun(500, [](int) {
            quint32 answer = 0;
            InstanceChannel::request(0x1234567, InstanceChannel::ActivateRequest, &answer);
        });
        done = true;
    });
    asker->start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    asker->wait();
    delete asker;
    report("handover_roundtrip_us", roundTrip, "us");
    return 0;
}
