#pragma once

#include "torcontrol/controlrequest.h"

#include <QEvent>

class SendResultWaiter;

// A command posted to the control thread's socket for writing.
class SendCommandEvent : public QEvent
{
public:
    static const QEvent::Type EventType = QEvent::User;

    SendCommandEvent(const ControlRequest &command, SendResultWaiter *waiter);
    // An event dropped undelivered (its socket went away first) fails its
    // waiter, so that the sender never waits for ever.
    ~SendCommandEvent() override;

    ControlRequest command() const { return m_command; }
    SendResultWaiter *waiter() const { return m_waiter; }
    // The socket calls it after writing; the waiter has its result then.
    void setDelivered() { m_delivered = true; }

private:
    ControlRequest m_command;
    SendResultWaiter *m_waiter;
    bool m_delivered = false;
};
