// SPDX-License-Identifier: GPL-3.0-or-later
#include "chaincheck.h"

ChainCheck::ChainCheck(QObject *parent) : QObject(parent)
{
    timer.setSingleShot(true);
    timer.setInterval(DefaultSeconds * 1000);
    connect(&timer, &QTimer::timeout, this, [this] { emit failed(failedText(changed)); });
}

void ChainCheck::setCheckSeconds(int seconds)
{
    timer.setInterval((seconds > 0 ? seconds : DefaultSeconds) * 1000);
}

void ChainCheck::start(const QString &setting)
{
    changed = setting;
    timer.start();
}

bool ChainCheck::chainSeen(const QStringList &hopIds, const QStringList &excluded)
{
    if (!timer.isActive() || hopIds.size() < 3 || usesExcluded(hopIds, excluded))
        return false;
    timer.stop();
    emit passed();
    return true;
}

bool ChainCheck::usesExcluded(const QStringList &hopIds, const QStringList &excluded)
{
    for (const QString &id : hopIds) {
        if (excluded.contains(id))
            return true;
    }
    return false;
}

QString ChainCheck::failedText(const QString &setting)
{
    return tr("No chain can be built with these settings: %1.").arg(setting);
}
