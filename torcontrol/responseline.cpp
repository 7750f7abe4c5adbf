// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/responseline.h"

ResponseLine::ResponseLine(const QString &status, const QString &message)
    : m_status(status), m_message(unescape(message))
{}

void ResponseLine::appendData(const QString &line)
{
    m_data << unescape(line);
}

QString ResponseLine::toString() const
{
    QString text = m_status + QLatin1Char(' ') + m_message;
    if (!m_data.isEmpty())
        text += QLatin1Char('\n') + m_data.join(QLatin1Char('\n'));
    return text;
}

QString ResponseLine::unescape(const QString &line)
{
    if (line.startsWith(QLatin1String("..")))
        return line.mid(1).trimmed();
    return line.trimmed();
}
