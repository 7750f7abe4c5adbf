// SPDX-License-Identifier: GPL-3.0-or-later
#include "redirectmode.h"

#include <QCoreApplication>

static QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

RedirectMode::Value RedirectMode::value() const
{
    if (connected)
        return Redirect;
    return lost || blockIdle ? Blocked : Direct;
}

QString RedirectMode::homeText() const
{
    if (!isBlocked())
        return QString();
    if (lost)
        return tr("Listed programs are blocked until you press Start or Stop.");
    return tr("Listed programs are blocked while not connected.");
}

QString RedirectMode::lostTitle()
{
    return tr("Tor stopped unexpectedly");
}

QString RedirectMode::lostText()
{
    return tr("Tor stopped unexpectedly: listed programs are blocked until you press Start or Stop.");
}
