// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Screenshots of the tests and of the screenshot tool: PNG files in the build
// folder's screenshots/, which the first call makes.
QString screenshotFolder();
// What widget shows, as <folder>/<name>.png; false when it could not be saved.
bool saveWidgetShot(QWidget *widget, const QString &name);
// The whole X screen, tray and other programs' windows included (imagemagick's import).
bool saveScreenShot(const QString &name);

// The child of parent with that object name, or null with a warning that names it.
template <class T> T *namedChild(const QObject *parent, const char *name)
{
    T *child = parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
    if (!child)
        qWarning("no %s named %s", T::staticMetaObject.className(), name);
    return child;
}
