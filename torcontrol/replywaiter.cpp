// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/replywaiter.h"

void ReplyWaiter::setResult(bool ok, const ControlResponse &reply, const QString &errmsg)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_status = ok ? Succeeded : Failed;
        m_reply = reply;
        m_errmsg = errmsg;
    }
    // Woken after the lock is let go, so the sender does not wake only to
    // wait for it; the setter holds its own reference to us meanwhile.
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
