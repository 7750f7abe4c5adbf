// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/sendresultwaiter.h"

#include <chrono>

void SendResultWaiter::setResult(bool ok, const QString &errmsg)
{
    // Woken under the lock, so the waiter may destroy us once it holds it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = ok ? Succeeded : Failed;
    m_errmsg = errmsg;
    m_condition.notify_all();
}

bool SendResultWaiter::getResult(QString *errmsg)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_status != Pending; });
    if (errmsg)
        *errmsg = m_errmsg;
    return m_status == Succeeded;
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
