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
    // One copy at most: a reply of many megabytes is all data lines.
    QStringView view(line);
    if (view.startsWith(QLatin1String("..")))
        view = view.mid(1);
    view = view.trimmed();
    return view.size() == line.size() ? line : view.toString();
}
