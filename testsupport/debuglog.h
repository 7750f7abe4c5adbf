// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// Collects the controller library's diagnostic messages while it lives.
class DebugLog
{
public:
    DebugLog();
    ~DebugLog();

    QStringList messages() const;
    int count(const QString &fragment) const;
    void clear();
};
