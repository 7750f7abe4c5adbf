// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/platform/filereplace.h"

#include <QSet>
#include <QString>

// Which failed writes of the settings files the user hears about: each kind
// of failure once, and again only after a write has worked in between.
class SettingsNotice
{
public:
    // The message for a write of path; empty when it worked or the user has
    // already been told about this failure.
    QString take(const QString &path, const FileWriteResult &result);
    // The message itself, such as "Settings could not be saved: No space
    // left on device."
    static QString message(const QString &path, const FileWriteResult &result);

    // The one notice of the process.
    static SettingsNotice &instance();

private:
    QSet<QString> m_told;
};
