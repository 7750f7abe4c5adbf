// SPDX-License-Identifier: GPL-3.0-or-later
#include "relayspeedfilter.h"

int RelaySpeedFilter::minSpeedFromSetting(const QString &setting)
{
    return int(setting.trimmed().toFloat() * 1024);
}

QString RelaySpeedFilter::normalised(const QString &text)
{
    return QString::number(text.trimmed().toDouble(), 'g', 6);
}
