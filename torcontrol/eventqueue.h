// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/controlresponse.h"

#include <QObject>

#include <atomic>
#include <deque>
#include <mutex>

class TorEvents;

// Events read off the control socket (by whichever thread reads it), handed
// to TorEvents on the thread TorEvents lives on, in batches between which
// that thread's other work runs. Bounded: when full, further events are
// dropped and counted.
class EventQueue : public QObject
{
    Q_OBJECT

public:
    static const int MaxEvents = 4096;
    static const qint64 MaxBytes = 16LL * 1024 * 1024;
    // One batch runs at most this long before the thread gets its turn.
    static const int BatchMs = 10;

    // Made on the thread of events.
    explicit EventQueue(TorEvents *events);

    // Any thread. False when the event was dropped (the queue is full).
    bool push(const ControlResponse &reply, qint64 bytes);
    quint64 dropped() const { return m_dropped.load(); }
    int pending();

private:
    struct Item
    {
        ControlResponse reply;
        qint64 bytes;
    };

    void drain();

    TorEvents *m_events;
    std::mutex m_mutex;
    std::deque<Item> m_items;
    qint64 m_bytes = 0;
    bool m_drainPosted = false;
    std::atomic<quint64> m_dropped{0};
    quint64 m_droppedReported = 0;
};
