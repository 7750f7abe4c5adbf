// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/eventqueue.h"

#include "torcontrol/debugmessage.h"
#include "torcontrol/torevents.h"

#include <QElapsedTimer>

EventQueue::EventQueue(TorEvents *events) : m_events(events) {}

bool EventQueue::push(const ControlResponse &reply, qint64 bytes)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // One event is always taken, however long: the reply cap bounds it.
        if (!m_items.empty() && (int(m_items.size()) >= MaxEvents || m_bytes + bytes > MaxBytes)) {
            m_dropped.fetch_add(1);
            return false;
        }
        m_items.push_back(Item{reply, bytes});
        m_bytes += bytes;
        if (!m_drainPosted) {
            m_drainPosted = true;
            post = true;
        }
    }
    if (post)
        QMetaObject::invokeMethod(this, &EventQueue::drain, Qt::QueuedConnection);
    return true;
}

int EventQueue::pending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_items.size());
}

void EventQueue::drain()
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Item item;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_items.empty()) {
                m_drainPosted = false;
                break;
            }
            if (clock.elapsed() >= BatchMs) {
                // The rest after the thread's other work.
                QMetaObject::invokeMethod(this, &EventQueue::drain, Qt::QueuedConnection);
                return;
            }
            item = std::move(m_items.front());
            m_items.pop_front();
            m_bytes -= item.bytes;
        }
        if (m_events)
            m_events->handleEvent(item.reply);
    }
    const quint64 dropped = m_dropped.load();
    if (dropped != m_droppedReported) {
        tc::warn("Dropped %1 control events that came faster than they could be shown.")
            .arg(int(qMin<quint64>(dropped - m_droppedReported, quint64(INT_MAX))));
        m_droppedReported = dropped;
    }
}
