// SPDX-License-Identifier: GPL-3.0-or-later
// A million STREAM events from a control port as fast as loopback carries
// them: how fast the control thread takes them, what the process grows by,
// how many the bounded queue drops, and how soon it is idle afterwards.
#include "torcontrol/controlconnection.h"
#include "torcontrol/eventqueue.h"
#include "torcontrol/torevents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

const int floodEvents = 1000000;
const int perPiece = 500;

qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Accepts one connection and writes the flood on its own thread.
class Flooder : public QThread
{
public:
    std::atomic<quint16> port{0};
    std::atomic<bool> done{false};
    std::atomic<bool> quitNow{false};

protected:
    void run() override
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost))
            return;
        port = server.serverPort();
        if (!server.waitForNewConnection(10000))
            return;
        QTcpSocket *s = server.nextPendingConnection();
        QByteArray piece;
        for (int i = 0; i < perPiece; ++i)
            piece += "650 STREAM " + QByteArray::number(i) +
                     " NEW 0 127.0.0.1:80 SOURCE_ADDR=127.0.0.1:4000 PURPOSE=USER\r\n";
        for (int n = 0; n < floodEvents / perPiece; ++n) {
            s->write(piece);
            while (s->bytesToWrite() > 0 && s->waitForBytesWritten(5000)) {
            }
        }
        done = true;
        while (!quitNow)
            msleep(10);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Flooder flooder;
    flooder.start();
    while (flooder.port == 0)
        QThread::msleep(5);

    TorEvents events;
    quint64 shown = 0;
    QObject::connect(&events, &TorEvents::streamStatusChanged, &events, [&shown] { ++shown; });
    ControlConnection connection(0, &events);
    EventQueue *queue = connection.eventQueue();
    const qint64 rssBefore = statusKb("VmRSS:");
    connection.connect(QHostAddress::LocalHost, flooder.port);

    QElapsedTimer clock;
    clock.start();
    qint64 maxRss = rssBefore;
    while (!flooder.done || shown + queue->dropped() < quint64(floodEvents)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        maxRss = qMax(maxRss, statusKb("VmRSS:"));
        if (clock.elapsed() > 300000)
            break;
    }
    const qint64 floodMs = clock.elapsed();
    QElapsedTimer drain;
    drain.start();
    while (queue->pending() > 0 && drain.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const qint64 drainMs = drain.elapsed();

    std::printf("BENCH event_flood_events_per_s %.0f 1/s\n", floodEvents * 1000.0 / qMax<qint64>(floodMs, 1));
    std::printf("BENCH event_flood_rss_growth %.1f MB\n", (maxRss - rssBefore) / 1024.0);
    std::printf("BENCH event_flood_dropped %.1f %%\n", queue->dropped() * 100.0 / floodEvents);
    std::printf("BENCH event_flood_drain_after_end %lld ms\n", static_cast<long long>(drainMs));

    flooder.quitNow = true;
    connection.disconnect();
    flooder.wait();
    return 0;
}
