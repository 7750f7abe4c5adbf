// SPDX-License-Identifier: GPL-3.0-or-later
#include "bootstrapstallwatch.h"

#include "anonymityview.h"

BootstrapStallWatch::BootstrapStallWatch(QObject *parent) : QObject(parent)
{
    timer.setSingleShot(true);
    timer.setInterval(DefaultSeconds * 1000);
    connect(&timer, &QTimer::timeout, this, &BootstrapStallWatch::onTimeout);
}

void BootstrapStallWatch::setStallSeconds(int seconds)
{
    timer.setInterval((seconds > 0 ? seconds : DefaultSeconds) * 1000);
}

void BootstrapStallWatch::start()
{
    lastProgress = -1;
    stalled = false;
    reason.clear();
    timer.start();
}

void BootstrapStallWatch::stop()
{
    timer.stop();
    stalled = false;
    reason.clear();
}

QString BootstrapStallWatch::update(const BootstrapStatus &bs)
{
    if (bs.severity() == tc::Warn && bs.phase() != BootstrapStatus::Done)
        reason = AnonymityView::reasonText(bs.reason());
    if (bs.progress() > lastProgress) {
        lastProgress = bs.progress();
        reason.clear();
        if (bs.progress() >= 100)
            timer.stop();
        else if (timer.isActive() || stalled)
            timer.start();
        if (stalled) {
            stalled = false;
            emit stallChanged(false, QString());
        }
    }
    return stalled ? stallText() : AnonymityView::bootstrapText(bs, viaBridges);
}

QString BootstrapStallWatch::stallText() const
{
    if (viaBridges && lastProgress < AnonymityView::BridgeReachedProgress)
        return AnonymityView::bridgeUnreachableText();
    return stalledText(reason);
}

QString BootstrapStallWatch::stalledText(const QString &reason)
{
    const QString cause = reason.isEmpty() ? QString() : tr(" (%1)").arg(reason);
    return tr("Tor cannot reach the network%1. Check the connection, or set a proxy in Settings; Tor keeps trying.")
        .arg(cause);
}

void BootstrapStallWatch::onTimeout()
{
    stalled = true;
    emit stallChanged(true, stallText());
}
