// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/sendcommandevent.h"

#include "torcontrol/sendresultwaiter.h"
#include "torcontrol/threadcheck.h"

#include <QCoreApplication>

SendCommandEvent::SendCommandEvent(const ControlRequest &command, SendResultWaiter *waiter, ResultHandler onResult)
    : QEvent(EventType), m_command(command), m_waiter(waiter), m_onResult(std::move(onResult))
{}

SendCommandEvent::~SendCommandEvent()
{
    if (!m_delivered)
        deliver(false, QCoreApplication::translate("ControlSocket", "Control socket is not connected."));
}

void SendCommandEvent::deliver(bool ok, const QString &errmsg)
{
    // Made on the sender's thread, delivered on the control thread.
    tc::threadCheckAcquire(this);
    if (m_delivered)
        return;
    m_delivered = true;
    if (m_onResult)
        m_onResult(ok, errmsg);
    // Last: the sender may go on (and free what it lent us) once it is set.
    if (m_waiter)
        m_waiter->setResult(ok, errmsg);
}
