// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/controlresponse.h"

#include <QString>

#include <condition_variable>
#include <mutex>

// One command waiting for its reply; made and deleted by its sender.
class ReplyWaiter
{
public:
    enum Status
    {
        Pending = 0,
        Failed = 1,
        Succeeded = 2
    };

    void setResult(bool ok, const ControlResponse &reply, const QString &errmsg = QString());
    // Blocks until the reply (or the failure) is in; true on a reply.
    bool getResult(ControlResponse &reply, QString *errmsg = nullptr);
    // Waits at most ms for the result; true once it is in (getResult then
    // returns at once). A kick ends the wait early.
    bool waitFor(int ms);
    // Wakes the waiter without a result (it may have something to do).
    void kick();

private:
    int m_status = Pending;
    bool m_kicked = false;
    ControlResponse m_reply;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    QString m_errmsg;
};
