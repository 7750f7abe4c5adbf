// SPDX-License-Identifier: GPL-3.0-or-later
#include "torcontrol/controlresponse.h"

void ControlResponse::appendLine(const ResponseLine &line)
{
    m_lines << line;
}

ResponseLine ControlResponse::line(int index) const
{
    // value() gives a default-constructed ResponseLine for an index out of range, where at() would
    // assert.
    return m_lines.value(index);
}

QString ControlResponse::getStatus() const
{
    return m_lines.isEmpty() ? QString() : m_lines.first().getStatus();
}

QString ControlResponse::getMessage() const
{
    return m_lines.isEmpty() ? QString() : m_lines.first().getMessage();
}

QStringList ControlResponse::getData() const
{
    return m_lines.isEmpty() ? QStringList() : m_lines.first().getData();
}

QString ControlResponse::toString() const
{
    QString text;
    for (const ResponseLine &line : m_lines)
        text += line.toString() + QLatin1Char('\n');
    return text.trimmed();
}
