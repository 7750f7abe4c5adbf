// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/replywaiter.h"

#include <chrono>
#include <thread>

void ReplyWaiter::setResult(bool ok, const ControlResponse &reply, const QString &errmsg)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = false;
        m_status = ok ? Succeeded : Failed;
        m_reply = reply;
        m_errmsg = errmsg;
        m_ready.store(true, std::memory_order_release);
    }
    // Woken outside the lock, so that the sender does not wake only to block
    // on it; it waits for m_released before it may destroy us.
    m_condition.notify_all();
    m_released.store(true, std::memory_order_release);
}

bool ReplyWaiter::getResult(ControlResponse &reply, QString *errmsg)
{
    // A quick reply (the usual case on loopback) is caught without going to
    // sleep and being woken again.
    const auto spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(spinMicroseconds);
    while (!m_ready.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinEnd)
        std::this_thread::yield();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_status != Pending; });
    if (errmsg)
        *errmsg = m_errmsg;
    reply = m_reply;
    const bool ok = m_status == Succeeded;
    lock.unlock();
    while (!m_released.load(std::memory_order_acquire))
        std::this_thread::yield();
    return ok;
}

bool ReplyWaiter::waitFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_condition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_status != Pending; });
}
