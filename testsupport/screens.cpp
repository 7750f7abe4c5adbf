// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens.h"

#include <QDir>
#include <QPixmap>
#include <QProcess>
#include <QWidget>

QString screenshotFolder()
{
    const QString folder = QStringLiteral(CORVANE_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder;
}

bool saveWidgetShot(QWidget *widget, const QString &name)
{
    return widget && widget->grab().save(screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

bool saveScreenShot(const QString &name)
{
    const QString path = screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    return QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) == 0;
}
