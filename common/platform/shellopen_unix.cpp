// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/platform/shellopen.h"

#include <QDesktopServices>
#include <QUrl>

bool shellOpen(const QString &target)
{
    if (target.isEmpty())
        return false;
    const QUrl url = QUrl::fromUserInput(target);
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}
