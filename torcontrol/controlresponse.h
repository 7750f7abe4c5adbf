// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "torcontrol/responseline.h"

#include <QList>
#include <QString>
#include <QStringList>

// One complete reply or one asynchronous event: its lines in order.
class ControlResponse
{
public:
    ControlResponse() = default;

    void appendLine(const ResponseLine &line);
    ResponseLine line(int index) const;
    int count() const { return m_lines.size(); }
    QList<ResponseLine> lines() const { return m_lines; }

    // Those of the first line; empty on a reply without lines.
    QString getStatus() const;
    QString getMessage() const;
    QStringList getData() const;

    QString toString() const;

private:
    QList<ResponseLine> m_lines;
};
