// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/controlresponse.h"

#include <QString>

#include <condition_variable>
#include <mutex>

// One command waiting for its reply; shared by its sender and the queue of
// the control connection, so either may be the last to let go of it.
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

private:
    int m_status = Pending;
    ControlResponse m_reply;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    QString m_errmsg;
};
