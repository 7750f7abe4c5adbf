// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/sendresultwaiter.h"

#include <chrono>
#include <thread>

void SendResultWaiter::setResult(bool ok, const QString &errmsg)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = false;
        m_status = ok ? Succeeded : Failed;
        m_errmsg = errmsg;
    }
    // Woken outside the lock; the waiter waits for m_released before it may
    // destroy us.
    m_condition.notify_all();
    m_released.store(true, std::memory_order_release);
}

bool SendResultWaiter::getResult(QString *errmsg)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_status != Pending; });
    if (errmsg)
        *errmsg = m_errmsg;
    const bool ok = m_status == Succeeded;
    lock.unlock();
    while (!m_released.load(std::memory_order_acquire))
        std::this_thread::yield();
    return ok;
}

int SendResultWaiter::status()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

void SendResultWaiter::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = Pending;
    m_errmsg.clear();
}

bool SendResultWaiter::waitFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_condition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_status != Pending; });
}
