// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/controlrequest.h"

#include <QEvent>

#include <functional>

class SendResultWaiter;

// A command posted to the control thread's socket for writing.
class SendCommandEvent : public QEvent
{
public:
    static const QEvent::Type EventType = QEvent::User;

    using ResultHandler = std::function<void(bool ok, const QString &errmsg)>;

    // onResult, when given, learns the outcome before the waiter does.
    SendCommandEvent(const ControlRequest &command, SendResultWaiter *waiter, ResultHandler onResult = nullptr);
    // An event dropped undelivered (its socket went away first) fails, so
    // that its sender never waits for ever.
    ~SendCommandEvent() override;

    ControlRequest command() const { return m_command; }
    SendResultWaiter *waiter() const { return m_waiter; }
    // Hands the outcome of the write to the handler and the waiter, once.
    void deliver(bool ok, const QString &errmsg);

private:
    ControlRequest m_command;
    SendResultWaiter *m_waiter;
    ResultHandler m_onResult;
    bool m_delivered = false;
};
