#include "torcontrol/sendcommandevent.h"

#include "torcontrol/sendresultwaiter.h"

#include <QCoreApplication>

SendCommandEvent::SendCommandEvent(const ControlRequest &command, SendResultWaiter *waiter)
    : QEvent(EventType), m_command(command), m_waiter(waiter)
{}

SendCommandEvent::~SendCommandEvent()
{
    if (m_waiter && !m_delivered)
        m_waiter->setResult(false, QCoreApplication::translate("ControlSocket", "Control socket is not connected."));
}
