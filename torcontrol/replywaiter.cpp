// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/replywaiter.h"

#include <chrono>

void ReplyWaiter::setResult(bool ok, const ControlResponse &reply, const QString &errmsg)
{
    // Woken under the lock: once the sender holds it again we no longer
    // touch this object, so it may destroy us as soon as it has the result.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = ok ? Succeeded : Failed;
    m_reply = reply;
    m_errmsg = errmsg;
    m_condition.notify_all();
}

bool ReplyWaiter::getResult(ControlResponse &reply, QString *errmsg)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_status != Pending; });
    if (errmsg)
        *errmsg = m_errmsg;
    reply = m_reply;
    return m_status == Succeeded;
}

bool ReplyWaiter::waitFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (ms > 0)
        m_condition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_status != Pending || m_kicked; });
    m_kicked = false;
    return m_status != Pending;
}

void ReplyWaiter::kick()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kicked = true;
    m_condition.notify_all();
}
