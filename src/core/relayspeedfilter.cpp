// SPDX-License-Identifier: GPL-3.0-or-later
#include "relayspeedfilter.h"

int RelaySpeedFilter::minSpeedFromSetting(const QString &setting)
{
    return int(setting.trimmed().toFloat() * 1024);
}

bool RelaySpeedFilter::apply(const QString &id, quint64 bandwidth, int minSpeed, QStringList &excluded, bool &changed)
{
    const bool listed = excluded.contains(id);
    if (bandwidth < quint64(qMax(minSpeed, 0))) {
        if (!listed) {
            excluded.append(id);
            changed = true;
        }
        return false;
    }
    if (listed) {
        excluded.removeOne(id);
        changed = true;
    }
    return true;
}

QString RelaySpeedFilter::normalised(const QString &text)
{
    return QString::number(text.trimmed().toDouble(), 'g', 6);
}
