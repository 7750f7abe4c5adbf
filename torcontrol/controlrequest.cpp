// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/controlrequest.h"

ControlRequest::ControlRequest(const QString &keyword) : m_keyword(keyword) {}

ControlRequest::ControlRequest(const QString &keyword, const QString &argument) : m_keyword(keyword)
{
    m_arguments << argument;
}

void ControlRequest::addArgument(const QString &argument)
{
    m_arguments << argument;
}

void ControlRequest::addArguments(const QStringList &arguments)
{
    m_arguments << arguments;
}

void ControlRequest::setData(const QStringList &data)
{
    m_data = data;
}

QString ControlRequest::toString() const
{
    QString text;
    if (!m_data.isEmpty())
        text += QLatin1Char('+');
    // The blank after the keyword is written even without arguments.
    text += m_keyword + QLatin1Char(' ') + m_arguments.join(QLatin1Char(' '));
    if (!m_data.isEmpty()) {
        text += QLatin1String("\r\n");
        for (const QString &line : m_data) {
            // A lone dot ends the data block, so a leading dot is doubled: ".x" goes out as "..x".
            if (line.startsWith(QLatin1Char('.')))
                text += QLatin1Char('.');
            text += line;
            // A line that already ends in CR gets only the LF, which avoids a second CR.
            text += line.endsWith(QLatin1Char('\r')) ? QLatin1String("\n") : QLatin1String("\r\n");
        }
        text += QLatin1Char('.');
    }
    text += QLatin1String("\r\n");
    return text;
}
